#include "hostkit/loggers.h"

#include <cstring>

namespace {

int writeLineTo(std::FILE* out, const char* text) {
    if (out == nullptr) return 1;
    std::string line = text != nullptr ? text : "";
    if (line.empty() || line.back() != '\n') line += '\n';
    // One fwrite under the stream's lock keeps lines from two threads from interleaving.
    ::flockfile(out);
    const bool written = std::fwrite(line.data(), 1, line.size(), out) == line.size();
    const bool flushed = std::fflush(out) == 0;
    ::funlockfile(out);
    return written && flushed ? 0 : 1;
}

}  // namespace

int StreamLogger::writeLine(const char* text) { return writeLineTo(out, text); }

// "e": the log file is not handed to programs we might start.
FileLogger::FileLogger(const std::string& path) : file(std::fopen(path.c_str(), "ae")) {}

FileLogger::~FileLogger() {
    if (file != nullptr) std::fclose(file);
}

int FileLogger::writeLine(const char* text) { return writeLineTo(file, text); }
