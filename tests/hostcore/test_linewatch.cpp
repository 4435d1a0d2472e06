// The line watch every front end hands the driver: what it records of each exchange, the stop
// gate, and the rounds of an event loop (a silent unit, a device that went away) over a
// pseudo-terminal playing the unit.
#include "hostcore/linewatch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "contract/hostcodes.h"
#include "hostkit/posixserialport.h"
#include "tests/hostkit/ptypair.h"
#include "tests/support/fakeserial.h"

namespace {

using Clock = std::chrono::steady_clock;

// One command line and the reply a driver reads to its CR, as the driver writes and reads them.
std::string exchange(LineWatch& line, const std::string& command) {
    unsigned long written = 0;
    line.write(command.data(), command.size(), written);
    std::string reply;
    for (;;) {
        char byte = 0;
        unsigned long got = 0;
        if (line.read(&byte, 1, got, 0) != 0 || got == 0 || byte == '\r') return reply;
        reply += byte;
    }
}

TEST(LineWatch, NumbersEveryExchangeAndKeepsTheLatestOfEachVerb) {
    auto* fake = new FakeSerial();
    fake->reply("90.0\r").reply("ERR").reply("1\r");
    LineWatch line{std::unique_ptr<SerXInterface>(fake)};
    exchange(line, "ANGLE\r");
    exchange(line, "GO 10.0\r");
    exchange(line, "ANGLE\r");
    EXPECT_EQ(line.exchanges(), 3u);
    ASSERT_NE(line.last("GO"), nullptr);
    EXPECT_EQ(line.last("GO")->command, "GO 10.0");
    EXPECT_FALSE(line.last("GO")->answered) << "no CR ended the reply";
    EXPECT_EQ(line.last("GO")->reply, "ERR");
    EXPECT_EQ(line.last("ANGLE")->number, 3u);
    EXPECT_EQ(line.last("ANGLE")->reply, "1");
    EXPECT_EQ(line.latest()->command, "ANGLE");
    EXPECT_EQ(line.last("STOP"), nullptr);
}

// Once the user asks for the stop, only the orderly stop goes out: an operation the driver is in
// the middle of fails at once instead of waiting out a reply time-out per exchange left.
TEST(LineWatch, TheArmedGateHoldsBackAllButTheStop) {
    auto* fake = new FakeSerial();
    LineWatch line{std::unique_ptr<SerXInterface>(fake)};
    bool stopAsked = false;
    line.holdBackOnStop([&] { return stopAsked; });
    unsigned long written = 0;
    EXPECT_EQ(line.write("BBOND\r", 6, written), 0);
    stopAsked = true;
    EXPECT_TRUE(line.holdingBack());
    for (const std::string command : {"BBOND\r", "GO 5.0\r", "OPEN\r"}) {
        EXPECT_EQ(line.write(command.data(), command.size(), written), LineWatch::heldBack) << command;
        EXPECT_EQ(written, 0u);
    }
    for (const std::string command : {"STOP\r", "MSTATE\r", "ANGLE\r"})
        EXPECT_EQ(line.write(command.data(), command.size(), written), 0) << command;
    EXPECT_EQ(fake->writes(), (std::vector<std::string>{"BBOND\r", "STOP\r", "MSTATE\r", "ANGLE\r"}));
    line.holdBackOnStop({});
    EXPECT_FALSE(line.holdingBack());
    EXPECT_EQ(std::string(hostCodeMeaning(LineWatch::heldBack)),
              "the host held the command back because a stop was asked for");
}

class WatchedPort : public ::testing::Test {
protected:
    void SetUp() override {
        line.setReasonSource([this] { return port->lastErrorReason(); });
        const unsigned long baud = 115200;
        ASSERT_EQ(line.open(pty.slavePath().c_str(), baud, SerXInterface::ParityNone, ""), 0);
    }

    // Reads one byte with `timeoutMs`; the milliseconds it took.
    long readOne(unsigned long timeoutMs, unsigned long& got) {
        char byte = 0;
        const auto begun = Clock::now();
        EXPECT_EQ(line.read(&byte, 1, got, timeoutMs), 0);
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - begun).count();
    }

    PtyPair pty;
    PosixSerialPort* port = new PosixSerialPort();  // owned by the line watch
    LineWatch line{std::unique_ptr<SerXInterface>(port), LineWatch::Patience::OneTimeOutPerRound};
};

TEST_F(WatchedPort, AfterOneTimedOutReplyTheRoundsOtherReadsDoNotWaitAgain) {
    unsigned long got = 1;
    readOne(100, got);
    EXPECT_EQ(got, 0u);
    EXPECT_TRUE(line.unitSilent());

    // The unit answering later in the same round does not count: the round has given up on it,
    // and would otherwise wait a whole reply time-out for every exchange left in it.
    pty.send("A\r");
    EXPECT_LT(readOne(5000, got), 1000);
    EXPECT_EQ(got, 0u);

    line.beginRound();
    EXPECT_FALSE(line.unitSilent());
    readOne(5000, got);
    EXPECT_EQ(got, 1u);
    EXPECT_FALSE(line.unitSilent());
}

TEST_F(WatchedPort, ADeviceThatGoesAwayIsReportedAndANewOpenClearsIt) {
    EXPECT_FALSE(line.wentAway());
    pty.closeMaster();
    char byte = 0;
    unsigned long got = 0;
    EXPECT_NE(line.read(&byte, 1, got, 1000), 0);
    EXPECT_TRUE(line.wentAway());

    PtyPair other;
    const unsigned long baud = 115200;
    ASSERT_EQ(line.open(other.slavePath().c_str(), baud, SerXInterface::ParityNone, ""), 0);
    EXPECT_FALSE(line.wentAway());
    EXPECT_TRUE(line.openFailureReason().empty());
}

TEST_F(WatchedPort, AFailedOpenKeepsTheSystemsReason) {
    const unsigned long baud = 115200;
    EXPECT_NE(line.open("/nonexistent/port", baud, SerXInterface::ParityNone, ""), 0);
    EXPECT_NE(line.openFailureReason(), "");
    EXPECT_EQ(line.openFailureReason(), line.lastErrorReason());
}

}  // namespace
