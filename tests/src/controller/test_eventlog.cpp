// The event log: the switch, free text, and the timestamped line every entry goes through.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <string>

#include "src/logtimestamp.h"
#include "src/zorvidome.h"
#include "tests/src/controller/fakeclock.h"
#include "tests/src/controller/zorvidomeprobe.h"
#include "tests/support/fakelogger.h"

namespace {

// The environment and the time-zone reset, in the spelling of the platform's C library. Both
// take the POSIX form of TZ used here ("UTC0", "CET-1": name and hours west of UTC).
void setTimeZoneVariable(const char* zone) {
#if defined(_WIN32)
    _putenv_s("TZ", zone != nullptr ? zone : "");
#else
    if (zone != nullptr)
        setenv("TZ", zone, 1);
    else
        unsetenv("TZ");
#endif
}

void resetTimeZone() {
#if defined(_WIN32)
    _tzset();
#else
    tzset();
#endif
}

// Pins the process time zone for one test, so local time is predictable.
class TimeZone {
public:
    explicit TimeZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) saved = old;
        setTimeZoneVariable(zone);
        resetTimeZone();
    }
    ~TimeZone() {
        setTimeZoneVariable(saved ? saved->c_str() : nullptr);
        resetTimeZone();
    }
    TimeZone(const TimeZone&) = delete;
    TimeZone& operator=(const TimeZone&) = delete;

private:
    std::optional<std::string> saved;
};

constexpr std::int64_t jan5 = 1767603787;   // Mon Jan  5 09:03:07 2026 UTC
constexpr std::int64_t jan15 = 1768467787;  // Thu Jan 15 09:03:07 2026 UTC
constexpr std::int64_t hour = 3600;
constexpr std::int64_t day = 24 * hour;

// The range of times the platform's C library converts to local time. Glibc, musl and Apple's
// library take any time_t whose year fits; Microsoft's takes nothing before 1970 and nothing
// after its _MAX__TIME64_T, the end of the year 3000 plus a margin for time zones, and the
// timestamp then shows the time as unknown.
#if defined(_WIN32)
constexpr bool convertsBefore1970 = false;
constexpr std::int64_t lastConvertible = 32535244799;  // Thu Jan  1 07:59:59 3001 UTC
#else
constexpr bool convertsBefore1970 = true;
constexpr std::int64_t lastConvertible = std::numeric_limits<std::int64_t>::max();
#endif

const char* expectedStamp(std::int64_t seconds, const char* text) {
    const bool converts = (seconds >= 0 || convertsBefore1970) && seconds <= lastConvertible;
    return converts ? text : logstamp::unknownTime;
}

class EventLog : public ::testing::Test {
protected:
    EventLog() { dome.setLogger(&log); }

    TimeZone utc{"UTC0"};
    FakeClock clock{jan5};
    FakeLogger log;
    CZorviDome dome{clock};
    CZorviDomeProbe probe{dome};
};

TEST_F(EventLog, SwitchingOffStillWritesItsLine) {
    dome.setDebugLog(false);
    ASSERT_EQ(log.lines, std::vector<std::string>{"[Mon Jan  5 09:03:07 2026] Roviduv event logging disabled"});
    EXPECT_FALSE(probe.logEnabled());
    EXPECT_EQ(probe.logTime(), jan5);
    EXPECT_STREQ(probe.timeString(), "Mon Jan  5 09:03:07 2026");
}

TEST_F(EventLog, SwitchingOnTwiceWritesTwice) {
    dome.setDebugLog(true);
    clock.set(jan15);
    dome.setDebugLog(true);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"[Mon Jan  5 09:03:07 2026] Roviduv event logging enabled",
                                                   "[Thu Jan 15 09:03:07 2026] Roviduv event logging enabled"}));
}

TEST_F(EventLog, WithoutLoggerTheSwitchStillChanges) {
    dome.setLogger(nullptr);
    dome.setDebugLog(false);
    EXPECT_FALSE(probe.logEnabled());
    dome.logString("nobody hears this");
    dome.setDebugLog(true);
    EXPECT_TRUE(probe.logEnabled());
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(EventLog, FreeTextOnlyWhileEnabled) {
    dome.logString("first");
    probe.logEnabled() = false;
    dome.logString("second");
    EXPECT_EQ(log.lines, std::vector<std::string>{"[Mon Jan  5 09:03:07 2026] first"});
}

TEST_F(EventLog, FreeTextIsDataNotAFormat) {
    dome.logString("100% %s %d %n done");
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0], "[Mon Jan  5 09:03:07 2026] 100% %s %d %n done");
}

