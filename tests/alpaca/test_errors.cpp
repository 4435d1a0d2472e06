// The error numbers: the driver's table, and what the server makes of a device's answer.

#include <fstream>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "alpaca/alpacaerrors.h"

namespace {

TEST(DriverErrors, HaveOneNumberEachInsideTheDriverRange) {
    std::set<int> numbers;
    std::set<std::string> names;
    for (const auto& row : alpaca::driverErrorTable()) {
        const int number = static_cast<int>(row.cause);
        EXPECT_GE(number, 0x500) << row.name;
        EXPECT_LE(number, 0xFFF) << row.name;
        EXPECT_TRUE(numbers.insert(number).second) << row.name;
        EXPECT_TRUE(names.insert(row.name).second) << row.name;
        EXPECT_NE(std::string(row.words), "") << row.name;
        EXPECT_EQ(&alpaca::driverErrorRow(row.cause), &row);
    }
}

TEST(DriverErrors, CarryTheirWordsAndTheDetail) {
    const auto silent = alpaca::driverError(alpaca::DriverError::UnitSilent, "no reply to \"ANGLE\"");
    EXPECT_EQ(silent.number, 0x500);
    EXPECT_EQ(silent.message, "the drive unit did not answer: no reply to \"ANGLE\"");
    EXPECT_EQ(alpaca::driverError(alpaca::DriverError::StopUnconfirmed).message,
              "the stop was not confirmed: the dome may still be moving");
}

TEST(DriverErrors, AreTheTableTheDocumentationShows) {
    std::ifstream readme(ZORVI_SOURCE_DIR "/alpaca/README.md");
    ASSERT_TRUE(readme) << "alpaca/README.md is missing";
    std::stringstream text;
    text << readme.rdbuf();
    EXPECT_NE(text.str().find(alpaca::driverErrorTableMarkdown()), std::string::npos)
        << "alpaca/README.md must hold this table as it is:\n"
        << alpaca::driverErrorTableMarkdown();
}

TEST(Sendable, KeepsTheNumbersOfTheStandardAndGivesWordsToThoseWithout) {
    EXPECT_EQ(alpaca::sendable({0, "ignored"}).message, "");
    EXPECT_EQ(alpaca::sendable({0x407, ""}).message, "NotConnected");
    EXPECT_EQ(alpaca::sendable({0x500, ""}).message, "the drive unit did not answer");
    EXPECT_EQ(alpaca::sendable({0x4FF, "words"}).number, 0x4FF);
    EXPECT_EQ(alpaca::sendable({0xFFF, ""}).number, 0xFFF);
}

TEST(Sendable, TurnsANumberOutsideTheRangesIntoOutOfRangeKeepingIt) {
    for (int number : {206, -1, 0x3FF, 0x1000, 1}) {
        const auto sent = alpaca::sendable({number, "the unit said E"});
        EXPECT_EQ(sent.number, 0xFFF) << number;
        EXPECT_NE(sent.message.find(std::to_string(number)), std::string::npos) << sent.message;
        EXPECT_NE(sent.message.find("the unit said E"), std::string::npos) << sent.message;
    }
}

}  // namespace
