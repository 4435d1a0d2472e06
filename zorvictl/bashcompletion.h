#pragma once

#include <string>

// The bash completion script of zorvictl, made from its command and option tables, so that it
// never offers a command or an option the program would refuse, nor misses a new one:
// commands where the command goes, options after a dash, and for an option's value what its
// value name says (files for PATH and FILE, serial devices for NAME, the formats for FORMAT).
std::string bashCompletionScript();
