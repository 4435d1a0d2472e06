/*
 * Checks the in-process serial port from the driver's side of the line. Bytes sent through the
 * port reach the dome model as commands once a CR ends them, and the replies wait in the port
 * until they are read, purged or lost by a close. The fixture opens the port before each test, so
 * a test starts with send and readLine. Several tests then ask the model what it received, or set
 * reply faults on it before the command they apply to is sent.
 */
#include <gtest/gtest.h>

#include <string>

#include "sim/domemodel.h"
#include "sim/inprocessport.h"
#include "tests/sim/unitonclock.h"

using namespace zorvisim;

namespace {

// UnitOnClock is built before the members of this class, so model exists when port takes it and
// outlives port on the way down.
class InProcessPortTest : public ::testing::Test, protected UnitOnClock {
protected:
    InProcessPortTest() {
        const unsigned long baud = 115200;
        const SerXInterface::Parity parity = SerXInterface::ParityNone;
        EXPECT_EQ(port.open("/dev/sim0", baud, parity, "-DTR_CONTROL 1"), 0);
    }

    int send(const std::string& bytes) {
        unsigned long written = 0;
        int result = port.write(bytes.data(), bytes.size(), written);
        if (result == 0) {
            EXPECT_EQ(written, bytes.size());
        }
        return result;
    }

    // Reads one byte at a time as the driver does, until CR or a read that brings nothing.
    std::string readLine(unsigned long timeoutMs = 5000) {
        std::string line;
        for (;;) {
            char c = 0;
            unsigned long got = 0;
            EXPECT_EQ(port.read(&c, 1, got, timeoutMs), 0);
            // A read of 0 bytes ends the line early, and what came so far is returned without a
            // CR. An empty string therefore means that nothing came at all.
            if (got != 1) {
                return line;
            }
            line += c;
            if (c == '\r') {
                return line;
            }
        }
    }

    InProcessPort port{model};
};

}  // namespace

TEST_F(InProcessPortTest, SplitsWrittenBytesAtCarriageReturns) {
    // Two whole commands and the start of a third in one write. The later "5.0" and CR complete
    // "GO 4" to "GO 45.0".
    send("VER\rKESTAL\rGO 4");
    EXPECT_EQ(readLine(), "2.31\r");
    EXPECT_EQ(readLine(), "Zorvi RDU-2\r");
    EXPECT_EQ(readLine(), "");  // the goto has no CR yet
    EXPECT_FALSE(model.moving());
    send("5.0\r");
    EXPECT_EQ(readLine(), "A\r");
    EXPECT_EQ(model.lastCommand(), "GO 45.0");
}

TEST_F(InProcessPortTest, ReadWithNothingQueuedBringsNothingAtOnce) {
    char buffer[8];
    // Starts at a value no correct result has, so the 0 below must have been stored by read.
    unsigned long got = 99;
    // An hour's time-out: a port that waited would hang the test.
    EXPECT_EQ(port.read(buffer, sizeof buffer, got, 3600000), 0);
    EXPECT_EQ(got, 0u);
}

TEST_F(InProcessPortTest, ReadsSeveralBytesAtOnceUpToWhatIsQueued) {
    send("VER\r");
    char buffer[16] = {};
    unsigned long got = 0;
    // The reply is 5 bytes with its CR. Asking for 3 takes "2.3", and asking for 16 then brings
    // just the 2 that are left.
    EXPECT_EQ(port.read(buffer, 3, got, 100), 0);
    EXPECT_EQ(std::string(buffer, got), "2.3");
    EXPECT_EQ(port.read(buffer, sizeof buffer, got, 100), 0);
    EXPECT_EQ(std::string(buffer, got), "1\r");
}

TEST_F(InProcessPortTest, PurgeDropsTheUnreadRestOfAReply) {
    // Affects one reply only: the VER below is answered at its normal length.
    model.setLongReplies(1);
    send("ANGLE\r");
    EXPECT_GT(port.pendingBytes(), 20u);
    EXPECT_EQ(port.purge(), 0);
    EXPECT_EQ(port.pendingBytes(), 0u);
    send("VER\r");
    EXPECT_EQ(readLine(), "2.31\r");
}

