/*
 * Writes a time-stamped log of line traffic and events to a stdio stream. Each entry takes the
 * same path: a test of the stream, stamp() for the prefix, the body, a newline and a flush. Byte
 * entries and escapeBytes() share one escaping routine, so text and trace read alike.
 */
#include "hostkit/wiretrace.h"

#include <chrono>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

constexpr char hexDigits[] = "0123456789ABCDEF";

// The escaped form of one byte into `out` (room for 4), returning its length.
std::size_t escapeByte(unsigned char c, char* out) {
    switch (c) {
        case '\r': out[0] = '\\', out[1] = 'r'; return 2;
        case '\n': out[0] = '\\', out[1] = 'n'; return 2;
        case '\t': out[0] = '\\', out[1] = 't'; return 2;
        case '\\': out[0] = '\\', out[1] = '\\'; return 2;
        default:
            if (c >= 0x20 && c < 0x7f) {
                out[0] = static_cast<char>(c);
                return 1;
            }
            // The high four bits pick the first digit and the low four the second: 0x1B becomes
            // \x1B. An unsigned `c` keeps both indexes within 0 to 15.
            out[0] = '\\', out[1] = 'x', out[2] = hexDigits[c >> 4], out[3] = hexDigits[c & 0x0f];
            return 4;
    }
}

std::tm localTime(std::time_t seconds) {
    std::tm local{};
#ifdef _WIN32
    ::localtime_s(&local, &seconds);
#else
    ::localtime_r(&seconds, &local);
#endif
    return local;
}

}  // namespace

void WireTrace::followEnvironment() {
    const char* traceSetting = std::getenv("ZORVI_WIRE_TRACE");
    // Only exactly "1" counts; an unset variable or another value leaves the stream untouched.
    if (traceSetting != nullptr && std::strcmp(traceSetting, "1") == 0) out = stderr;
}

// Writes to `out` without testing it, so callers return early on a null stream first.
void WireTrace::stamp(char direction) const {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::tm local = localTime(system_clock::to_time_t(now));
    // The remainder is the part within the current second, padded to six digits when printed: 250
    // microseconds show as .000250.
    const long micros = static_cast<long>(duration_cast<microseconds>(now.time_since_epoch()).count() % 1000000);
    std::fprintf(out, "%02d:%02d:%02d.%06ld %c ", local.tm_hour, local.tm_min, local.tm_sec, micros, direction);
}

void WireTrace::event(const char* format, ...) const {
    if (out == nullptr) return;
    stamp('*');
    va_list args;
    va_start(args, format);
    std::vfprintf(out, format, args);
    va_end(args);
    std::fputc('\n', out);
    std::fflush(out);
}

void WireTrace::bytes(char direction, const void* data, std::size_t length) const {
    if (out == nullptr) return;
    stamp(direction);
    const auto* p = static_cast<const unsigned char*>(data);
    char piece[4];
    // escapeByte() fills `piece` while the arguments are evaluated, before fwrite reads it. The
    // returned length matters, as `piece` has no terminator.
    for (std::size_t i = 0; i < length; ++i) std::fwrite(piece, 1, escapeByte(p[i], piece), out);
    std::fputc('\n', out);
    std::fflush(out);
}

std::string WireTrace::escapeBytes(const void* data, std::size_t length) {
    const auto* p = static_cast<const unsigned char*>(data);
    std::string text;
    // A lower bound: each byte gives one to four characters.
    text.reserve(length);
    char piece[4];
    for (std::size_t i = 0; i < length; ++i) text.append(piece, escapeByte(p[i], piece));
    return text;
}
