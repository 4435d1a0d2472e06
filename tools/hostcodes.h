#pragma once

#include <cstdio>
#include <string>

#include "outputformat.h"

// What a host result code means, in the words a user needs when an operation fails. Codes that
// are no host codes (the driver passes its services' codes through: the serial port's, the
// settings store's, the dialog facility's) are told apart by their range and said in words too.
const char* hostCodeMeaning(int code);

// "host code 206: a command failed", the form every failure message uses.
std::string describeHostCode(int code);

// A code that a service or the controller reported, in words: "error 1008: the device went away".
std::string describeCode(int code);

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
