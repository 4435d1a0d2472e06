// Linking, unlinking, the stored port name and the fixed serial parameters.

#include <gtest/gtest.h>

#include "contract/contractnames.h"
#include "host/hostresultcodes.h"
#include "tests/src/plugin/pluginhost.h"
#include "tests/support/settingsentry.h"

namespace {

// Checks how the driver gains, loses and refuses a link, and which port name and serial settings
// it shows. A successful establishLink reads the port name from the settings store, opens the port
// and then uses up these six replies in order, one each for VER, BBOND 1, BBOND, SHUTTER and two
// ANGLE queries. Each further link in a test therefore has to script them again. Failed attempts
// must leave the driver unlinked and the mutex released.
const std::vector<std::string> handshake = {"2.5\r", "A\r", "1\r", "1\r", "90.0\r", "90.0\r"};

// The port name the driver shows its host.
std::string shownPortName(Host& host) {
    StringResult name;
    host.port->portName(name);
    return name.text;
}

TEST(Link, ConnectsToTheDefaultPortUnderTheMutex) {
    Host host;
    host.script(handshake);
    EXPECT_EQ(host.dome->establishLink(), 0);
    EXPECT_TRUE(host.dome->isLinked());
    EXPECT_EQ(host.serial->portName, ZorviNames::DefaultPortName);
    EXPECT_EQ(host.serial->baudRate, 115200u);
    // The store is given the default name to fall back on and a buffer size of 1000, which is what
    // limits the length of a stored name.
    EXPECT_EQ(host.ini->calls.back(), "readString ZorviDome/PortName /dev/cu.KeySerial1 1000");
    EXPECT_EQ(host.serial->writes(),
              (std::vector<std::string>{"VER\r", "BBOND 1\r", "BBOND\r", "SHUTTER\r", "ANGLE\r", "ANGLE\r"}));
    EXPECT_TRUE(host.mutexBalanced());
    EXPECT_TRUE(host.journal->writesOutsideMutex.empty());
}

TEST(Link, WithoutASettingsStoreTheDefaultPortIsUsedAndSetPortNameIsIgnored) {
    HostSetup setup;
    // With no store there is nowhere to keep a name, so the one set below is dropped and both the
    // shown and the opened port stay at the default.
    setup.ini = false;
    Host host(setup);
    host.port->setPortName("/dev/ttyUSB0");
    EXPECT_EQ(shownPortName(host), ZorviNames::DefaultPortName);
    host.script(handshake);
    EXPECT_EQ(host.dome->establishLink(), 0);
    EXPECT_EQ(host.serial->portName, ZorviNames::DefaultPortName);
}

TEST(Link, AStoredPortNameIsReadAfreshOnEveryLink) {
    Host host;
    host.port->setPortName("/dev/ttyUSB0");
    EXPECT_EQ(host.ini->strings[settingsEntry(ZorviNames::PortNameKey)], "/dev/ttyUSB0");
    EXPECT_EQ(shownPortName(host), "/dev/ttyUSB0");
    host.script(handshake);
    ASSERT_EQ(host.dome->establishLink(), 0);
    EXPECT_EQ(host.serial->portName, "/dev/ttyUSB0");

    // A new name does not disturb the link that is up; the next link uses it.
    host.port->setPortName("/dev/ttyACM1");
    EXPECT_TRUE(host.dome->isLinked());
    EXPECT_EQ(host.dome->terminateLink(), 0);
    host.script(handshake);
    ASSERT_EQ(host.dome->establishLink(), 0);
    EXPECT_EQ(host.serial->portName, "/dev/ttyACM1");
}

TEST(Link, ALongStoredNameIsCutToTheBuffer) {
    HostSetup setup;
    setup.storedStrings[settingsEntry(ZorviNames::PortNameKey)] = "/dev/" + std::string(1200, 'x');
    Host host(setup);
    // The stored name has 1205 characters; the 1000-byte buffer keeps 999 of them and the
    // terminating null.
    EXPECT_EQ(shownPortName(host).size(), 999u);
}

// The longest name a settings store lets through (hostkit's and zorvictl's checks use the same
// constant) must reach the serial port whole, and one character more must not.
TEST(Link, TheLongestStorableNameIsReadWholeAndOneMoreIsCut) {
    for (const std::size_t length : {ZorviNames::MaxPortNameLength, ZorviNames::MaxPortNameLength + 1}) {
        HostSetup setup;
        // The prefix takes 5 characters, so the whole name is exactly as long as the loop's
        // length.
        const std::string name = "/dev/" + std::string(length - 5, 'x');
        setup.storedStrings[settingsEntry(ZorviNames::PortNameKey)] = name;
        Host host(setup);
        host.script(handshake);
        ASSERT_EQ(host.dome->establishLink(), 0);
        // For the first length substr returns the name unchanged; for the second it drops the last
        // character, the one that must not reach the port.
        EXPECT_EQ(host.serial->portName, name.substr(0, ZorviNames::MaxPortNameLength)) << length;
    }
}

// One way for a link to fail: the result of opening the port, the unit's replies if it does open,
// and the code establishLink must return.
struct LinkFailure {
    const char* name;
    int openResult;
    std::vector<std::string> replies;
    int expected;
};

class LinkFails : public ::testing::TestWithParam<LinkFailure> {};

TEST_P(LinkFails, LeavesTheDriverUnlinkedWithShutterControlOn) {
    Host host;
    host.serial->openResult = GetParam().openResult;
    host.script(GetParam().replies);
    EXPECT_EQ(host.dome->establishLink(), GetParam().expected);
    EXPECT_FALSE(host.dome->isLinked());
    EXPECT_TRUE(host.mutexBalanced());
    EXPECT_EQ(host.dome->dapiOpen(), HostResult::NotLinked);

    EXPECT_EQ(host.runDialog(), 0);
    // A failed attempt still turns shutter control on; a driver that never tried to link shows the
    // box unchecked.
    EXPECT_EQ(host.dialog->checked(ZorviNames::ShutterControlBox), 1);
}

INSTANTIATE_TEST_SUITE_P(Driver, LinkFails,
                         ::testing::Values(LinkFailure{"PortWillNotOpen", 5, {}, HostResult::PortOpenFailed},
                                           LinkFailure{"UnitSilent", 0, {""}, HostResult::CommandFailed}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Link, ShutterControlIsOffUntilTheFirstLinkAttempt) {
    Host host;
    EXPECT_EQ(host.runDialog(), 0);
    EXPECT_EQ(host.dialog->checked(ZorviNames::ShutterControlBox), 0);
}

TEST(Link, LinkingAgainWhileLinkedRunsTheHandshakeAgain) {
    Host host;
    host.link();
    // Makes the next open fail, which shows that linking again really reopens the port and that a
    // failure there costs the driver the link it had. The later attempt opens normally.
    host.serial->failOn(FakeSerial::Op::Open, 5);
    EXPECT_EQ(host.dome->establishLink(), HostResult::PortOpenFailed);
    EXPECT_FALSE(host.dome->isLinked());
    host.script(handshake);
    EXPECT_EQ(host.dome->establishLink(), 0);
    EXPECT_TRUE(host.dome->isLinked());
    EXPECT_TRUE(host.mutexBalanced(2));
}

TEST(Unlink, ClosesThePortOnceAndAlwaysAnswersZero) {
    Host host;
    EXPECT_EQ(host.dome->terminateLink(), 0);
    // Without a link there is no port to close, yet the mutex is still taken and released.
    EXPECT_TRUE(host.serial->calls().empty());
    EXPECT_TRUE(host.mutexBalanced());

    host.link();
    EXPECT_EQ(host.dome->terminateLink(), 0);
    EXPECT_FALSE(host.dome->isLinked());
    // The purge must come before the close, and no command is sent to the unit on the way.
    EXPECT_EQ(host.serial->ops(), (std::vector<FakeSerial::Op>{FakeSerial::Op::Purge, FakeSerial::Op::Close}));
    EXPECT_TRUE(host.mutexBalanced());
    EXPECT_EQ(host.dome->dapiAbort(), HostResult::NotLinked);
}

TEST(Link, AbortableInNoState) {
    Host host;
    EXPECT_FALSE(host.dome->isEstablishLinkAbortable());
    host.link();
    EXPECT_FALSE(host.dome->isEstablishLinkAbortable());
}

TEST(Link, ASettingsStoreThatThrowsFailsTheLinkWithoutLeavingTheMutexTaken) {
    Host host;
    // The exception must not reach the host: establishLink turns it into a result code. The name
    // is read before the port is opened, hence no serial calls, and portName falls back to the
    // default.
    host.ini->throwOnRead = true;
    EXPECT_EQ(host.dome->establishLink(), HostResult::CommandFailed);
    EXPECT_FALSE(host.dome->isLinked());
    EXPECT_TRUE(host.mutexBalanced());
    EXPECT_TRUE(host.serial->calls().empty());
    EXPECT_EQ(shownPortName(host), ZorviNames::DefaultPortName);
}

TEST(SerialParameters, AreFixedWhateverTheHostSets) {
    Host host;
    SerialPortParams2Interface& p = *host.port;
    // Each value set here differs from the fixed one, for example 9600 against 115200 baud and 7
    // against 8 data bits, so a setter that stored its argument would show up in the getters.
    p.setBaudRate(9600);
    p.setParity(SerXInterface::ParityEven);
    p.setDataBits(7);
    p.setStopBits(2);
    p.setFlowControl(1);
    EXPECT_EQ(p.baudRate(), 115200u);
    EXPECT_EQ(p.parity(), SerXInterface::ParityNone);
    EXPECT_EQ(p.dataBits(), 8);
    EXPECT_EQ(p.stopBits(), 1);
    EXPECT_EQ(p.flowControl(), 0);
    EXPECT_TRUE(p.isBaudRateFixed());
    EXPECT_TRUE(p.isParityFixed());
    EXPECT_TRUE(p.isDataBitsFixed());
    EXPECT_TRUE(p.isStopBitsFixed());
    EXPECT_TRUE(p.isFlowControlFixed());
    EXPECT_TRUE(host.serial->calls().empty());
}

}  // namespace
