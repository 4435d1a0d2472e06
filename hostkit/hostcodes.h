#pragma once

#include <string>

// What a host result code means, in the words a user needs when an operation fails.
const char* hostCodeMeaning(int code);

// "host code 206: a command failed", the form every failure message uses.
std::string describeHostCode(int code);