TEST_F(EventLog, LongLinesAreCutAt255Characters) {
    const std::string text(300, 'z');
    dome.logString(text.c_str());
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0].size(), 255u);
    EXPECT_EQ(log.lines[0], "[Mon Jan  5 09:03:07 2026] " + text.substr(0, 255 - 27));
}

TEST_F(EventLog, EachLineTakesTheTimeAnew) {
    dome.logString("a");
    clock.set(jan15 + 31 * day);
    dome.logString("b");
    EXPECT_EQ(log.lines.back(), "[Sun Feb 15 09:03:07 2026] b");
    EXPECT_EQ(probe.logTime(), jan15 + 31 * day);
}

TEST_F(EventLog, TimestampIsLocalTime) {
    TimeZone berlin{"CET-1"};
    dome.logString("x");
    EXPECT_EQ(log.lines.back(), "[Mon Jan  5 10:03:07 2026] x");
    TimeZone westOfMidnight{"XST11"};
    clock.set(jan5 - 9 * hour);  // 00:03:07 UTC, still the 4th eleven hours west
    dome.logString("y");
    EXPECT_EQ(log.lines.back(), "[Sun Jan  4 13:03:07 2026] y");
}

struct StampCase {
    std::int64_t seconds;
    const char* text;
};

class Timestamp : public ::testing::TestWithParam<StampCase> {};

TEST_P(Timestamp, HasTheFixedTwentyFourCharacterForm) {
    TimeZone utc{"UTC0"};
    char stamp[logstamp::length + 1];
    logstamp::formatLocalTimestamp(GetParam().seconds, stamp);
    EXPECT_STREQ(stamp, expectedStamp(GetParam().seconds, GetParam().text));
}

INSTANTIATE_TEST_SUITE_P(Calendar, Timestamp,
                         ::testing::Values(StampCase{jan5, "Mon Jan  5 09:03:07 2026"},
                                           StampCase{jan15, "Thu Jan 15 09:03:07 2026"},
                                           StampCase{1709251199, "Thu Feb 29 23:59:59 2024"},
                                           StampCase{1767139200, "Wed Dec 31 00:00:00 2025"},
                                           StampCase{931091405, "Sun Jul  4 12:30:05 1999"},
                                           StampCase{0, "Thu Jan  1 00:00:00 1970"},
                                           StampCase{-1, "Wed Dec 31 23:59:59 1969"}));

TEST(TimestampLimits, TimesOutsideTheFourDigitYearsShowAsUnknown) {
    TimeZone utc{"UTC0"};
    char stamp[logstamp::length + 1];
    logstamp::formatLocalTimestamp(253402300799, stamp);  // the last second of 9999
    EXPECT_STREQ(stamp, expectedStamp(253402300799, "Fri Dec 31 23:59:59 9999"));
#if defined(_WIN32)
    // Where the platform stops short of 9999, its last time still has the full form.
    logstamp::formatLocalTimestamp(lastConvertible, stamp);
    EXPECT_STREQ(stamp, "Thu Jan  1 07:59:59 3001");
    logstamp::formatLocalTimestamp(lastConvertible + 1, stamp);
    EXPECT_STREQ(stamp, logstamp::unknownTime);
#endif
    logstamp::formatLocalTimestamp(253402300800, stamp);
    EXPECT_STREQ(stamp, logstamp::unknownTime);
    logstamp::formatLocalTimestamp(std::numeric_limits<std::int64_t>::max(), stamp);
    EXPECT_STREQ(stamp, logstamp::unknownTime);

    // Around the year 2^31 the calendar year no longer fits an int once 1900 is added.
    logstamp::formatLocalTimestamp(67767976233532800, stamp);
    EXPECT_STREQ(stamp, logstamp::unknownTime);

    std::tm bad{};
    bad.tm_mon = 12;
    bad.tm_mday = 1;
    logstamp::formatTimestamp(bad, stamp);
    EXPECT_STREQ(stamp, logstamp::unknownTime);
    std::tm far{};
    far.tm_mday = 1;
    far.tm_year = std::numeric_limits<int>::max();
    logstamp::formatTimestamp(far, stamp);
    EXPECT_STREQ(stamp, logstamp::unknownTime);
}

TEST_F(EventLog, UnknownTimeKeepsTheLineLayout) {
    clock.set(std::numeric_limits<std::int64_t>::max());
    dome.logString("x");
    EXPECT_EQ(log.lines.back(), "[??? ??? ?? ??:??:?? ????] x");
}

}  // namespace
