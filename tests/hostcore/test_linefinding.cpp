// The truth rules over what the line showed: whether a reply is a reading at all, and what went
// wrong on the line when an operation failed, in the words every front end shows.
#include "hostcore/linefinding.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "contract/serialcodes.h"
#include "hostcore/linewatch.h"
#include "tests/support/fakeserial.h"

namespace {

struct NumberCase {
    const char* reply;
    bool number;
};

class WholeNumber : public ::testing::TestWithParam<NumberCase> {};

// The driver reads whatever a reply begins with; a reading it is only when the reply is a number.
TEST_P(WholeNumber, IsTheOnlyReplyThatCountsAsAReading) { EXPECT_EQ(isNumber(GetParam().reply), GetParam().number); }

INSTANTIATE_TEST_SUITE_P(Replies, WholeNumber,
                         ::testing::Values(NumberCase{"2.31", true}, NumberCase{"0", true}, NumberCase{"-4.5", true},
                                           NumberCase{"+12", true}, NumberCase{" 90.0 ", true}, NumberCase{".5", true},
                                           NumberCase{"", false}, NumberCase{"-", false}, NumberCase{"1.2.3", false},
                                           NumberCase{"12 dogs", false}, NumberCase{"08,0.9,545.4,M", false},
                                           NumberCase{"#~?%*", false}, NumberCase{"A", false}));

// One exchange over a scripted port, as the driver makes it: write, then read to the CR or until
// the port delivers nothing more.
class Finding : public ::testing::Test {
protected:
    void exchange(const std::string& command) {
        unsigned long written = 0;
        const std::string line = command + "\r";
        if (watch.write(line.data(), line.size(), written) != 0) return;
        for (;;) {
            char byte = 0;
            unsigned long got = 0;
            if (watch.read(&byte, 1, got, 0) != 0 || got == 0 || byte == '\r') return;
        }
    }

    FakeSerial* fake = new FakeSerial();  // owned by the watch
    LineWatch watch{std::unique_ptr<SerXInterface>(fake)};
};

TEST_F(Finding, TellsSilenceCutOffRefusalAndAFailedTest) {
    fake->silence().reply("12").reply("E\r").reply("0\r");
    const std::size_t mark = watch.exchanges();
    EXPECT_FALSE(findAfter(watch, mark, FailedOperation::Test).found()) << "nothing after the mark";
    exchange("MSTATE");
    EXPECT_EQ(findAfter(watch, mark, FailedOperation::Test).words, "the unit did not answer \"MSTATE\"");
    EXPECT_EQ(findAfter(watch, mark, FailedOperation::Test).kind, LineFinding::Kind::Silent);
    exchange("PARK ?");
    EXPECT_EQ(findAfter(watch, mark, FailedOperation::Test).words, "the unit's answer to \"PARK ?\" was cut off");
    exchange("GO 90.0");
    EXPECT_EQ(findAfter(watch, mark, FailedOperation::Command).words,
              "the unit refused \"GO 90.0\" (it answered \"E\")");
    exchange("MSTATE");
    EXPECT_EQ(findAfter(watch, mark, FailedOperation::Test).words,
              "the unit answered, but the driver's test of its answers failed");
}

TEST_F(Finding, NamesThePortsOwnWordsForAPortError) {
    fake->failOn(FakeSerial::Op::Write, SerialCodes::Disconnected);
    exchange("MSTATE");
    const LineFinding finding = findAfter(watch, 0, FailedOperation::Test);
    EXPECT_EQ(finding.kind, LineFinding::Kind::PortFailed);
    EXPECT_EQ(finding.words, "the serial port failed at \"MSTATE\": the device went away");
}

TEST_F(Finding, ANumberCountsOnlyAfterTheMarkAndWhenTheLineHoldsNothingElse) {
    fake->reply("123.4\r").reply("#~?\r");
    exchange("ANGLE");
    const std::size_t mark = watch.exchanges();
    EXPECT_TRUE(answeredWithNumber(watch, "ANGLE", 0));
    EXPECT_FALSE(answeredWithNumber(watch, "ANGLE", mark)) << "an older reading is no news";
    exchange("ANGLE");
    EXPECT_FALSE(answeredWithNumber(watch, "ANGLE", mark));
    const LineFinding noise = findNumberMissing(watch, "ANGLE", mark);
    EXPECT_EQ(noise.kind, LineFinding::Kind::NoNumber);
    EXPECT_EQ(noise.words, "the unit answered \"ANGLE\" with \"#~?\", which holds no number");
}

}  // namespace
