// The controller over our own serial port on a pseudo-terminal: what the port refuses reaches the
// host as the host's own code.

#include <gtest/gtest.h>

#include <string>

#include "host/hostresultcodes.h"
#include "hostkit/posixserialport.h"
#include "src/zorvidome.h"
#include "tests/hostkit/ptypair.h"

namespace {

const unsigned long baud = 115200;
const SerXInterface::Parity noParity = SerXInterface::ParityNone;

int openPort(PosixSerialPort& port, const std::string& name) {
    return port.open(name.c_str(), baud, noParity, "-DTR_CONTROL 1");
}

TEST(SerialExclusiveOpenTest, TheControllerTurnsABusyPortIntoTheHostsOpenFailure) {
    PtyPair pty;
    PosixSerialPort holder;
    ASSERT_EQ(openPort(holder, pty.slavePath()), 0);
    PosixSerialPort port;
    CZorviDome dome;
    dome.setSerial(&port);
    EXPECT_EQ(dome.Connect(pty.slavePath().c_str()), HostResult::PortOpenFailed);
    EXPECT_EQ(port.lastErrorReason(), PosixSerialPort::busyReason);
    EXPECT_EQ(pty.receive(1, 50), "") << "a refused opener reached the unit";
}

}  // namespace
