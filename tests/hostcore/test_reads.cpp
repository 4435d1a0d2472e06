// Reads outside motions by the number rule: a position that counts only when the unit answered
// "ANGLE" with a number, the last good one kept with its age; a firmware version only when "VER"
// was answered with one; the shutter as the plug-in's own tests tell it.
#include "hostcore/positionreader.h"

#include <gtest/gtest.h>

#include <cmath>

#include "hostcore/deviceinfo.h"
#include "hostcore/shutterprobe.h"
#include "tests/hostcore/corehost.h"

namespace {

class Reads : public CoreTest {
protected:
    void SetUp() override {
        config.startAzimuth = 42.0;
        startLinked();
    }
};

TEST_F(Reads, LineNoiseIsNoPositionAndTheLastGoodOneIsKeptWithItsAge) {
    PositionReader reader(dome(), line(), timer);
    EXPECT_TRUE(std::isinf(reader.lastGoodAge()));
    const PositionRead good = reader.read();
    ASSERT_TRUE(good.ok());
    EXPECT_NEAR(good.position.azimuth, 42.0, 0.05);

    timer.advance(3.0);
    model->setGarbage(1);
    const PositionRead noise = reader.read();
    EXPECT_FALSE(noise.ok());
    EXPECT_DOUBLE_EQ(noise.position.azimuth, 0.0) << "the driver reads line noise as 0.0";
    EXPECT_EQ(noise.problem, "the unit did not answer the azimuth read with a number");
    EXPECT_EQ(noise.finding.kind, LineFinding::Kind::NoNumber);
    ASSERT_TRUE(reader.lastGood());
    EXPECT_NEAR(reader.lastGood()->azimuth, 42.0, 0.05);
    EXPECT_DOUBLE_EQ(reader.lastGoodAge(), 3.0);

    model->setSilent(1);
    const PositionRead silent = reader.read();
    EXPECT_FALSE(silent.ok());
    EXPECT_EQ(silent.finding.kind, LineFinding::Kind::Silent);
}

TEST_F(Reads, AnUnlinkedReadNamesTheHostCode) {
    dome().terminateLink();
    PositionReader reader(dome(), line(), timer);
    const PositionRead read = reader.read();
    EXPECT_EQ(read.hostCode, 215);
    EXPECT_EQ(read.problem, "host code 215: not linked");
}

TEST_F(Reads, AFirmwareVersionCountsOnlyWhenTheUnitGaveANumber) {
    const DeviceInfo sound = readDeviceInfo(dome(), line(), "X2Dome ZorviDome");
    ASSERT_TRUE(sound.firmwareVersion);
    EXPECT_EQ(*sound.firmwareVersion, config.firmwareVersion);
    EXPECT_EQ(sound.model, config.model);

    model->setGarbage(1);  // the version query, the first the unit hears
    const DeviceInfo noisy = readDeviceInfo(dome(), line(), "X2Dome ZorviDome");
    EXPECT_FALSE(noisy.firmwareVersion) << "the driver shows noise as version 0.00";
    EXPECT_EQ(noisy.firmwareProblem.rfind("the unit answered \"VER\" with ", 0), 0u) << noisy.firmwareProblem;
}

TEST_F(Reads, TheShutterIsAsThePluginsOwnTestsSayIt) {
    EXPECT_EQ(askShutter(dome(), line()), ShutterView::Closed);
    model->setGarbage(2);  // the close test's bond and shutter queries
    EXPECT_EQ(askShutter(dome(), line()), ShutterView::Unknown) << "noise reads as open in the driver";
}

}  // namespace
