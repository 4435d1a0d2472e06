// Device and driver information.

#include <gtest/gtest.h>

#include "contract/contractnames.h"
#include "tests/src/plugin/pluginhost.h"

namespace {

// Checks the driver's descriptive answers, which arrive through a StringResult. The four texts and
// the version compared in this helper are constant, so a test repeats it before, during and after
// a link. Firmware and model differ: each call sends VER or KESTAL to the unit under the mutex,
// and the text becomes N/A when the driver is unlinked, the unit does not answer or a calibration
// is running.
void expectFixedTexts(DomeDriverInterface& dome) {
    StringResult text;
    dome.deviceInfoNameShort(text);
    EXPECT_EQ(text.text, "ZorviDome");
    dome.deviceInfoNameLong(text);
    EXPECT_EQ(text.text, "Zorvi rotation drive unit");
    dome.deviceInfoDetailedDescription(text);
    EXPECT_EQ(text.text, "Zorvi rotation drive unit for Kestal Dome");
    dome.driverInfoDetailedInfo(text);
    EXPECT_EQ(text.text, "Zorvi rotation drive unit X2 plugin by Tormalek");
    EXPECT_DOUBLE_EQ(dome.driverInfoVersion(), 1.31);
}

TEST(Info, FixedAnswersAreTheSameInEveryStateAndNeverReachTheUnit) {
    Host host;
    expectFixedTexts(*host.dome);
    host.link();
    expectFixedTexts(*host.dome);
    host.dome->terminateLink();
    expectFixedTexts(*host.dome);
    EXPECT_EQ(host.serial->writes().size(), 0u);
    EXPECT_EQ(host.journal->locks, 1);  // the unlink's own
}

TEST(Info, FirmwareAndModelAreNotAvailableWhileUnlinked) {
    Host host;
    StringResult firmware, model;
    host.dome->deviceInfoFirmwareVersion(firmware);
    host.dome->deviceInfoModel(model);
    EXPECT_EQ(firmware.text, "N/A");
    EXPECT_EQ(model.text, "N/A");

    host.link();
    host.dome->terminateLink();
    // The unlink itself purges and closes the port, so without this the check for an empty call
    // record would fail.
    host.serial->clearCalls();
    host.dome->deviceInfoFirmwareVersion(firmware);
    host.dome->deviceInfoModel(model);
    EXPECT_EQ(firmware.text, "N/A");
    EXPECT_EQ(model.text, "N/A");
    EXPECT_TRUE(host.serial->calls().empty());
}

TEST(Info, FirmwareAndModelAskTheUnitOnEveryCallUnderTheMutex) {
    Host host;
    host.link();
    // Two different version replies show that nothing is cached: the second call must give 1.75,
    // not 1.50 again. The version gets two decimals (1.5 becomes 1.50), while the model is passed
    // on without its carriage return.
    host.script({"1.5\r", "1.75\r", "Kestal Mk II\r"});
    StringResult text;
    host.dome->deviceInfoFirmwareVersion(text);
    EXPECT_EQ(text.text, "1.50");
    host.dome->deviceInfoFirmwareVersion(text);
    EXPECT_EQ(text.text, "1.75");
    host.dome->deviceInfoModel(text);
    EXPECT_EQ(text.text, "Kestal Mk II");
    EXPECT_EQ(host.serial->writes(), (std::vector<std::string>{"VER\r", "VER\r", "KESTAL\r"}));
    EXPECT_TRUE(host.mutexBalanced(3));
    EXPECT_TRUE(host.journal->writesOutsideMutex.empty());
}

TEST(Info, AnUnansweredQueryHandsOverNotAvailable) {
    Host host;
    host.link();
    host.script({"", ""});
    StringResult firmware, model;
    host.dome->deviceInfoFirmwareVersion(firmware);
    host.dome->deviceInfoModel(model);
    EXPECT_EQ(firmware.text, "N/A");
    EXPECT_EQ(model.text, "N/A");
    EXPECT_TRUE(host.mutexBalanced(2));
}

TEST(Info, DuringACalibrationTheUnitIsNotAskedAndTheTextIsNotAvailable) {
    Host host;
    host.linkAndStartCalibration();
    // Drops what starting the calibration sent, so the empty write list speaks for the two queries
    // alone.
    host.serial->clearCalls();
    StringResult firmware, model;
    host.dome->deviceInfoFirmwareVersion(firmware);
    host.dome->deviceInfoModel(model);
    EXPECT_EQ(firmware.text, "N/A");
    EXPECT_EQ(model.text, "N/A");
    EXPECT_TRUE(host.serial->writes().empty());
}

}  // namespace
