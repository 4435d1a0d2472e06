// The extended state report: the field splitter, when a report is applied, and what it does to
// the azimuth, the status number and the shutter knowledge.

#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

#include "tests/src/controller/connectedcontroller.h"
#include "tests/support/commalocale.h"

namespace {

using Strings = std::vector<std::string>;

// A report of `count` fields (at least 6) with the three fields the controller reads filled in
// and the rest holding plausible numbers of the unit.
std::string report(const std::string& az, const std::string& status, const std::string& shutter, int count = 13) {
    // Position decides meaning here: the azimuth is field 0, the status field 1 and the shutter
    // code field 5. These six are always present, so a `count` below 6 would still give six
    // fields.
    Strings f = {az, status, "1", "0", "12", shutter};
    // The fillers differ from one another and from the three real fields, for instance 1222 at
    // index 6 and 1444 at index 12, so a value read from the wrong position shows up in a test.
    for (int i = 6; i < count; ++i) f.push_back(std::to_string(1000 + 37 * i));
    std::string out;
    // The tab goes before every field but the first, so 13 fields give 12 tabs and no trailing
    // one. The closing CR is left to the caller, which lets a test script a report that is cut
    // short.
    for (size_t i = 0; i < f.size(); ++i) out += (i ? "\t" : "") + f[i];
    return out;
}

// Seeds the record with values that the reports do not bring along by accident. The shutter state
// (1) and the previous state (3) differ on purpose: once a report is applied the previous state
// must read 1, which proves that the old state was moved along.
class ExtStateTest : public ConnectedControllerTest {
protected:
    ExtStateTest() {
        probe.currentAz() = 11.0;
        probe.extStatus() = 7;
        probe.shutterState() = 1;
        probe.previousShutterState() = 3;
        probe.shutterUnitPresent() = true;
        probe.shutterOpened() = false;
    }