TEST_F(InProcessPortTest, LateReplyWithinTheTimeOutIsDelivered) {
    model.setLateSeconds(1.0);
    send("VER\r");
    EXPECT_EQ(readLine(5000), "2.31\r");
}

TEST_F(InProcessPortTest, LateReplyPastTheTimeOutArrivesAfterTheReadAndIsPurged) {
    // The reply is due after 6 seconds and the read gives up after 5. Without the purge further
    // down, the next readLine would take this old "2.31" for the answer to ANGLE.
    model.setLateSeconds(6.0);
    send("VER\r");
    EXPECT_EQ(readLine(5000), "");
    EXPECT_EQ(port.pendingBytes(), 5u);  // it came after all, too late for that read
    model.setLateSeconds(0.0);
    port.purge();
    send("ANGLE\r");
    EXPECT_EQ(readLine(), "0.0\r");
}

TEST_F(InProcessPortTest, RepliesBehindALateOneKeepTheirOrder) {
    model.setLateSeconds(6.0);
    send("VER\r");
    // The delay set when VER was sent stays with its reply. ANGLE's answer has no delay of its own
    // but still queues behind it, so the first read times out and the next two bring both in
    // order.
    model.setLateSeconds(0.0);
    send("ANGLE\r");
    EXPECT_EQ(readLine(5000), "");
    EXPECT_EQ(readLine(5000), "2.31\r");
    EXPECT_EQ(readLine(5000), "0.0\r");
}

TEST_F(InProcessPortTest, AnUnterminatedCommandRunsIntoTheNextOneAsOnTheUnit) {
    // A goto cut before its CR stays in the unit's buffer; a purge cannot reach it.
    send("GO 1000000000000000.");
    port.purge();
    send("MSTATE\r");
    std::string reply = readLine();
    // An empty string would pass the next check, since its reply[0] is a null character, so it is
    // ruled out first.
    ASSERT_FALSE(reply.empty());
    EXPECT_NE(reply[0], '0');
    EXPECT_EQ(model.lastCommand(), "GO 1000000000000000.MSTATE");
}

TEST_F(InProcessPortTest, RemembersHowItWasOpened) {
    EXPECT_TRUE(port.isOpen());
    EXPECT_EQ(port.portName(), "/dev/sim0");
    EXPECT_EQ(port.baudRate(), 115200u);
    EXPECT_EQ(port.parity(), SerXInterface::ParityNone);
    EXPECT_EQ(port.settings(), "-DTR_CONTROL 1");
    EXPECT_EQ(port.flush(), 0);
}

TEST_F(InProcessPortTest, TheMissingPortCannotBeOpenedAndAClosedPortTransfersNothing) {
    port.close();
    port.setMissingPortName("/dev/ttyUSB9");
    const unsigned long baud = 115200;
    const SerXInterface::Parity parity = SerXInterface::ParityNone;
    EXPECT_EQ(port.open("/dev/ttyUSB9", baud, parity, ""), InProcessPort::noSuchPort);
    EXPECT_FALSE(port.isOpen());

    // Starts at a nonzero value to show that a refused write sets the count to 0.
    unsigned long count = 7;
    EXPECT_EQ(port.write("VER\r", 4, count), InProcessPort::notOpen);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(model.commandCount(), 0u);
    char c;
    EXPECT_EQ(port.read(&c, 1, count, 10), InProcessPort::notOpen);
    EXPECT_EQ(port.purge(), InProcessPort::notOpen);
    EXPECT_EQ(port.flush(), InProcessPort::notOpen);

    // Only the name marked as missing is refused, and the failed open leaves the port usable under
    // another name.
    EXPECT_EQ(port.open("/dev/sim1", baud, parity, ""), 0);
    send("VER\r");
    EXPECT_EQ(readLine(), "2.31\r");
}

TEST_F(InProcessPortTest, ClosingLosesWhatWasNotRead) {
    send("VER\r");
    port.close();
    const unsigned long baud = 115200;
    const SerXInterface::Parity parity = SerXInterface::ParityNone;
    port.open("/dev/sim0", baud, parity, "");
    EXPECT_EQ(readLine(), "");
}
