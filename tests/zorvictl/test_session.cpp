// A whole host session against the simulated unit, run once over each transport: the plug-in
// the build made, loaded by name, with the driver speaking to the model either directly or
// through our serial service on a pseudo-terminal.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "hostkit/services.h"
#include "tests/zorvictl/e2ehost.h"

namespace {

using zorvisim::DomeConfig;
using zorvisim::DomeModel;
using zorvisim::ManualClock;

// Each test links, sends the driver a command, moves the manual clock on by polling, then holds
// the driver's answer against the model's own state, so a driver that merely claims success is
// caught. SetUp fills in the config before connect(), and the tests expect those azimuths back: 30
// at the start, 10 at home, 180 at park. The helpers use fatal assertions, which leave only the
// helper: after a failed link() the test body still runs on.
class HostSession : public DriverOverTransport {
protected:
    void SetUp() override {
        config.startAzimuth = 30.0;
        config.homeAzimuth = 10.0;
        config.parkAzimuth = 180.0;
        connect();
    }

    void link() {
        ASSERT_EQ(dome().establishLink(), 0);
        ASSERT_TRUE(dome().isLinked());
    }

    // The dome stands still at `expected`, seen from the driver and the unit alike.
    void expectAt(double expected) {
        // Both start outside the range of real azimuths, so a call that returns 0 without writing
        // them fails the check below.
        double az = -1.0;
        double el = -1.0;
        ASSERT_EQ(dome().dapiGetAzEl(&az, &el), 0);
        // A plain difference that does not wrap at 360: 359.97 would not count as near 0.0, so
        // expected values must keep more than the tolerance away from north.
        EXPECT_NEAR(az, expected, 0.05);
        EXPECT_NEAR(model->azimuth(), expected, 0.05);
        EXPECT_FALSE(model->moving());
    }

    // One of the driver's completion checks, polled as a host polls it.
    int finish(int (DomeDriverInterface::*isComplete)(bool*), double secondsPerPoll, int maxPolls) {
        return pollUntilComplete(
            clock, [&](bool* complete) { return (dome().*isComplete)(complete); }, secondsPerPoll, maxPolls);
    }

