// The readings of client values, and time stamps, whatever the C locale.

#include <clocale>
#include <cmath>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "alpaca/domemembers.h"
#include "alpaca/values.h"

namespace {

// Checks how texts from clients become numbers, booleans and transaction numbers, and how a time
// point becomes text, by calling the functions directly without a server. An empty optional stands
// for a text that cannot be read. Being readable and being in range are separate questions:
// infinity and NaN parse, and validAzimuth then turns them down. Two tables feed parameterised
// bodies, and one test switches the C locale for a moment to show that it has no influence.
struct NumberCase {
    const char* text;
    std::optional<double> value;  // nothing: not a number
};

class Numbers : public ::testing::TestWithParam<NumberCase> {};

TEST_P(Numbers, ParseAsTheirTypeOrNotAtAll) {
    const auto parsed = alpaca::parseNumber(GetParam().text);
    // Stops here on a mismatch, so that below both optionals are known to hold a value before they
    // are dereferenced.
    ASSERT_EQ(parsed.has_value(), GetParam().value.has_value()) << GetParam().text;
    if (parsed) {
        // Exact equality is meant: the parsed double must be the very one the compiler makes of
        // the literal.
        EXPECT_EQ(*parsed, *GetParam().value) << GetParam().text;
    }
}

// The whole text has to be used up: "0x10" must not be read as 0 with a rest, nor "1.2.3" as 1.2.
// Too large a number, 1e999, becomes infinity instead of being unreadable.
INSTANTIATE_TEST_SUITE_P(DotDecimals, Numbers,
                         ::testing::Values(NumberCase{"90", 90.0}, NumberCase{"123.4", 123.4}, NumberCase{"-0.1", -0.1},
                                           NumberCase{"1e2", 100.0}, NumberCase{"0.0", 0.0},
                                           NumberCase{"359.99999", 359.99999}, NumberCase{"1e999", INFINITY},
                                           NumberCase{"", std::nullopt}, NumberCase{" ", std::nullopt},
                                           NumberCase{" 90", std::nullopt}, NumberCase{"90 ", std::nullopt},
                                           NumberCase{"abc", std::nullopt}, NumberCase{"12,5", std::nullopt},
                                           NumberCase{"0x10", std::nullopt}, NumberCase{"1.2.3", std::nullopt},
                                           NumberCase{"90deg", std::nullopt}, NumberCase{"+5", std::nullopt}));

TEST(Numbers, NanAndInfinitiesAreNumbersToBeRefusedAsOutOfRange) {
    for (const char* text : {"NaN", "nan", "inf", "-inf", "Infinity"}) {
        const auto parsed = alpaca::parseNumber(text);
        ASSERT_TRUE(parsed.has_value()) << text;
        EXPECT_FALSE(std::isfinite(*parsed)) << text;
        // NaN compares false with everything, so a check that only refuses values below 0 or from
        // 360 up would let it through.
        EXPECT_FALSE(alpaca::validAzimuth(*parsed)) << text;
    }
}

TEST(Numbers, AzimuthsRunFromZeroToBelow360) {
    EXPECT_TRUE(alpaca::validAzimuth(0.0));
    EXPECT_TRUE(alpaca::validAzimuth(-0.0));
    EXPECT_TRUE(alpaca::validAzimuth(359.9999));
    EXPECT_FALSE(alpaca::validAzimuth(360.0));
    EXPECT_FALSE(alpaca::validAzimuth(-0.1));
    // The closest double below zero: the lower limit has no tolerance, though -0.0 passes because
    // it equals 0.0.
    EXPECT_FALSE(alpaca::validAzimuth(std::nextafter(0.0, -1.0)));
}

TEST(Numbers, ReadWithADotUnderADecimalCommaLocale) {
    // With a null pointer setlocale only asks. The name is copied because a later call may
    // overwrite the returned string.
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "de_DE.UTF-8 is not installed (scripts/setup.sh)";
    const auto dot = alpaca::parseNumber("123.5");
    const auto comma = alpaca::parseNumber("123,5");
    // Put back before the assertions: a failing ASSERT returns at once and would leave the comma
    // locale to the tests that follow.
    std::setlocale(LC_ALL, saved.c_str());
    ASSERT_TRUE(dot.has_value());
    EXPECT_EQ(*dot, 123.5);
    EXPECT_FALSE(comma.has_value());
}

TEST(Booleans, AreTrueOrFalseInAnyCase) {
    for (const char* text : {"True", "true", "TRUE", "tRuE"}) EXPECT_EQ(alpaca::parseBoolean(text), true) << text;
    // An empty optional does not equal false, so an unreadable text would fail here rather than
    // pass as False.
    for (const char* text : {"False", "false", "FALSE"}) EXPECT_EQ(alpaca::parseBoolean(text), false) << text;
    for (const char* text : {"", "maybe", "1", "0", "yes", " True", "True ", "Truee"})
        EXPECT_FALSE(alpaca::parseBoolean(text).has_value()) << text;
}

struct TransactionCase {
    const char* text;
    std::optional<std::uint32_t> value;
};

class TransactionNumbers : public ::testing::TestWithParam<TransactionCase> {};

TEST_P(TransactionNumbers, AreUnsigned32BitDecimals) {
    EXPECT_EQ(alpaca::parseTransactionNumber(GetParam().text), GetParam().value) << GetParam().text;
}

// 4294967295 is 2^32 - 1, the largest value that fits. The twenty nines exceed 64 bits too, so a
// wider sum that wraps would not do. -1 must not wrap to 4294967295, while leading zeros are
// allowed.
INSTANTIATE_TEST_SUITE_P(Decimal, TransactionNumbers,
                         ::testing::Values(TransactionCase{"0", 0u}, TransactionCase{"42", 42u},
                                           TransactionCase{"007", 7u}, TransactionCase{"4294967295", 4294967295u},
                                           TransactionCase{"4294967296", std::nullopt},
                                           TransactionCase{"99999999999999999999", std::nullopt},
                                           TransactionCase{"", std::nullopt}, TransactionCase{" ", std::nullopt},
                                           TransactionCase{"-1", std::nullopt}, TransactionCase{"+1", std::nullopt},
                                           TransactionCase{"1.0", std::nullopt}, TransactionCase{"abc", std::nullopt},
                                           TransactionCase{" 1", std::nullopt}, TransactionCase{"1 ", std::nullopt},
                                           TransactionCase{"0x1", std::nullopt}));

TEST(TimeStamps, AreIso8601UtcWithMilliseconds) {
    using namespace std::chrono;
    EXPECT_EQ(alpaca::isoUtc(system_clock::time_point(milliseconds(1767225600250))), "2026-01-01T00:00:00.250Z");
    EXPECT_EQ(alpaca::isoUtc(system_clock::time_point(milliseconds(0))), "1970-01-01T00:00:00.000Z");
    // One millisecond before the epoch has to round down to the previous second, giving 59.999;
    // cutting towards zero would leave second 0 and a negative fraction.
    EXPECT_EQ(alpaca::isoUtc(system_clock::time_point(milliseconds(-1))), "1969-12-31T23:59:59.999Z");
}

}  // namespace
