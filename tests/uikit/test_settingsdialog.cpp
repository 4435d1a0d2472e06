// The settings dialog end to end: the plug-in loaded by name the way a host loads it, its dialog
// file shown by the Qt facility, and the user's choices landing in the settings store.

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <QCheckBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>

#include <map>
#include <memory>
#include <string>

#include "contract/contractnames.h"
#include "host/basiciniutilinterface.h"
#include "host/driverrootinterface.h"
#include "host/modalsettingsdialoginterface.h"
#include "host/x2plugin.h"
#include "tests/support/fakelogger.h"
#include "tests/support/fakeserial.h"
#include "tests/support/settingsentry.h"
#include "uikit/qtdialog.h"

namespace {

// What the settings store holds; it outlives the store object, which the driver deletes.
struct StoredSettings {
    // The three maps are separate and keyed by "section/key", so a value written as an int is not
    // found among the doubles.
    std::map<std::string, int> ints;
    std::map<std::string, double> doubles;
    std::map<std::string, std::string> texts;
};

class MemoryIni : public BasicIniUtilInterface {
public:
    // Shares the settings with the fixture, which can then look at them whatever happens to this
    // object.
    explicit MemoryIni(std::shared_ptr<StoredSettings> stored) : settings(std::move(stored)) {}

    int readInt(const char* section, const char* key, const int& defaultValue) override {
        const auto found = settings->ints.find(address(section, key));
        // A key that was never written gives the caller's default and is not added to the map.
        return found == settings->ints.end() ? defaultValue : found->second;
    }
    int writeInt(const char* section, const char* key, const int& value) override {
        settings->ints[address(section, key)] = value;
        return 0;
    }
    int writeDouble(const char* section, const char* key, const double& value) override {
        settings->doubles[address(section, key)] = value;
        return 0;
    }
    void readString(const char* section, const char* key, const char* defaultText, char* destination,
                    int size) override {
        // Without room for even the terminator nothing may be written, and size - 1 below would be
        // negative.
        if (size <= 0) {
            return;
        }
        const auto found = settings->texts.find(address(section, key));
        const std::string text = found == settings->texts.end() ? std::string(defaultText) : found->second;
        // Leaves one byte for the terminator: "COM12" read into a buffer of 4 copies min(5, 3) = 3
        // characters and gives "COM".
        const std::size_t length = std::min<std::size_t>(text.size(), static_cast<std::size_t>(size - 1));
        text.copy(destination, length);
        // std::string::copy does not add a terminator.
        destination[length] = '\0';
    }
    int writeString(const char* section, const char* key, const char* text) override {
        settings->texts[address(section, key)] = text;
        return 0;
    }

private:
    // Must build the same form as settingsEntry, which the tests use to look entries up.
    static std::string address(const char* section, const char* key) { return std::string(section) + "/" + key; }
    std::shared_ptr<StoredSettings> settings;
};

// "/a/b.so" gives "/a". A path without a slash comes back whole, because find_last_of then returns
// npos.
std::string directoryOf(const std::string& path) { return path.substr(0, path.find_last_of('/')); }

class SettingsDialog : public ::testing::Test {
protected:
    void SetUp() override {
        // RTLD_NOW resolves the plug-in's undefined functions here, so a missing one fails the
        // load instead of a later call. RTLD_LOCAL keeps its symbols from serving libraries loaded
        // afterwards.
        library = dlopen(ZORVI_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << dlerror();
        auto factory = reinterpret_cast<PlugInFactoryFunction>(dlsym(library, PlugInFactorySymbol));
        ASSERT_NE(factory, nullptr) << dlerror();

        // The driver owns every service it is given; these raw pointers stay valid until it is deleted.
        serial = new FakeSerial;
        // The dialog file is looked for in the folder the plug-in was loaded from.
        facade = new QtDialogFacade(directoryOf(ZORVI_PLUGIN_PATH));
        // A period of one minute keeps timer events out of these short tests.
        facade->setTimerInterval(60000);
        void* created = nullptr;
        const int instance = 0;
        ASSERT_EQ(factory("ZorviDome", instance, serial, facade, nullptr, new MemoryIni(stored), new FakeLogger,
                          nullptr, nullptr, &created),
                  0);
        driver = static_cast<DriverRootInterface*>(created);
        ASSERT_NE(driver, nullptr);
        void* facet = nullptr;
        // `facet` starts as null, so a driver that leaves it unset is caught by the assertion
        // below. It comes back untyped, and the cast must name the very interface that was asked
        // for.
        driver->queryAbstraction(ModalSettingsDialogInterfaceName, &facet);
        settings = static_cast<ModalSettingsDialogInterface*>(facet);
        ASSERT_NE(settings, nullptr);
    }

    void TearDown() override {
        // The driver's destructor is code inside the library, so the driver must go before
        // dlclose. TearDown also runs after a failed SetUp, when `driver` may be null, and
        // deleting null does nothing.
        delete driver;
        if (library) {
            dlclose(library);
        }
    }

    // What the dialog showed when it opened.
    struct Shown {
        QString ticksPerRev;
        QString battery;
        // The starting values differ from what the test expects, so a hook that never ran fails
        // the checks: -1 is no azimuth, and both buttons count as enabled.
        double home = -1.0;
        double park = -1.0;
        bool calibrateEnabled = true;
        bool bondEnabled = true;
    };

    // Copies the values out, because the widgets are gone once the dialog object has been given
    // back.
    static Shown look(QDialog& dialog) {
        Shown shown;
        shown.ticksPerRev = dialog.findChild<QLabel*>(ZorviNames::TicksPerRevLabel)->text();
        shown.battery = dialog.findChild<QLabel*>(ZorviNames::BatteryLevelLabel)->text();
        shown.home = dialog.findChild<QDoubleSpinBox*>(ZorviNames::HomePositionBox)->value();
        shown.park = dialog.findChild<QDoubleSpinBox*>(ZorviNames::ParkPositionBox)->value();
        shown.calibrateEnabled = dialog.findChild<QPushButton*>(ZorviNames::CalibrateButton)->isEnabled();
        shown.bondEnabled = dialog.findChild<QPushButton*>(ZorviNames::BondButton)->isEnabled();
        return shown;
    }

    void* library = nullptr;
    std::shared_ptr<StoredSettings> stored = std::make_shared<StoredSettings>();
    FakeSerial* serial = nullptr;
    QtDialogFacade* facade = nullptr;
    DriverRootInterface* driver = nullptr;
    ModalSettingsDialogInterface* settings = nullptr;
};

TEST_F(SettingsDialog, OkStoresTheUsersChoicesWhileUnlinked) {
    Shown shown;
    facade->setAutomation([&shown](QDialog& dialog) {
        // Looked at before the edits below, so it holds what the driver put there.
        shown = look(dialog);
        dialog.findChild<QDoubleSpinBox*>(ZorviNames::HomePositionBox)->setValue(123.4);
        dialog.findChild<QDoubleSpinBox*>(ZorviNames::ParkPositionBox)->setValue(45.6);
        dialog.findChild<QCheckBox*>(ZorviNames::EventLogBox)->setChecked(true);
        dialog.findChild<QPushButton*>(ZorviNames::OkButton)->click();
    });

    EXPECT_EQ(settings->execModalSettingsDialog(), 0);

    EXPECT_EQ(shown.ticksPerRev, QStringLiteral("NA"));
    EXPECT_EQ(shown.battery, QStringLiteral("NA"));
    // Nothing is stored at the start, and both fields then open at 180.
    EXPECT_DOUBLE_EQ(shown.home, 180.0);
    EXPECT_DOUBLE_EQ(shown.park, 180.0);
    EXPECT_FALSE(shown.calibrateEnabled);
    EXPECT_FALSE(shown.bondEnabled);

    // operator[] creates a missing entry as 0, so a setting that was not stored fails the
    // comparison.
    EXPECT_EQ(stored->ints[settingsEntry(ZorviNames::LogEventsKey)], 1);
    EXPECT_DOUBLE_EQ(stored->doubles[settingsEntry(ZorviNames::HomeAzimuthKey)], 123.4);
    EXPECT_DOUBLE_EQ(stored->doubles[settingsEntry(ZorviNames::ParkAzimuthKey)], 45.6);
    EXPECT_EQ(facade->outstandingDialogs(), 0) << "the dialog object was not given back";
    EXPECT_TRUE(serial->calls().empty()) << "an unlinked dialog talked to the unit";
}

TEST_F(SettingsDialog, CancelStoresNothing) {
    facade->setAutomation([](QDialog& dialog) {
        // Changes a field first, so that there is something for Cancel to discard.
        dialog.findChild<QDoubleSpinBox*>(ZorviNames::HomePositionBox)->setValue(10.0);
        dialog.findChild<QPushButton*>(ZorviNames::CancelButton)->click();
    });

    // Cancelling is a normal end and returns 0 as OK does; the difference shows only in the store.
    EXPECT_EQ(settings->execModalSettingsDialog(), 0);

    EXPECT_TRUE(stored->ints.empty());
    EXPECT_TRUE(stored->doubles.empty());
    EXPECT_EQ(facade->outstandingDialogs(), 0);
    EXPECT_TRUE(serial->calls().empty());
}

}  // namespace
