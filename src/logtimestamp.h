#pragma once

#include <cstdint>
#include <ctime>

// The event log's timestamp, "Www Mmm dd hh:mm:ss yyyy": always 24 characters, English names
// whatever the process locale, the day right-aligned in two places.
namespace logstamp {

constexpr int length = 24;

// Text used when a time cannot be shown in that form (a year outside 0 to 9999, or a clock
// value the platform cannot convert): still 24 characters, so a log line keeps its layout.
constexpr const char unknownTime[] = "??? ??? ?? ??:??:?? ????";

// Formats a broken-down time. Fields outside their calendar ranges give `unknownTime`.
void formatTimestamp(const std::tm& time, char (&out)[length + 1]);

// Formats the local time of `seconds` since the Unix epoch, converted thread-safely.
void formatLocalTimestamp(std::int64_t seconds, char (&out)[length + 1]);

}  // namespace logstamp
