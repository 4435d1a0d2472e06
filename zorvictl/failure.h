#pragma once

#include <cstdio>
#include <string>

#include "zorvictl/outputformat.h"

// A failure as zorvictl reports it.
struct Failure {
    std::string message;  // what failed: "link to /dev/ttyUSB0 failed"
    int hostCode = 0;     // 0 when no host code is involved
    std::string reason;   // the operating system's words, when there are any
};

// "link to X failed: host code 200: the serial port cannot be opened: port busy: in use by
// another program", without the program's name.
std::string failureText(const Failure& failure);

// The failure as every part of zorvictl reports one: a line "zorvictl: ..." on `err` for the
// person, and in kv and json also an "error" record on `out`, where a script reads the data,
// with what the run was doing (`command`), host_code, meaning, reason, message and the exit
// status the run ends with.
void printFailure(std::FILE* out, std::FILE* err, OutputFormat format, const std::string& command,
                  const Failure& failure, int exitStatus);

// The one writer of both: `message` is the whole text for the person, and `reason` goes into the
// record only, for a failure whose message already says it in its own words (or not at all).
void printError(std::FILE* out, std::FILE* err, OutputFormat format, const std::string& command,
                const std::string& message, int hostCode, const std::string& reason, int exitStatus);
