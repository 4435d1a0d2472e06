// The settings a user changes, through the plug-in's own settings dialog without a window: stored
// in the settings file, sent to the unit while linked and read back from it by the number rule;
// and the present azimuth made the park azimuth, as Alpaca's SetPark asks.
#include "hostcore/settingsdialog.h"

#include <gtest/gtest.h>

#include <limits>

#include "contract/contractnames.h"
#include "hostcore/positionreader.h"
#include "hostkit/inisettings.h"
#include "tests/hostcore/corehost.h"

namespace {

// A unit at 77 with its home at 15 and its park at 200.
zorvisim::DomeConfig unitAt77() {
    zorvisim::DomeConfig unit;
    unit.homeAzimuth = 15.0;
    unit.parkAzimuth = 200.0;
    unit.startAzimuth = 77.0;
    return unit;
}

// That unit, with the driver's settings dialog run by the core.
class Dialog : public CoreTest {
protected:
    void SetUp() override {
        config = unitAt77();
        start();
        ASSERT_NE(host->settingsDialog(), nullptr) << "the scripted facility is the driver's";
    }
    SettingsDialog& dialog() { return *host->settingsDialog(); }
    double stored(const char* key) {
        return IniSettings(settingsPath).readDouble(ZorviNames::SettingsSection, key, -1.0);
    }
};

TEST_F(Dialog, ShowsTheUnitsAzimuthsWhileLinkedAndBelievesOnlyNumbers) {
    ASSERT_TRUE(link().ok());
    const SettingsDialog::Shown shown = dialog().read();
    ASSERT_TRUE(shown.ok()) << shown.problem;
    EXPECT_TRUE(shown.fromUnit);
    EXPECT_DOUBLE_EQ(shown.settings.homeAzimuth, 15.0);
    EXPECT_DOUBLE_EQ(shown.settings.parkAzimuth, 200.0);

    model->setGarbage(zorvisim::untilCleared);
    const SettingsDialog::Shown noisy = dialog().read();
    EXPECT_FALSE(noisy.ok()) << "noise reads as 0.0 in the driver";
    EXPECT_EQ(noisy.problem.rfind("the unit answered \"", 0), 0u) << noisy.problem;
}

TEST_F(Dialog, AppliedSettingsAreStoredSentAndReadBack) {
    ASSERT_TRUE(link().ok());
    const SettingsDialog::Applied applied = dialog().apply({40.0, 250.0, true});
    EXPECT_TRUE(applied.ok()) << applied.unitProblem;
    EXPECT_DOUBLE_EQ(model->homeAzimuth(), 40.0);
    EXPECT_DOUBLE_EQ(model->parkAzimuth(), 250.0);
    EXPECT_DOUBLE_EQ(stored(ZorviNames::HomeAzimuthKey), 40.0);
    EXPECT_DOUBLE_EQ(stored(ZorviNames::ParkAzimuthKey), 250.0);
    EXPECT_TRUE(host->settings().stored().logEvents);

    // Zero is what the driver reads noise as: only the number rule tells the read-back apart.
    model->setGarbage(zorvisim::untilCleared);
    const SettingsDialog::Applied noisy = dialog().apply({0.0, 0.0, false});
    EXPECT_FALSE(noisy.ok());
    EXPECT_EQ(noisy.unitProblem.rfind("reading them back from the unit, the unit answered", 0), 0u)
        << noisy.unitProblem;
}

TEST_F(Dialog, NoAzimuthIsRefusedBeforeTheDialogRuns) {
    const SettingsDialog::Applied applied = dialog().apply({std::numeric_limits<double>::quiet_NaN(), 10.0, false});
    EXPECT_EQ(applied.refusal, "the azimuth is not a number; an azimuth runs from 0 to 360");
    EXPECT_DOUBLE_EQ(stored(ZorviNames::HomeAzimuthKey), -1.0) << "nothing stored";
}

TEST_F(Dialog, SetParkHereMakesThePresentAzimuthTheParkAzimuth) {
    ASSERT_TRUE(link().ok());
    PositionReader reader(dome(), line(), timer);
    const SettingsDialog::Applied applied = dialog().setParkHere(reader);
    EXPECT_TRUE(applied.ok()) << applied.refusal << applied.unitProblem;
    EXPECT_DOUBLE_EQ(model->parkAzimuth(), 77.0);
    EXPECT_DOUBLE_EQ(model->homeAzimuth(), 15.0) << "the rest stays as shown";
    EXPECT_DOUBLE_EQ(stored(ZorviNames::ParkAzimuthKey), 77.0);

    model->setGarbage(1);
    EXPECT_EQ(dialog().setParkHere(reader).refusal,
              "the present azimuth could not be read: the unit did not answer the azimuth read with a number");
}

}  // namespace
