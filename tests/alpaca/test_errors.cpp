// The error numbers: the driver's table, and what the server makes of a device's answer.

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "alpaca/alpacaerrors.h"

namespace {

TEST(DriverErrors, HaveOneNumberEachInsideTheDriverRange) {
    // insert() reports false for a value already present, so a number or name used twice fails at
    // its second row.
    std::set<int> numbers;
    std::set<std::string> names;
    for (const auto& row : alpaca::driverErrorTable()) {
        const int number = static_cast<int>(row.cause);
        EXPECT_GE(number, 0x500) << row.name;
        EXPECT_LE(number, 0xFFF) << row.name;
        EXPECT_TRUE(numbers.insert(number).second) << row.name;
        EXPECT_TRUE(names.insert(row.name).second) << row.name;
        EXPECT_NE(std::string(row.words), "") << row.name;
        // Compares addresses: the lookup must return this very row of the table, not a copy or
        // another row with the same number.
        EXPECT_EQ(&alpaca::driverErrorRow(row.cause), &row);
    }
}

TEST(DriverErrors, CarryTheirWordsAndTheDetail) {
    // A detail follows the row's words after a colon and a space. Without one the words stand
    // alone, with no colon left hanging.
    const auto silent = alpaca::driverError(alpaca::DriverError::UnitSilent, "no reply to \"ANGLE\"");
    EXPECT_EQ(silent.number, 0x500);
    EXPECT_EQ(silent.message, "the drive unit did not answer: no reply to \"ANGLE\"");
    EXPECT_EQ(alpaca::driverError(alpaca::DriverError::StopUnconfirmed).message,
              "the stop was not confirmed: the dome may still be moving");
}

TEST(DriverErrors, AreTheTableTheDocumentationShows) {
    // ZORVI_SOURCE_DIR is a string literal from the build, joined to the path at compile time, so
    // the test finds the file from any working directory.
    std::ifstream readme(ZORVI_SOURCE_DIR "/alpaca/README.md");
    ASSERT_TRUE(readme) << "alpaca/README.md is missing";
    std::stringstream text;
    text << readme.rdbuf();
    // The generated table must occur in the text byte for byte. A changed row therefore needs the
    // README changed with it, and the failure prints the table to put there.
    EXPECT_NE(text.str().find(alpaca::driverErrorTableMarkdown()), std::string::npos)
        << "alpaca/README.md must hold this table as it is:\n"
        << alpaca::driverErrorTableMarkdown();
}

// The program's man page and the clients' guide (docs/alpaca.md) list the numbers as well: every
// row, its number, name and words, as the table has them.
TEST(DriverErrors, AreListedInTheManPageAndTheClientsGuide) {
    for (const char* file : {"/alpaca/zorvi-alpaca.h2m", "/docs/alpaca.md"}) {
        std::ifstream in(std::string(ZORVI_SOURCE_DIR) + file);
        ASSERT_TRUE(in) << file << " is missing";
        std::stringstream read;
        read << in.rdbuf();
        std::string text = read.str();
        // The man page's source escapes its hyphens.
        for (std::size_t at = 0; (at = text.find("\\-", at)) != std::string::npos;) text.erase(at, 1);
        for (const auto& row : alpaca::driverErrorTable()) {
            char number[16];
            std::snprintf(number, sizeof number, "0x%X", static_cast<unsigned>(row.cause));
            // The space after the number keeps 0x500 from matching the start of a longer number.
            const std::size_t found = text.find(std::string(number) + " ");
            ASSERT_NE(found, std::string::npos) << file << " lacks " << number;
            // Takes the rest of the number's line and the whole next line, since an entry may be
            // spread over two. Name and words must both be found there, not just somewhere in the
            // file.
            const std::string line = text.substr(found, text.find('\n', text.find('\n', found) + 1) - found);
            EXPECT_NE(line.find(row.name), std::string::npos) << file << ": " << number << " is " << row.name;
            EXPECT_NE(line.find(row.words), std::string::npos) << file << ": " << number << " says " << row.words;
        }
    }
}

TEST(Sendable, KeepsTheNumbersOfTheStandardAndGivesWordsToThoseWithout) {
    // Number 0 is success, so its message is dropped. The next two lines show an empty message
    // filled in, from the standard's name or the driver's words; the last two show numbers passing
    // unchanged.
    EXPECT_EQ(alpaca::sendable({0, "ignored"}).message, "");
    EXPECT_EQ(alpaca::sendable({0x407, ""}).message, "NotConnected");
    EXPECT_EQ(alpaca::sendable({0x500, ""}).message, "the drive unit did not answer");
    EXPECT_EQ(alpaca::sendable({0x4FF, "words"}).number, 0x4FF);
    EXPECT_EQ(alpaca::sendable({0xFFF, ""}).number, 0xFFF);
}

TEST(Sendable, TurnsANumberOutsideTheRangesIntoOutOfRangeKeepingIt) {
    // 0x3FF and 0x1000 lie one step outside 0x400 to 0xFFF. The original number has to appear in
    // the message in decimal, so 0x3FF is looked for as "1023".
    for (int number : {206, -1, 0x3FF, 0x1000, 1}) {
        const auto sent = alpaca::sendable({number, "the unit said E"});
        EXPECT_EQ(sent.number, 0xFFF) << number;
        EXPECT_NE(sent.message.find(std::to_string(number)), std::string::npos) << sent.message;
        EXPECT_NE(sent.message.find("the unit said E"), std::string::npos) << sent.message;
    }
}

}  // namespace
