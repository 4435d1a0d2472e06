// The serial port as the INDI driver hands it to the plug-in: what it tells the driver about a
// silent unit and a device that went away, over a pseudo-terminal playing the unit.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "indi/portwatch.h"
#include "tests/hostkit/ptypair.h"

namespace {

using Clock = std::chrono::steady_clock;

class WatchedPort : public ::testing::Test {
protected:
    void SetUp() override {
        const unsigned long baud = 115200;
        ASSERT_EQ(port.open(pty.slavePath().c_str(), baud, SerXInterface::ParityNone, ""), 0);
    }

    // Reads one byte with `timeoutMs`; the milliseconds it took.
    long readOne(unsigned long timeoutMs, unsigned long& got) {
        char byte = 0;
        const auto begun = Clock::now();
        EXPECT_EQ(port.read(&byte, 1, got, timeoutMs), 0);
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - begun).count();
    }

    PtyPair pty;
    std::shared_ptr<PortWatch> watch = std::make_shared<PortWatch>();
    WatchedSerialPort port{watch};
};

TEST_F(WatchedPort, AfterOneTimedOutReplyTheRoundsOtherReadsDoNotWaitAgain) {
    unsigned long got = 1;
    readOne(100, got);
    EXPECT_EQ(got, 0u);
    EXPECT_TRUE(watch->unitSilent());

    // The unit answering later in the same round does not count: the round has given up on it,
    // and would otherwise wait a whole reply time-out for every exchange left in it.
    pty.send("A\r");
    EXPECT_LT(readOne(5000, got), 1000);
    EXPECT_EQ(got, 0u);

    watch->newRound();
    EXPECT_FALSE(watch->unitSilent());
    readOne(5000, got);
    EXPECT_EQ(got, 1u);
    EXPECT_FALSE(watch->unitSilent());
}

TEST_F(WatchedPort, ADeviceThatGoesAwayIsReportedAndANewOpenClearsIt) {
    EXPECT_FALSE(watch->wentAway);
    pty.closeMaster();
    char byte = 0;
    unsigned long got = 0;
    EXPECT_NE(port.read(&byte, 1, got, 1000), 0);
    EXPECT_TRUE(watch->wentAway);

    PtyPair other;
    const unsigned long baud = 115200;
    ASSERT_EQ(port.open(other.slavePath().c_str(), baud, SerXInterface::ParityNone, ""), 0);
    EXPECT_FALSE(watch->wentAway);
    EXPECT_TRUE(watch->openFailureReason.empty());
}

TEST_F(WatchedPort, AFailedOpenKeepsTheSystemsReason) {
    const unsigned long baud = 115200;
    EXPECT_NE(port.open("/nonexistent/port", baud, SerXInterface::ParityNone, ""), 0);
    EXPECT_NE(watch->openFailureReason, "");
}

}  // namespace
