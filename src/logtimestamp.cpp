/*
 * Writes a calendar time field by field into a fixed 25-byte buffer, terminator included.
 * formatLocalTimestamp first converts epoch seconds to local time, then hands the result to
 * formatTimestamp. Both fall back to the same placeholder text, so the buffer is filled on every
 * path.
 */
#include "src/logtimestamp.h"

#include <cstring>
#include <limits>

namespace logstamp {
namespace {

constexpr const char* weekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

bool inRange(int v, int low, int high) { return v >= low && v <= high; }

// Keeps only the last decimal digit, so callers divide first: for 2024, year / 100 is 20 and gives
// '0'.
char digit(int v) { return static_cast<char>('0' + v % 10); }

// The size counts the terminator, so all 25 bytes are written.
void unknown(char (&out)[length + 1]) { std::memcpy(out, unknownTime, sizeof unknownTime); }

bool toLocal(std::int64_t seconds, std::tm& out) {
    // Where time_t is 32 bits wide, the cast below would turn a large value into a different time.
    if (seconds < static_cast<std::int64_t>(std::numeric_limits<std::time_t>::min()) ||
        seconds > static_cast<std::int64_t>(std::numeric_limits<std::time_t>::max()))
        return false;
    std::time_t t = static_cast<std::time_t>(seconds);
#if defined(_WIN32)
    // This call takes its arguments in the opposite order to localtime_r and returns zero on
    // success.
    return localtime_s(&out, &t) == 0;
#else
    return localtime_r(&t, &out) != nullptr;
#endif
}

}  // namespace

void formatTimestamp(const std::tm& time, char (&out)[length + 1]) {
    // asctime would overrun its buffer on a five-digit year; such a time is shown as unknown. The
    // year is checked before 1900 is added, which would overflow for the largest tm_year values.
    if (!inRange(time.tm_wday, 0, 6) || !inRange(time.tm_mon, 0, 11) || !inRange(time.tm_mday, 1, 31) ||
        !inRange(time.tm_hour, 0, 23) || !inRange(time.tm_min, 0, 59) || !inRange(time.tm_sec, 0, 60) ||
        !inRange(time.tm_year, -1900, 9999 - 1900)) {
        unknown(out);
        return;
    }
    const int year = time.tm_year + 1900;
    char* p = out;
    std::memcpy(p, weekdays[time.tm_wday], 3);
    p[3] = ' ';
    std::memcpy(p + 4, months[time.tm_mon], 3);
    p[7] = ' ';
    p[8] = time.tm_mday < 10 ? ' ' : digit(time.tm_mday / 10);
    p[9] = digit(time.tm_mday);
    p[10] = ' ';
    p[11] = digit(time.tm_hour / 10);
    p[12] = digit(time.tm_hour);
    p[13] = ':';
    p[14] = digit(time.tm_min / 10);
    p[15] = digit(time.tm_min);
    p[16] = ':';
    p[17] = digit(time.tm_sec / 10);
    p[18] = digit(time.tm_sec);
    p[19] = ' ';
    // Years below 1000 keep their leading zeros: 987 is written as 0987.
    p[20] = digit(year / 1000);
    p[21] = digit(year / 100);
    p[22] = digit(year / 10);
    p[23] = digit(year);
    p[24] = '\0';
}

void formatLocalTimestamp(std::int64_t seconds, char (&out)[length + 1]) {
    std::tm local{};
    if (!toLocal(seconds, local)) {
        unknown(out);
        return;
    }
    formatTimestamp(local, out);
}

}  // namespace logstamp
