// A host that hands the driver less than it needs: no serial service, or a dialog event without
// its exchange object or without its name. The driver answers with the host's own codes, or does
// nothing at all, and changes nothing it holds.

#include <gtest/gtest.h>

#include "contract/contractnames.h"
#include "host/hostresultcodes.h"
#include "tests/src/plugin/pluginhost.h"

namespace {

using Lines = std::vector<std::string>;

// Extended state report of a finished calibration: azimuth 0, status 0, shutter closed.
const char* const calibrated = "0\t0\t\t\t\t1\t\t\t\t\t\t\t0\r";

TEST(MissingServices, WithoutASerialServiceALinkIsAPortThatCannotBeOpened) {
    HostSetup setup;
    setup.serial = false;
    Host host(setup);
    EXPECT_EQ(host.dome->establishLink(), HostResult::PortOpenFailed);
    EXPECT_FALSE(host.dome->isLinked());
    EXPECT_TRUE(host.mutexBalanced());
    EXPECT_EQ(host.dome->establishLink(), HostResult::PortOpenFailed) << "a second attempt fares no better";

    double az = -1.0;
    double el = -1.0;
    EXPECT_EQ(host.dome->dapiGetAzEl(&az, &el), HostResult::NotLinked);
    EXPECT_EQ(host.dome->dapiAbort(), HostResult::NotLinked);
    EXPECT_EQ(host.dome->terminateLink(), HostResult::Ok);
    ScriptedExchange exchange{host.dialog};
    host.events->uiEvent(&exchange, ZorviNames::CancelClicked);
    EXPECT_TRUE(host.dialog->operations.empty());
}

struct IncompleteEvent {
    const char* label;
    bool withExchange;
    const char* event;
};

// A linked driver following a calibration it started, which then gets an event it cannot use.
class IncompleteEventTest : public ::testing::TestWithParam<IncompleteEvent> {
protected:
    void SetUp() override {
        host.link();
        host.script({"A\r"});
        host.events->uiEvent(&exchange, ZorviNames::CalibrateClicked);
        host.serial->clearCalls();
        host.dialog->operations.clear();
    }

    Host host;
    ScriptedExchange exchange{host.dialog};
};

TEST_P(IncompleteEventTest, DoesNothingAndLeavesTheFollowUpAsItWas) {
    host.events->uiEvent(GetParam().withExchange ? &exchange : nullptr, GetParam().event);
    EXPECT_TRUE(host.serial->calls().empty());
    EXPECT_TRUE(host.dialog->operations.empty());

    // The calibration is still followed, and ends on the next tick as it would have.
    host.script({calibrated, "4096\r"});
    host.events->uiEvent(&exchange, ZorviNames::TimerEvent);
    EXPECT_EQ(host.serial->writes(), (Lines{"V\r", "ENCREV\r"}));
    EXPECT_EQ(host.dialog->text(ZorviNames::TicksPerRevLabel), "4096");
    EXPECT_TRUE(host.dialog->isEnabled(ZorviNames::OkButton));
}

INSTANTIATE_TEST_SUITE_P(Events, IncompleteEventTest,
                         ::testing::Values(IncompleteEvent{"NeitherExchangeNorName", false, nullptr},
                                           IncompleteEvent{"NoName", true, nullptr},
                                           IncompleteEvent{"TimerWithoutExchange", false, ZorviNames::TimerEvent},
                                           IncompleteEvent{"CalibrateWithoutExchange", false,
                                                           ZorviNames::CalibrateClicked}),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
