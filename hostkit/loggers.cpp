#include "hostkit/loggers.h"

#include <cstring>

namespace {

#ifdef _WIN32
// The C runtime's names for the stream lock, and for a file no started program inherits.
void flockfile(std::FILE* out) { _lock_file(out); }
void funlockfile(std::FILE* out) { _unlock_file(out); }
constexpr const char* appendMode = "aN";
#else
constexpr const char* appendMode = "ae";
#endif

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

// The log file is not handed to programs we might start.
FileLogger::FileLogger(const std::string& path) : file(std::fopen(path.c_str(), appendMode)) {}

FileLogger::~FileLogger() {
    if (file != nullptr) std::fclose(file);
}

int FileLogger::writeLine(const char* text) { return writeLineTo(file, text); }
