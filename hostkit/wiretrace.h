#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

// The wire trace for support: every byte sent and received, and what happened to the line, one
// time-stamped line each. Off, it costs a pointer test: nothing is formatted and nothing is
// allocated, so the exchange path stays as cheap traced-off as if it did not exist.
class WireTrace {
public:
    // nullptr turns the trace off. The stream must outlive the trace or the next call.
    void setOutput(std::FILE* stream) { out = stream; }
    std::FILE* output() const { return out; }
    bool on() const { return out != nullptr; }

    // One event line, printf-style, marked `direction` ('*' for events).
    void event(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    // Wire bytes, escaped as escapeBytes() does, marked '>' (sent) or '<' (received).
    void bytes(char direction, const void* data, std::size_t length) const;

    // The readable form of wire bytes: printable ASCII as it is, backslash as "\\", CR, LF and
    // TAB as "\r", "\n", "\t", every other byte as "\xNN".
    static std::string escapeBytes(const void* data, std::size_t length);

private:
    void stamp(char direction) const;

    std::FILE* out = nullptr;
};
