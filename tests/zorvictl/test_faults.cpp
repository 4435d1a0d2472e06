// The unit misbehaving under a real host session: silence, a reply that comes too late, and the
// device disappearing. Only the silent link waits for real: it proves the 5000 ms time-out on a
// real port, once.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "hostkit/posixserialport.h"
#include "sim/faults.h"
#include "sim/inprocessport.h"
#include "sim/ptyserver.h"
#include "tests/zorvictl/e2ehost.h"

namespace {

using zorvisim::DomeConfig;
using zorvisim::DomeModel;
using zorvisim::ManualClock;

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

class PtyFaults : public ::testing::Test {
protected:
    void SetUp() override {
        model = std::make_unique<DomeModel>(config, clock);
        server = std::make_unique<zorvisim::PtyServer>(*model);
        std::string error;
        ASSERT_TRUE(server->start(path, error)) << error;
        ASSERT_TRUE(driver.create(new PosixSerialPort(), error)) << error;
        driver.serialParams().setPortName(path.c_str());
    }

    ManualClock clock;
    DomeConfig config;
    std::unique_ptr<DomeModel> model;
    std::unique_ptr<zorvisim::PtyServer> server;
    std::string path;
    PluginDriver driver;
};

TEST_F(PtyFaults, ASilentUnitFailsTheLinkWith206AfterTheFiveSecondTimeOut) {
    model->setSilent(zorvisim::untilCleared);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(driver.dome().establishLink(), 206);
    const double waited = secondsSince(start);
    EXPECT_GE(waited, 4.9);
    EXPECT_LT(waited, 7.0);
    EXPECT_FALSE(driver.dome().isLinked());
    EXPECT_EQ(model->commandCount(), 1u) << "nothing is sent after the unanswered VER";
}

TEST_F(PtyFaults, TheDeviceVanishingMidSessionGives206WithoutAHang) {
    ASSERT_EQ(driver.dome().establishLink(), 0);
    double az = -1.0, el = -1.0;
    ASSERT_EQ(driver.dome().dapiGetAzEl(&az, &el), 0);

    server->vanish();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(driver.dome().dapiGotoAzEl(90.0, 0.0), 206);
    bool complete = true;
    EXPECT_EQ(driver.dome().dapiIsGotoComplete(&complete), 206);
    EXPECT_EQ(driver.dome().dapiOpen(), 206);
    // The host still gets the last position it knew.
    double lastAz = -1.0, lastEl = -1.0;
    EXPECT_EQ(driver.dome().dapiGetAzEl(&lastAz, &lastEl), 0);
    EXPECT_EQ(lastAz, az);
    EXPECT_EQ(driver.dome().terminateLink(), 0);
    EXPECT_LT(secondsSince(start), 2.0) << "a vanished device must fail at once, not wait out time-outs";
}

// A reply held back past its read's time-out reaches the port during the next exchange's
// wait at the earliest; the purge that opens every exchange has to drop it. In-process, so the
// time-out passes without waiting.
TEST(LateReply, IsNotTakenForTheNextCommandsReply) {
    ManualClock clock;
    DomeConfig config;
    config.startAzimuth = 30.0;
    DomeModel model(config, clock);
    PluginDriver driver;
    std::string error;
    auto* port = new zorvisim::InProcessPort(model);
    ASSERT_TRUE(driver.create(port, error)) << error;
    driver.serialParams().setPortName("/dev/zorvi-sim");
    ASSERT_EQ(driver.dome().establishLink(), 0);

    model.setLateSeconds(6.0);
    // The unit acts on the goto, but its "A" comes too late.
    EXPECT_EQ(driver.dome().dapiGotoAzEl(100.0, 0.0), 206);
    EXPECT_GT(port->pendingBytes(), 0u) << "the late reply must be waiting when the next exchange begins";
    model.clearReplyFaults();

    clock.advance(4.0);
    // Taken for the azimuth reply, the stale "A" would read as azimuth 0.
    double az = -1.0, el = -1.0;
    ASSERT_EQ(driver.dome().dapiGetAzEl(&az, &el), 0);
    EXPECT_NEAR(az, model.azimuth(), 0.05);
    EXPECT_NEAR(az, 50.0, 0.05);
    EXPECT_EQ(port->pendingBytes(), 0u);
}

}  // namespace