    // Holds only for a test that has not changed the seeds itself. The exact comparison of the
    // azimuth is intended, since an untouched 11.0 has gone through no arithmetic or parsing.
    void expectRecordUntouched() {
        EXPECT_EQ(probe.currentAz(), 11.0);
        EXPECT_EQ(probe.extStatus(), 7);
        EXPECT_EQ(probe.shutterState(), 1);
        EXPECT_EQ(probe.previousShutterState(), 3);
        EXPECT_TRUE(probe.shutterUnitPresent());
        EXPECT_FALSE(probe.shutterOpened());
    }
};

TEST_F(ExtStateTest, AFullLengthReportIsReadWholeAndApplied) {
    // Nearly a hundred characters, as the unit really sends it, with fields past the thirteenth.
    const std::string text = report("123.4", "0", "0", 18) + "\t-0.125\tV3.2 build 77";
    // Guards the test itself: the text comes to 97 characters, and if someone shortened the
    // helper's fillers the test would no longer exercise a long read.
    ASSERT_GT(text.size(), 90u);
    // The second reply is for the goto at the end of the test. Had any part of the long report
    // stayed behind, that goto could take it for its answer and fail.
    port.reply(text + "\r").reply("A\r");

    EXPECT_EQ(dome.getExtendedState(), 0);
    EXPECT_EQ(port.writes(), Strings{"V\r"});
    EXPECT_DOUBLE_EQ(probe.currentAz(), 123.4);
    EXPECT_EQ(probe.extStatus(), 0);
    EXPECT_EQ(probe.shutterState(), 0);
    // 1 is the shutter state seeded by the fixture, moved here before the report's 0 replaced it.
    EXPECT_EQ(probe.previousShutterState(), 1);
    EXPECT_TRUE(probe.shutterOpened());
    EXPECT_EQ(port.unreadBytes(), 0u) << "the whole report, CR included, is consumed";

    // The next exchange is unaffected by the long one.
    EXPECT_EQ(dome.gotoAzimuth(5.0), 0);
}

// Unlike the guarded motion commands, this read still goes out during a calibration, so the
// azimuth and status stay current while the dome turns.
TEST_F(ExtStateTest, ReportIsReadEvenWhileCalibratingAndWritesNoLogLine) {
    probe.calibrating() = true;
    port.reply(report("250.5", "4", "0") + "\r");
    EXPECT_EQ(dome.getExtendedState(), 0);
    EXPECT_EQ(probe.extStatus(), 4);
    EXPECT_DOUBLE_EQ(probe.currentAz(), 250.5);
    EXPECT_TRUE(log.lines.empty());
}

// One report and the record expected after it. When `applied` is false the last three members are
// not looked at, so those rows just fill in zeros.
struct Split {
    const char* name;
    std::string report;
    bool applied;
    double az;
    int status;
    int shutter;
};

class ReportFieldCount : public ExtStateTest, public ::testing::WithParamInterface<Split> {};

// A report with fewer than 13 fields is dropped as a whole, even though the fields the controller
// needs all lie within the first six. Nothing is applied in part.
TEST_P(ReportFieldCount, AppliedOnlyFromThirteenFields) {
    const Split& c = GetParam();
    port.reply(c.report + "\r");
    // The result is 0 for a dropped report too, so a caller cannot tell from it whether the record
    // was refreshed.
    EXPECT_EQ(dome.getExtendedState(), 0);
    if (!c.applied) {
        expectRecordUntouched();
        return;
    }
    EXPECT_DOUBLE_EQ(probe.currentAz(), c.az);
    EXPECT_EQ(probe.extStatus(), c.status);
    EXPECT_EQ(probe.shutterState(), c.shutter);
    EXPECT_EQ(probe.previousShutterState(), 1);
}

// The two twelve-tab rows mark the edge: a final tab opens no further field, so that text has 12
// fields, and one more character makes it 13. Its values 1, 2 and 6 are then fields 0, 1 and 5.
// Numbers are read from the front of a field, so " 42.5deg" gives 42.5 and "9x" gives 9, while a
// field without a number, empty or not, gives 0 and does not stop the report from being applied.
INSTANTIATE_TEST_SUITE_P(
    Reports, ReportFieldCount,
    ::testing::Values(Split{"OneField", "123.4", false, 0, 0, 0},
                      Split{"TwelveFields", report("123.4", "0", "0", 12), false, 0, 0, 0},
                      Split{"TwelveTabsEndingInATab", "1\t2\t3\t4\t5\t6\t7\t8\t9\t10\t11\t12\t", false, 0, 0, 0},
                      Split{"TwelveTabsAndOneMoreCharacter", "1\t2\t3\t4\t5\t6\t7\t8\t9\t10\t11\t12\tx", true, 1, 2, 6},
                      Split{"ThirteenEmptyFields", std::string(13, '\t'), true, 0, 0, 0},
                      Split{"ThirteenFields", report("359.9", "12", "2"), true, 359.9, 12, 2},
                      Split{"ManyFields", report("0.5", "0", "3", 40), true, 0.5, 0, 3},
                      Split{"NumbersWithTrailingText", report(" 42.5deg", "9x", "1 closed"), true, 42.5, 9, 1},
                      Split{"NoNumbers", report("north", "idle", "shut"), true, 0, 0, 0},
                      Split{"NegativeAndExponent", report("-1.5e1", "-2", "3"), true, -15, -2, 3}),
    [](const ::testing::TestParamInfo<Split>& info) { return std::string(info.param.name); });

// The steps run on one controller and the record is checked after the last of them, so no failure
// may leave a trace for the next. Silence gives 3, while a port error comes back as the port's own
// code, here 12 and 13.
TEST_F(ExtStateTest, FailuresChangeNothing) {
    port.reply("\r");
    EXPECT_EQ(dome.getExtendedState(), CZorviDome::TestFailed) << "a report without any field";
    port.silence();
    EXPECT_EQ(dome.getExtendedState(), 3);
    port.failOn(FakeSerial::Op::Write, 12);
    EXPECT_EQ(dome.getExtendedState(), 12);
    // No CR closes this report, so the read is still under way when it fails. The text received up
    // to then is discarded and not split.
    port.reply(report("1", "0", "0")).failOn(FakeSerial::Op::Read, 13, 3);
    EXPECT_EQ(dome.getExtendedState(), 13) << "a read error in the middle of the report";
    expectRecordUntouched();

    // The connection is tested before the port is used. The earlier steps left calls in the list,
    // so it has to be cleared for the empty check to mean anything.
    probe.connected() = false;
    port.clearCalls();
    EXPECT_EQ(dome.getExtendedState(), 1);
    EXPECT_TRUE(port.calls().empty());
    expectRecordUntouched();
}

// One shutter code with the two flags before and after the report. The flags are given beforehand
// because a code may leave the presence flag as it was, which shows only against a known start.
struct ShutterField {
    const char* field;
    bool presentBefore;
    bool openedBefore;
    int state;
    bool presentAfter;
    bool openedAfter;
};

class ReportShutterField : public ExtStateTest, public ::testing::WithParamInterface<ShutterField> {};

TEST_P(ReportShutterField, SetsTheShutterKnowledge) {
    const ShutterField& c = GetParam();
    // Replaces the fixture's seeds for this row, so it has to come before the exchange.
    probe.shutterUnitPresent() = c.presentBefore;
    probe.shutterOpened() = c.openedBefore;
    port.reply(report("10", "0", c.field) + "\r");
    EXPECT_EQ(dome.getExtendedState(), 0);
    EXPECT_EQ(probe.shutterState(), c.state);
    EXPECT_EQ(probe.shutterUnitPresent(), c.presentAfter);
    EXPECT_EQ(probe.shutterOpened(), c.openedAfter);
}

// Code 0 sets the open flag and every other code listed clears it. Code 6 alone also clears
// presence. An empty field and "open" contain no number, read as 0 and therefore count as open.
INSTANTIATE_TEST_SUITE_P(
    Codes, ReportShutterField,
    ::testing::Values(ShutterField{"0", true, false, 0, true, true},
                      // The report never sets presence: only a shutter-state read or Connect does.
                      ShutterField{"0", false, false, 0, false, true}, ShutterField{"1", true, true, 1, true, false},
                      // Unlike the shutter-state read, motion codes clear the open flag.
                      ShutterField{"2", true, true, 2, true, false}, ShutterField{"3", true, true, 3, true, false},
                      ShutterField{"5", true, true, 5, true, false}, ShutterField{"6", true, true, 6, false, false},
                      ShutterField{"", true, false, 0, true, true}, ShutterField{"open", true, false, 0, true, true}));

// The two flags are kept independently: after code 6 and then code 0 the record says open and not
// present at once. Code that needs a shutter unit has to test presence and must not infer it from
// the open flag.
TEST_F(ExtStateTest, NoShutterUnitThenOpenLeavesThePresenceCleared) {
    port.reply(report("10", "0", "6") + "\r").reply(report("10", "0", "0") + "\r");
    EXPECT_EQ(dome.getExtendedState(), 0);
    EXPECT_EQ(dome.getExtendedState(), 0);
    EXPECT_FALSE(probe.shutterUnitPresent());
    EXPECT_TRUE(probe.shutterOpened());
}

// Starting from state 1, the codes 1, 0, 0 give the previous states 1, 1, 0. The previous state
// therefore differs from the current one only until the next applied report, even if the shutter
// has not moved again.
TEST_F(ExtStateTest, PreviousShutterStateIsTheStateBeforeEachReport) {
    port.reply(report("10", "0", "1") + "\r").reply(report("10", "0", "0") + "\r").reply(report("10", "0", "0") + "\r");
    EXPECT_EQ(dome.getExtendedState(), 0);
    EXPECT_EQ(probe.previousShutterState(), 1) << "same code again still moves the previous state along";
    EXPECT_EQ(dome.getExtendedState(), 0);
    EXPECT_EQ(probe.previousShutterState(), 1);
    EXPECT_EQ(probe.shutterState(), 0);
    EXPECT_EQ(dome.getExtendedState(), 0);
    EXPECT_EQ(probe.previousShutterState(), 0);
}

TEST_F(ExtStateTest, AzimuthReadsWithAPointUnderADecimalCommaLocale) {
    if (!setCommaLocale()) GTEST_SKIP() << "no German locale installed (de_DE.UTF-8, German_Germany.1252)";
    port.reply(report("123.4", "0", "1") + "\r");
    const int result = dome.getExtendedState();
    // The locale belongs to the whole process, so it is put back before any expectation and the
    // result is kept in a local until then. Parsing that followed the comma locale would stop at
    // the point and give 123.
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(result, 0);
    EXPECT_DOUBLE_EQ(probe.currentAz(), 123.4);
}

// A text, its delimiter and the fields expected from it. An empty `fields` also stands for the
// expected failure result.
struct Splitting {
    const char* name;
    std::string text;
    char delimiter;
    Strings fields;
};

class ParseFields : public ::testing::TestWithParam<Splitting> {};

TEST_P(ParseFields, CutsAtEveryDelimiterAndReplacesTheList) {
    const Splitting& c = GetParam();
    // The leftovers prove that the list is replaced and not appended to. In the "Empty" row they
    // must vanish too, so the list is cleared even when the call fails.
    Strings fields = {"left", "over"};
    EXPECT_EQ(CZorviDome::parseFields(c.text.c_str(), fields, c.delimiter),
              c.fields.empty() ? CZorviDome::TestFailed : CZorviDome::Ok);
    EXPECT_EQ(fields, c.fields);
}

// Only the empty piece after the last delimiter is dropped: "a\t" gives one field and "a\t\t"
// gives two, the second empty. A lone delimiter thus still yields one empty field and succeeds,
// while an empty text yields none and fails. The terminator row passes the length 7 explicitly,
// because without it the string would already end at the embedded zero.
INSTANTIATE_TEST_SUITE_P(
    Texts, ParseFields,
    ::testing::Values(Splitting{"Empty", "", '\t', {}}, Splitting{"NoDelimiter", "123.4 0 1", '\t', {"123.4 0 1"}},
                      Splitting{"EmptyFieldBetween", "a\t\tb", '\t', {"a", "", "b"}},
                      Splitting{"TrailingDelimiter", "a\t", '\t', {"a"}}, Splitting{"LoneDelimiter", "\t", '\t', {""}},
                      Splitting{"TwoTrailingDelimiters", "a\t\t", '\t', {"a", ""}},
                      Splitting{"LeadingDelimiter", "\ta", '\t', {"", "a"}},
                      Splitting{"WhiteSpaceKept", " a \t b ", '\t', {" a ", " b "}},
                      Splitting{"OtherDelimiter", "1,2\t3,", ',', {"1", "2\t3"}},
                      Splitting{"StopsAtTheTerminator", std::string("a\tb\0c\td", 7), '\t', {"a", "b"}}),
    [](const ::testing::TestParamInfo<Splitting>& info) { return std::string(info.param.name); });

}  // namespace