    std::string text(void (DomeDriverInterface::*info)(BasicStringInterface&)) {
        StdString result;
        (dome().*info)(result);
        return result.str();
    }
};

TEST_P(HostSession, LinkShowsTheUnitsFirmwareAndModelUntilUnlinked) {
    link();
    EXPECT_EQ(text(&DomeDriverInterface::deviceInfoFirmwareVersion), "2.31");
    EXPECT_EQ(text(&DomeDriverInterface::deviceInfoModel), config.model);
    expectAt(30.0);
    StdString name;
    dome().deviceInfoNameShort(name);
    EXPECT_EQ(name.str(), "ZorviDome");

    EXPECT_EQ(dome().terminateLink(), 0);
    EXPECT_FALSE(dome().isLinked());
    EXPECT_EQ(text(&DomeDriverInterface::deviceInfoFirmwareVersion), "N/A");
    EXPECT_EQ(dome().dapiGotoAzEl(90.0, 0.0), 215);
}

TEST_P(HostSession, GotoTakesTheShortWayRoundAndArrives) {
    link();
    // From 30: forward, backward across 0, forward across 360, a fraction, a near-full turn
    // the short way, and back to where it began.
    const std::vector<double> targets = {90.0, 350.0, 10.0, 123.4, 359.9, 0.5, 30.0};
    for (double target : targets) {
        SCOPED_TRACE(target);
        // Taken from the model rather than from the previous target, because an arrival may be off
        // by up to 0.05.
        const double from = model->azimuth();
        const double turn = std::fabs(shortestTurn(from, target));
        ASSERT_EQ(dome().dapiGotoAzEl(target, 45.0), 0);
        double worstDetour = 0.0;
        auto onTheWay = [&] {
            const double az = model->azimuth();
            ASSERT_GE(az, 0.0);
            ASSERT_LT(az, 360.0);
            // On the short arc the two parts add up to the whole turn and the detour is 0. From 90
            // to 350 the turn is 100: at 40 the sum is 50 + 50, but the wrong way round at 95 it
            // is 5 + 105, a detour of 10. Overshooting the target counts double.
            const double detour = std::fabs(shortestTurn(from, az)) + std::fabs(shortestTurn(az, target)) - turn;
            worstDetour = std::max(worstDetour, detour);
        };
        int polls = 0;
        ASSERT_EQ(pollUntilComplete(
                      clock, [&](bool* c) { return dome().dapiIsGotoComplete(c); }, 2.0, 100, &polls, onTheWay),
                  0);
        EXPECT_LT(worstDetour, 0.2) << "the dome left the short way round";
        // Guards against completion reported too early. At 5 degrees a second, a 60 degree turn
        // needs at least 6 polls; the cast rounds down, so a tiny turn may finish at once.
        EXPECT_GE(polls, static_cast<int>(turn / (2.0 * config.rotationSpeed)));
        expectAt(target);
    }
}

TEST_P(HostSession, ShutterOpensAndClosesAndTheElevationFollows) {
    link();
    ASSERT_EQ(dome().dapiOpen(), 0);
    ASSERT_EQ(finish(&DomeDriverInterface::dapiIsOpenComplete, 1.0, 60), 0);
    EXPECT_EQ(model->shutterState(), 0);
    double az = 0.0, el = 0.0;
    ASSERT_EQ(dome().dapiGetAzEl(&az, &el), 0);
    // The elevation stands for the shutter here, 90 when open and 0 when closed.
    EXPECT_EQ(el, 90.0);

    ASSERT_EQ(dome().dapiClose(), 0);
    ASSERT_EQ(finish(&DomeDriverInterface::dapiIsCloseComplete, 1.0, 60), 0);
    EXPECT_EQ(model->shutterState(), 1);
    ASSERT_EQ(dome().dapiGetAzEl(&az, &el), 0);
    EXPECT_EQ(el, 0.0);
}

TEST_P(HostSession, ParkClosesTheShutterAndUnparkOpensIt) {
    link();
    ASSERT_EQ(dome().dapiOpen(), 0);
    ASSERT_EQ(finish(&DomeDriverInterface::dapiIsOpenComplete, 1.0, 60), 0);

    ASSERT_EQ(dome().dapiPark(), 0);
    ASSERT_EQ(finish(&DomeDriverInterface::dapiIsParkComplete, 1.0, 100), 0);
    EXPECT_TRUE(model->atPark());
    expectAt(180.0);
    // Park can be complete while the shutter is still closing, so a full shutter travel passes
    // before its state is checked.
    clock.advance(config.shutterTravelSeconds);
    EXPECT_EQ(model->shutterState(), 1);

    ASSERT_EQ(dome().dapiUnpark(), 0);
    bool complete = false;
    ASSERT_EQ(dome().dapiIsUnparkComplete(&complete), 0);
    EXPECT_TRUE(complete);
    EXPECT_EQ(model->shutterState(), 2) << "unpark starts the shutter opening";
}

TEST_P(HostSession, FindHomeStopsAtTheUnitsHome) {
    link();
    // Moves well away first, so that finding home is a turn of 170 degrees and not the 20 from the
    // start.
    ASSERT_EQ(dome().dapiGotoAzEl(200.0, 0.0), 0);
    ASSERT_EQ(finish(&DomeDriverInterface::dapiIsGotoComplete, 2.0, 100), 0);

    ASSERT_EQ(dome().dapiFindHome(), 0);
    ASSERT_EQ(finish(&DomeDriverInterface::dapiIsFindHomeComplete, 2.0, 100), 0);
    EXPECT_TRUE(model->atHome());
    expectAt(10.0);
}

TEST_P(HostSession, SyncDeclaresTheAzimuthWithoutMoving) {
    link();
    ASSERT_EQ(dome().dapiSync(200.0, 45.0), 0);
    expectAt(200.0);
    // Starts at -1 so that the 0 must come from the driver; the 45 given to sync is not reported
    // back.
    double az = 0.0, el = -1.0;
    ASSERT_EQ(dome().dapiGetAzEl(&az, &el), 0);
    EXPECT_EQ(el, 0.0) << "sync sets the azimuth only";
}

TEST_P(HostSession, AbortStopsAGotoWhereTheDomeIs) {
    link();
    ASSERT_EQ(dome().dapiGotoAzEl(180.0, 0.0), 0);
    // Starts true, so the false below must have been written by the driver.
    bool complete = true;
    clock.advance(10.0);
    ASSERT_EQ(dome().dapiIsGotoComplete(&complete), 0);
    EXPECT_FALSE(complete);

    ASSERT_EQ(dome().dapiAbort(), 0);
    EXPECT_FALSE(model->moving());
    const double stoppedAt = model->azimuth();
    EXPECT_NEAR(stoppedAt, 30.0 + 10.0 * config.rotationSpeed, 0.5);
    // Time enough for a dome still turning to show itself by leaving the recorded azimuth.
    clock.advance(30.0);
    expectAt(stoppedAt);
    // Stopped short of its target, the goto is over and did not arrive.
    EXPECT_EQ(dome().dapiIsGotoComplete(&complete), 206);
    EXPECT_FALSE(complete);
}

TEST_P(HostSession, APortThatDoesNotExistGives200) {
    driver.serialParams().setPortName(transport->missingPortName().c_str());
    EXPECT_EQ(dome().establishLink(), 200);
    EXPECT_FALSE(dome().isLinked());
    EXPECT_EQ(dome().dapiOpen(), 215);
    // Neither the failed link nor the refused open got a command through to the unit.
    EXPECT_EQ(model->commandCount(), 0u);
}

// The returned names become part of the test names, so they must differ and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(BothTransports, HostSession,
                         ::testing::Values(TransportKind::InProcess, TransportKind::PseudoTerminal),
                         [](const ::testing::TestParamInfo<TransportKind>& info) { return transportName(info.param); });

}  // namespace
