// The link counts only when the unit answered its first exchange as the unit does, with a
// version number: a device that talks but is not the unit is a failed link with words, unlinked
// again, and the port named for it is not stored.
#include "hostcore/domelink.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "contract/contractnames.h"
#include "hostkit/inisettings.h"
#include "tests/hostcore/corehost.h"
#include "tests/support/instantserial.h"

namespace {

// A scripted port plays a foreign device by giving one fixed answer to every command line, and the
// simulated unit plays the right one. Each test calls start(), which builds the driver unlinked,
// then link(), and examines the LinkResult. The foreign cases also read the settings file, so the
// stored port is checked on disk and not just in the result.
struct Talker {
    const char* label;
    const char* answer;  // to every command line
    const char* says;
};

class NotTheUnit : public CoreTest, public ::testing::WithParamInterface<Talker> {};

TEST_P(NotTheUnit, IsAFailedLinkThatStoresNoPort) {
    // Must be set before start(), which copies it into the unit choice.
    portName = "/dev/ttyGPS0";
    // The port's lambda copies this string, because the host is reset in TearDown, after this
    // body's locals are gone.
    const std::string answer = GetParam().answer;
    start(std::make_unique<InstantSerial>([answer](const std::string&) { return answer; },
                                          [this](double seconds) { timer.advance(seconds); }));
    const LinkResult linked = link();
    EXPECT_EQ(linked.hostCode, 0) << "the driver itself links to anything that answers";
    EXPECT_FALSE(linked.ok());
    EXPECT_EQ(linked.problem, std::string("the device does not answer as a Zorvi rotation unit: ") + GetParam().says);
    EXPECT_FALSE(linked.portStored);
    EXPECT_FALSE(dome().isLinked()) << "unlinked again";
    IniSettings file(settingsPath);
    char stored[64] = "";
    file.readString(ZorviNames::SettingsSection, ZorviNames::PortNameKey, "", stored, sizeof stored);
    EXPECT_STREQ(stored, "");
}

// The first two answers are quoted by their first 20 characters, and neither has a CR within them.
// The third does end in a CR, so it passes that check and fails as a version instead.
INSTANTIATE_TEST_SUITE_P(
    Devices, NotTheUnit,
    ::testing::Values(Talker{"GpsSentence", "$GPGSA,A,3,04,05,,09*2D\r\n",
                             "its answer to \"VER\" (\"$GPGSA,A,3,04,05,,09\") did not end as a line does"},
                      Talker{"DigitsWithoutLineEnds", "123456789012345678901234567890",
                             "its answer to \"VER\" (\"12345678901234567890\") did not end as a line does"},
                      Talker{"TheTailOfAnotherLine", "08,0.9,545.4,M\r",
                             "it answered \"VER\" with \"08,0.9,545.4,M\", which is no version"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(CoreTest, AUnitThatAnswersAsTheUnitDoesLinksAndItsNamedPortIsStored) {
    start();
    const LinkResult linked = link();
    EXPECT_TRUE(linked.ok()) << linked.problem;
    // Asserted first because the next line dereferences it; the value is the store's result code,
    // 0 for success.
    ASSERT_TRUE(linked.portStored);
    EXPECT_EQ(*linked.portStored, 0);
    EXPECT_TRUE(dome().isLinked());
}

TEST_F(CoreTest, AFailedLinkSaysWhatTheLineShowed) {
    // unit() makes the model here and start() wraps the same one, so the silence already holds at
    // the first exchange.
    unit().setSilent(zorvisim::untilCleared);
    start();
    const LinkResult linked = link();
    EXPECT_EQ(linked.hostCode, 206);
    EXPECT_EQ(linked.finding.words, "the unit did not answer \"VER\"");
    EXPECT_FALSE(linked.portStored);
}

}  // namespace
