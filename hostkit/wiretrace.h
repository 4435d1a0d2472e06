#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

// printf-style checking of the format: MinGW's compiler takes plain "printf" for Microsoft's
// runtime, which lacks %zu, while our output goes through the C99 printf of its C++ library.
#if defined(__MINGW32__)
#define ZORVI_PRINTF_FORMAT(formatIndex, firstArgument) __attribute__((format(gnu_printf, formatIndex, firstArgument)))
#elif defined(__GNUC__)
#define ZORVI_PRINTF_FORMAT(formatIndex, firstArgument) __attribute__((format(printf, formatIndex, firstArgument)))
#else
#define ZORVI_PRINTF_FORMAT(formatIndex, firstArgument)
#endif

// The wire trace for support: every byte sent and received, and what happened to the line, one
// time-stamped line each. Off, it costs a pointer test: nothing is formatted and nothing is
// allocated, so the exchange path stays as cheap traced-off as if it did not exist.
class WireTrace {
public:
    // nullptr turns the trace off. The stream must outlive the trace or the next call.
    void setOutput(std::FILE* stream) { out = stream; }
    std::FILE* output() const { return out; }
    bool on() const { return out != nullptr; }
    // Turns the trace on, to stderr, when ZORVI_WIRE_TRACE is "1"; leaves it as it is otherwise.
    void followEnvironment();

    // One event line, printf-style, marked `direction` ('*' for events).
    void event(const char* format, ...) const ZORVI_PRINTF_FORMAT(2, 3);
    // Wire bytes, escaped as escapeBytes() does, marked '>' (sent) or '<' (received).
    void bytes(char direction, const void* data, std::size_t length) const;

    // The readable form of wire bytes: printable ASCII as it is, backslash as "\\", CR, LF and
    // TAB as "\r", "\n", "\t", every other byte as "\xNN".
    static std::string escapeBytes(const void* data, std::size_t length);

private:
    void stamp(char direction) const;

    std::FILE* out = nullptr;
};
