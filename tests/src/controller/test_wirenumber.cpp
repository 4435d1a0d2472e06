// Numbers on the wire: reading replies and formatting commands, independent of the C locale.

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <regex>
#include <string>

#include "src/logtimestamp.h"
#include "src/wirenumber.h"
#include "src/zorvidome.h"
#include "tests/src/controller/zorvidomeprobe.h"
#include "tests/support/fakelogger.h"
#include "tests/support/fakeserial.h"

namespace {

// The reply convention both number readers keep: the scan ends where the number does, or finds
// none and leaves the value as it was; the plain read gives zero for no number.
template <class Number, class Case>
void expectReadAsConvened(const Case& c, const char* (*scan)(const char*, Number&), Number (*read)(const char*)) {
    const Number untouched = -4242;
    Number value = untouched;
    const char* end = scan(c.text, value);
    if (c.consumed < 0) {
        EXPECT_EQ(end, nullptr);
        EXPECT_EQ(value, untouched) << "a text without a number must not write the value";
    } else {
        ASSERT_NE(end, nullptr);
        EXPECT_EQ(end - c.text, c.consumed);
        EXPECT_EQ(value, c.value);
    }
    EXPECT_EQ(read(c.text), c.consumed < 0 ? Number{0} : c.value);
}

struct DecimalCase {
    const char* text;
    double value;
    int consumed;  // characters the number takes from the start of the text; -1: no number
};

class ReadDecimal : public ::testing::TestWithParam<DecimalCase> {};

TEST_P(ReadDecimal, FollowsTheReplyConvention) {
    expectReadAsConvened(GetParam(), wire::scanDecimal, wire::readDecimal);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, ReadDecimal,
    ::testing::Values(DecimalCase{"123.4", 123.4, 5}, DecimalCase{"  \t-12.5e1xyz", -125.0, 10},
                      DecimalCase{"+7", 7.0, 2}, DecimalCase{".5", 0.5, 2}, DecimalCase{"5.", 5.0, 2},
                      DecimalCase{"2E-2 deg", 0.02, 4}, DecimalCase{"\n\v\f\r42", 42.0, 6},
                      // An exponent without digits is not part of the number.
                      DecimalCase{"1e", 1.0, 1}, DecimalCase{"1e+x", 1.0, 1},
                      // The decimal separator on the wire is the point, never the comma.
                      DecimalCase{"12,5", 12.0, 2},
                      // What a C library would also read does not start with a number here.
                      DecimalCase{"inf", 0.0, -1}, DecimalCase{"-nan", 0.0, -1}, DecimalCase{"0x1p3", 0.0, 1},
                      DecimalCase{"abc", 0.0, -1}, DecimalCase{"", 0.0, -1}, DecimalCase{"-", 0.0, -1},
                      DecimalCase{"+.", 0.0, -1}, DecimalCase{"- 5", 0.0, -1},
                      // Out of range: saturate at the largest finite value, or give zero.
                      DecimalCase{"1e999", DBL_MAX, 5}, DecimalCase{"-1e999", -DBL_MAX, 6},
                      DecimalCase{"0.0001e-400", 0.0, 11}, DecimalCase{"1e99999999999999999999", DBL_MAX, 22}));

struct IntegerCase {
    const char* text;
    int value;
    int consumed;
};

class ReadInteger : public ::testing::TestWithParam<IntegerCase> {};

TEST_P(ReadInteger, FollowsTheReplyConventionAndSaturates) {
    expectReadAsConvened(GetParam(), wire::scanInteger, wire::readInteger);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, ReadInteger,
    ::testing::Values(IntegerCase{"42", 42, 2}, IntegerCase{" -7abc", -7, 3}, IntegerCase{"+3", 3, 2},
                      IntegerCase{"12.9", 12, 2}, IntegerCase{"007", 7, 3}, IntegerCase{"2147483647", INT_MAX, 10},
                      IntegerCase{"2147483648", INT_MAX, 10}, IntegerCase{"99999999999999999999999", INT_MAX, 23},
                      IntegerCase{"-2147483648", INT_MIN, 11}, IntegerCase{"-2147483649", INT_MIN, 11},
                      IntegerCase{"-99999999999999999999999", INT_MIN, 24}, IntegerCase{"- 5", 0, -1},
                      IntegerCase{"x1", 0, -1}, IntegerCase{"", 0, -1}, IntegerCase{".5", 0, -1}));

struct FixedCase {
    double value;
    int decimals;
    const char* text;
};

class FormatFixed : public ::testing::TestWithParam<FixedCase> {};

TEST_P(FormatFixed, RoundsToNearestLikeFixedPointFormatting) {
    const FixedCase& c = GetParam();
    char out[64];
    std::memset(out, 'x', sizeof out);
    EXPECT_EQ(wire::formatFixed(out, sizeof out, c.value, c.decimals), std::strlen(c.text));
    EXPECT_STREQ(out, c.text);
}

INSTANTIATE_TEST_SUITE_P(Azimuths, FormatFixed,
                         ::testing::Values(FixedCase{90.0, 1, "90.0"}, FixedCase{359.96, 1, "360.0"},
                                           FixedCase{123.45, 1, "123.5"}, FixedCase{0.0, 1, "0.0"},
                                           FixedCase{-0.04, 1, "-0.0"}, FixedCase{-12.25, 1, "-12.2"},
                                           FixedCase{2.5, 2, "2.50"}, FixedCase{1e15, 1, "1000000000000000.0"}));

TEST(FormatFixed, MatchesPrintfInTheCLocale) {
    // printf in the "C" locale is the reference the unit was always fed with.
    ASSERT_NE(std::setlocale(LC_NUMERIC, nullptr), nullptr);
    ASSERT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
    for (int decimals : {1, 2}) {
        for (int i = -4000; i <= 4000; ++i) {
            const double value = i * 0.09125 + 0.00049;
            char ours[40];
            char reference[40];
            wire::formatFixed(ours, sizeof ours, value, decimals);
            std::snprintf(reference, sizeof reference, "%.*f", decimals, value);
            ASSERT_STREQ(ours, reference) << "value " << value;
        }
    }
}

TEST(FormatFixed, CutsAtTheRoomGiven) {
    char out[8];
    std::memset(out, 'x', sizeof out);
    EXPECT_EQ(wire::formatFixed(out, 4, 123.4, 1), 3u);
    EXPECT_STREQ(out, "123");
    EXPECT_EQ(out[4], 'x');

    out[0] = 'x';
    EXPECT_EQ(wire::formatFixed(out, 0, 1.0, 1), 0u);
    EXPECT_EQ(out[0], 'x') << "no room means nothing is written";

    // The widest double still fits the formatter's own scratch space.
    char wide[400];
    EXPECT_EQ(wire::formatFixed(wide, sizeof wide, -DBL_MAX, 2), 313u);
    EXPECT_EQ(std::string(wide).substr(0, 4), "-179");
}

TEST(FormatCommand, KeepsAtMostNineteenCharacters) {
    char command[20];
    EXPECT_EQ(wire::formatCommand(command, sizeof command, "GO ", 90.0, 1, "\r"), 8u);
    EXPECT_STREQ(command, "GO 90.0\r");

    // 10^15 needs 18 characters: the command is cut and loses its CR.
    EXPECT_EQ(wire::formatCommand(command, sizeof command, "GO ", 1e15, 1, "\r"), 19u);
    EXPECT_STREQ(command, "GO 1000000000000000");

    EXPECT_EQ(wire::formatCommand(command, sizeof command, "ANGLE K ", -359.96, 1, "\r"), 15u);
    EXPECT_STREQ(command, "ANGLE K -360.0\r");
}

// ---------------------------------------------------------------------------------------------
// Under a locale whose decimal separator is a comma, as a desktop host sets for its user.

class DecimalCommaLocale : public ::testing::Test {
protected:
    void SetUp() override {
        saved = std::setlocale(LC_ALL, nullptr);
        // German as each C library names it: glibc and Apple, then Microsoft's two spellings.
        bool found = false;
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de-DE", "German_Germany.1252"})
            if (!found && std::setlocale(LC_ALL, name) != nullptr) found = true;
        if (!found) FAIL() << "the de_DE.UTF-8 locale is missing: run scripts/setup.sh to generate it";
        // Prove the locale really bites, or the tests below would show nothing.
        char probe[16];
        std::snprintf(probe, sizeof probe, "%.1f", 90.0);
        ASSERT_STREQ(probe, "90,0");
    }
    void TearDown() override { std::setlocale(LC_ALL, saved.c_str()); }

private:
    std::string saved;
};

TEST_F(DecimalCommaLocale, WireNumbersKeepThePoint) {
    char text[20];
    wire::formatCommand(text, sizeof text, "GO ", 90.0, 1, "\r");
    EXPECT_STREQ(text, "GO 90.0\r");
    wire::formatFixed(text, sizeof text, 2.5, 2);
    EXPECT_STREQ(text, "2.50");
    EXPECT_EQ(wire::readDecimal("123.4"), 123.4);
    EXPECT_EQ(wire::readDecimal("123,4"), 123.0);
}

TEST_F(DecimalCommaLocale, ControllerSendsAndReadsPointDecimals) {
    FakeSerial port;
    CZorviDome dome;
    dome.setSerial(&port);
    CZorviDomeProbe(dome).connected() = true;

    port.reply("A\r").reply("123.4\r").reply("2.5\r");
    EXPECT_EQ(dome.gotoAzimuth(90.0), 0);
    double az = 0.0;
    EXPECT_EQ(dome.getDomeAz(az), 0);
    char version[20];
    EXPECT_EQ(dome.getFirmwareVersion(version, sizeof version), 0);

    ASSERT_GE(port.writes().size(), 2u);
    EXPECT_EQ(port.writes()[0], "GO 90.0\r");
    EXPECT_EQ(az, 123.4);
    EXPECT_STREQ(version, "2.50");
}

TEST_F(DecimalCommaLocale, LogTimestampKeepsEnglishNames) {
    std::tm time{};
    time.tm_year = 2025 - 1900;
    time.tm_mon = 11;
    time.tm_mday = 2;
    time.tm_wday = 2;
    time.tm_hour = 7;
    time.tm_min = 8;
    time.tm_sec = 9;
    char german[32];
    std::strftime(german, sizeof german, "%a %b", &time);
    // The locale's own names, for contrast ("Di Dez" from glibc, "Di. Dez" from Microsoft's).
    ASSERT_EQ(std::string(german).substr(0, 2), "Di") << german;

    char stamp[logstamp::length + 1];
    logstamp::formatTimestamp(time, stamp);
    EXPECT_STREQ(stamp, "Tue Dec  2 07:08:09 2025");

    // The whole event-log path, whatever the time zone of the machine.
    FakeLogger log;
    CZorviDome dome;
    dome.setLogger(&log);
    dome.logString("x");
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_TRUE(std::regex_match(log.lines[0], std::regex(R"(\[(Mon|Tue|Wed|Thu|Fri|Sat|Sun) )"
                                                          R"((Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) )"
                                                          R"([ 123]\d \d\d:\d\d:\d\d \d{4}\] x)")))
        << log.lines[0];
}

}  // namespace
