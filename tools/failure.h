#pragma once

#include <cstdio>
#include <string>

#include "outputformat.h"

// A failure as zorvictl reports it.
struct Failure {
    std::string message;  // what failed: "link to /dev/ttyUSB0 failed"
    int hostCode = 0;     // 0 when no host code is involved
    std::string reason;   // the operating system's words, when there are any
};

// "link to X failed: host code 200: the serial port cannot be opened: port busy: in use by
// another program", without the program's name.
std::string failureText(const Failure& failure);

// The failure on `err`: in text one line "zorvictl: ..."; in kv and json an "error" record with
// message, code, meaning and reason, so a script reads a failure as it reads data.
void printFailure(std::FILE* err, OutputFormat format, const Failure& failure);
