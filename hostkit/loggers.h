#pragma once

#include <cstdio>
#include <string>

#include "host/loggerinterface.h"

// Loggers of our command-line host. Each writeLine puts the text on a line of its own (a newline
// is added unless the text ends with one) and flushes it, so a line is on disk or on screen
// before the driver goes on, even if the process dies right after. A line is written in one
// piece, also when several threads log at once.
//
// writeLine answers 0 on success and nonzero when the stream is missing or refused the line.

// Writes to a stream the caller owns, such as stderr.
class StreamLogger : public LoggerInterface {
public:
    explicit StreamLogger(std::FILE* stream) : out(stream) {}
    int writeLine(const char* text) override;

private:
    std::FILE* out;
};

// Appends to a file, which is created when missing.
class FileLogger : public LoggerInterface {
public:
    explicit FileLogger(const std::string& path);
    ~FileLogger() override;
    FileLogger(const FileLogger&) = delete;
    FileLogger& operator=(const FileLogger&) = delete;

    // False when the file could not be opened; every writeLine then answers nonzero.
    bool ok() const { return file != nullptr; }
    int writeLine(const char* text) override;

private:
    std::FILE* file;
};
