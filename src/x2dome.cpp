#include "src/x2dome.h"

#include <cstdio>
#include <cstring>

#include "contract/contractnames.h"
#include "contract/zorviversion.h"
#include "host/basiciniutilinterface.h"
#include "host/basicstringinterface.h"
#include "host/hostresultcodes.h"
#include "host/loggerinterface.h"
#include "host/mutexinterface.h"
#include "host/serxinterface.h"
#include "host/sleeperinterface.h"
#include "host/theskyxfacadefordriversinterface.h"
#include "host/tickcountinterface.h"
#include "host/x2guiinterface.h"
#include "host/x2plugin.h"
#include "src/x2modaluiutil.h"

namespace {

using namespace ZorviNames;

constexpr int portNameSize = static_cast<int>(PortNameSize);

// Widget texts are cut to 15 characters, as the dialog's labels expect.
constexpr int widgetTextSize = 16;
// The battery text is never cut: "-2147483648% ( " plus the widest "%3.2f" of a double (309
// integer digits, a sign, the point and two decimals) plus " V )" stays well below this.
constexpr int batteryTextSize = 512;
constexpr int messageSize = 256;

// Holds the host mutex for one operation and releases it on every way out, exceptions included.
class MutexGuard {
public:
    explicit MutexGuard(MutexInterface* mutexIn) : mutex(mutexIn) {
        if (mutex != nullptr) mutex->lock();
    }
    ~MutexGuard() {
        if (mutex == nullptr) return;
        try {
            mutex->unlock();
        } catch (...) {
        }
    }
    MutexGuard(const MutexGuard&) = delete;
    MutexGuard& operator=(const MutexGuard&) = delete;

private:
    MutexInterface* mutex;
};

// The host's services are foreign code: whatever they throw must stop here, because the host
// calls us through a C++ vtable that was never promised to carry an exception.
template <typename Body>
int shielded(int failureCode, Body body) noexcept {
    try {
        return body();
    } catch (...) {
        return failureCode;
    }
}

template <typename Body>
void shieldedVoid(Body body) noexcept {
    try {
        body();
    } catch (...) {
    }
}

void showBatteryLevels(CZorviDome& controller, X2GUIExchangeInterface& exchange) {
    // The controller leaves both untouched when it cannot read the battery.
    double volts = 0.0;
    int level = 0;
    controller.getBatteryLevels(volts, level);
    char text[batteryTextSize] = {};
    std::snprintf(text, sizeof text, "%d%% ( %3.2f V )", level, volts);
    exchange.setPropertyString(BatteryLevelLabel, "text", text);
}

void showTicksPerRev(CZorviDome& controller, X2GUIExchangeInterface& exchange) {
    char text[widgetTextSize] = {};
    std::snprintf(text, sizeof text, "%d", controller.getNbTicksPerRev());
    exchange.setPropertyString(TicksPerRevLabel, "text", text);
}

}  // namespace

X2Dome::X2Dome(const char* /*displayName*/, const int& instanceIndexIn, SerXInterface* serial,
               TheSkyXFacadeForDriversInterface* facade, SleeperInterface* sleeper, BasicIniUtilInterface* ini,
               LoggerInterface* logger, MutexInterface* mutex, TickCountInterface* tickCount)
    : hostSerial(serial), hostFacade(facade), hostSleeper(sleeper), hostIni(ini), hostLogger(logger), hostMutex(mutex),
      hostTickCount(tickCount), instanceIndex(instanceIndexIn) {
    controller.setSerial(hostSerial);
    controller.setLogger(hostLogger);
    if (hostIni != nullptr) {
        const int defaultValue = 0;
        logEvents = hostIni->readInt(SettingsSection, LogEventsKey, defaultValue) != 0;
        controller.setDebugLog(logEvents);
    }
}

X2Dome::~X2Dome() {
    delete hostSerial;
    delete hostFacade;
    delete hostSleeper;
    delete hostIni;
    delete hostLogger;
    delete hostMutex;
    delete hostTickCount;
}

int X2Dome::deviceType() { return DeviceTypeDome; }

int X2Dome::queryAbstraction(const char* name, void** result) {
    *result = nullptr;
    if (std::strcmp(name, LoggerInterfaceName) == 0)
        *result = hostLogger;
    else if (std::strcmp(name, ModalSettingsDialogInterfaceName) == 0)
        *result = static_cast<ModalSettingsDialogInterface*>(this);
    else if (std::strcmp(name, X2GUIEventInterfaceName) == 0)
        *result = static_cast<X2GUIEventInterface*>(this);
    else if (std::strcmp(name, SerialPortParams2InterfaceName) == 0)
        *result = static_cast<SerialPortParams2Interface*>(this);
    return 0;
}

// ---- Link and serial port ----------------------------------------------------------------

int X2Dome::establishLink() {
    return shielded(HostResult::CommandFailed, [this] {
        MutexGuard guard(hostMutex);
        // Until Connect answers we are not linked, also when a service throws half-way.
        linked = false;
        // Without a serial service there is no port to open.
        if (hostSerial == nullptr) return HostResult::PortOpenFailed;
        char port[portNameSize];
        portNameOnToCharPtr(port, portNameSize);
        const int result = controller.Connect(port);
        linked = result == 0;
        shutterControl = true;
        return result;
    });
}

int X2Dome::terminateLink() {
    shieldedVoid([this] {
        MutexGuard guard(hostMutex);
        linked = false;
        controller.Disconnect();
    });
    return HostResult::Ok;
}

bool X2Dome::isLinked() const { return linked; }

void X2Dome::portNameOnToCharPtr(char* buffer, const int& size) const {
    if (buffer == nullptr || size <= 0) return;
    std::snprintf(buffer, static_cast<std::size_t>(size), "%s", DefaultPortName);
    // The store hands the default back itself when it has no entry, so the one buffer serves both.
    if (hostIni != nullptr) hostIni->readString(SettingsSection, PortNameKey, buffer, buffer, size);
}

void X2Dome::portName(BasicStringInterface& name) const {
    shieldedVoid([&] {
        char port[portNameSize];
        try {
            portNameOnToCharPtr(port, portNameSize);
        } catch (...) {
            std::snprintf(port, sizeof port, "%s", DefaultPortName);
        }
        name.assign(port);
    });
}

void X2Dome::setPortName(const char* name) {
    shieldedVoid([&] {
        if (hostIni != nullptr) hostIni->writeString(SettingsSection, PortNameKey, name);
    });
}

unsigned int X2Dome::baudRate() const { return 115200; }
void X2Dome::setBaudRate(unsigned int) {}
bool X2Dome::isBaudRateFixed() const { return true; }
SerXInterface::Parity X2Dome::parity() const { return SerXInterface::ParityNone; }
void X2Dome::setParity(const SerXInterface::Parity&) {}
bool X2Dome::isParityFixed() const { return true; }

// ---- Device and driver information -------------------------------------------------------

void X2Dome::deviceInfoNameShort(BasicStringInterface& text) const {
    shieldedVoid([&] { text.assign("ZorviDome"); });
}

void X2Dome::deviceInfoNameLong(BasicStringInterface& text) const {
    shieldedVoid([&] { text.assign("Zorvi rotation drive unit"); });
}

void X2Dome::deviceInfoDetailedDescription(BasicStringInterface& text) const {
    shieldedVoid([&] { text.assign("Zorvi rotation drive unit for Kestal Dome"); });
}

void X2Dome::deviceInfoFirmwareVersion(BasicStringInterface& text) {
    assignUnitText(text, &CZorviDome::getFirmwareVersion);
}

void X2Dome::deviceInfoModel(BasicStringInterface& text) { assignUnitText(text, &CZorviDome::getModel); }

void X2Dome::assignUnitText(BasicStringInterface& text, int (CZorviDome::*query)(char*, int)) {
    shieldedVoid([&] {
        // Stays as it is when the unit does not answer or a calibration keeps the controller quiet.
        char answer[20] = "N/A";
        if (linked) {
            // Another host thread may be polling a goto: one exchange at a time on the line.
            MutexGuard guard(hostMutex);
            (controller.*query)(answer, sizeof answer);
        }
        answer[sizeof answer - 1] = '\0';
        text.assign(answer);
    });
}

void X2Dome::driverInfoDetailedInfo(BasicStringInterface& text) const {
    shieldedVoid([&] { text.assign("Zorvi rotation drive unit X2 plugin by Tormalek"); });
}

double X2Dome::driverInfoVersion() const { return ZorviVersion::Number; }

// ---- Dome operations ---------------------------------------------------------------------

template <typename Operation>
int X2Dome::runMapped(Operation operation) {
    return shielded(HostResult::CommandFailed, [&] {
        MutexGuard guard(hostMutex);
        if (!linked) return HostResult::NotLinked;
        // The host only distinguishes success from failure; our own codes mean nothing to it.
        return operation() == 0 ? HostResult::Ok : HostResult::CommandFailed;
    });
}

template <typename Operation>
int X2Dome::runUnmapped(Operation operation) {
    return shielded(HostResult::CommandFailed, [&] {
        MutexGuard guard(hostMutex);
        if (!linked) return HostResult::NotLinked;
        operation();
        return HostResult::Ok;
    });
}

int X2Dome::dapiGetAzEl(double* az, double* el) {
    // Both getters answer the last known values when the unit does not, so this never fails.
    return runUnmapped([&] {
        *az = controller.getCurrentAz();
        *el = controller.getCurrentEl();
    });
}

int X2Dome::dapiGotoAzEl(double az, double) {
    return runMapped([&] { return controller.gotoAzimuth(az); });
}

int X2Dome::dapiAbort() {
    // A stop the unit did not acknowledge is still the best we can do; the host cannot do more.
    return runUnmapped([&] { controller.abortCurrentCommand(); });
}

int X2Dome::dapiOpen() {
    return runMapped([&] { return controller.openShutter(); });
}

int X2Dome::dapiClose() {
    return runMapped([&] { return controller.closeShutter(); });
}

int X2Dome::dapiPark() {
    // Never drive to park with the shutter left open: park only once the close was accepted.
    return runMapped([&] {
        const int result = controller.closeShutter();
        if (result != 0) return result;
        return controller.parkDome();
    });
}

int X2Dome::dapiUnpark() {
    return runMapped([&] {
        const int result = controller.openShutter();
        if (result != 0) return result;
        return controller.unparkDome();
    });
}

int X2Dome::dapiFindHome() {
    return runMapped([&] { return controller.goHome(); });
}

int X2Dome::dapiIsGotoComplete(bool* complete) {
    return runMapped([&] { return controller.isGoToComplete(*complete); });
}

int X2Dome::dapiIsOpenComplete(bool* complete) {
    return runMapped([&] { return controller.isOpenComplete(*complete); });
}

int X2Dome::dapiIsCloseComplete(bool* complete) {
    return runMapped([&] { return controller.isCloseComplete(*complete); });
}

int X2Dome::dapiIsParkComplete(bool* complete) {
    return runMapped([&] { return controller.isParkComplete(*complete); });
}

int X2Dome::dapiIsUnparkComplete(bool* complete) {
    return runMapped([&] { return controller.isUnparkComplete(*complete); });
}

int X2Dome::dapiIsFindHomeComplete(bool* complete) {
    return runMapped([&] { return controller.isFindHomeComplete(*complete); });
}

int X2Dome::dapiSync(double az, double el) {
    return runMapped([&] { return controller.syncDome(az, el); });
}

// ---- Settings dialog ---------------------------------------------------------------------

int X2Dome::initModalSettingsDialog() { return HostResult::Ok; }

int X2Dome::execModalSettingsDialog() {
    return shielded(HostResult::CommandFailed, [this] { return runDialog(); });
}

int X2Dome::runDialog() {
    void* sink = nullptr;
    queryAbstraction(X2GUIEventInterfaceName, &sink);
    // Declared first so that it gives the dialog object back last, after the mutex is released.
    X2ModalUIUtil ui(hostFacade, static_cast<X2GUIEventInterface*>(sink));

    // A host may refuse the first request while it is still busy with another dialog.
    ui.X2UI();
    X2GUIInterface* dialog = ui.X2UI();
    if (dialog == nullptr) return HostResult::NoDialog;

    const int type = deviceType();
    const int index = instanceIndex;
    const int loaded = dialog->loadUserInterface(DialogFile, type, index);
    if (loaded != 0) return loaded;

    X2GUIExchangeInterface* exchange = dialog->exchangeInterface();
    if (exchange == nullptr) return HostResult::NoDialog;

    exchange->setChecked(ShutterControlBox, shutterControl ? 1 : 0);
    exchange->setChecked(EventLogBox, logEvents ? 1 : 0);

    // Filling the dialog talks to the unit too, so the lock starts here and not at the modal
    // run: a goto polled from another host thread must not share the line with these reads.
    MutexGuard guard(hostMutex);
    double shownHome = 0.0;
    double shownPark = 0.0;
    fillDialog(*exchange, shownHome, shownPark);

    bool pressedOK = false;
    const int ran = dialog->exec(pressedOK);
    if (ran != 0) return ran;
    if (!pressedOK) return HostResult::Ok;
    return applyDialog(*exchange, shownHome, shownPark);
}

void X2Dome::fillDialog(X2GUIExchangeInterface& exchange, double& shownHome, double& shownPark) {
    if (linked) {
        showTicksPerRev(controller, exchange);
        showBatteryLevels(controller, exchange);
        exchange.setEnabled(CalibrateButton, true);
    } else {
        exchange.setPropertyString(TicksPerRevLabel, "text", "NA");
        exchange.setPropertyString(BatteryLevelLabel, "text", "NA");
        exchange.setEnabled(CalibrateButton, false);
        exchange.setEnabled(BondButton, false);
    }
    shownHome = controller.getHomeAz();
    exchange.setPropertyDouble(HomePositionBox, "value", shownHome);
    shownPark = controller.getParkAz();
    exchange.setPropertyDouble(ParkPositionBox, "value", shownPark);

    batteryPollCount = 0;
    calibrationRunning = false;
}

int X2Dome::applyDialog(X2GUIExchangeInterface& exchange, double shownHome, double shownPark) {
    // A host that leaves a read unanswered gets back what the dialog showed.
    double homeAz = shownHome;
    double parkAz = shownPark;
    exchange.propertyDouble(HomePositionBox, "value", homeAz);
    exchange.propertyDouble(ParkPositionBox, "value", parkAz);
    logEvents = exchange.isChecked(EventLogBox) != 0;
    controller.setDebugLog(logEvents);
    if (linked) {
        controller.setHomeAz(homeAz);
        controller.setParkAz(parkAz);
    }

    if (hostIni == nullptr) return HostResult::Ok;
    // Every value is stored even when an earlier write failed; the host learns of any failure.
    const int logFlag = logEvents ? 1 : 0;
    int result = hostIni->writeInt(SettingsSection, LogEventsKey, logFlag);
    result |= hostIni->writeDouble(SettingsSection, HomeAzimuthKey, homeAz);
    result |= hostIni->writeDouble(SettingsSection, ParkAzimuthKey, parkAz);
    return result;
}

// ---- Dialog events -----------------------------------------------------------------------

void X2Dome::uiEvent(X2GUIExchangeInterface* exchange, const char* event) {
    shieldedVoid([&] {
        // An event without a name is none; the timer and the calibration work through the
        // dialog's widgets, so without an exchange they have nothing to work on either.
        if (event == nullptr) return;
        if (std::strcmp(event, CancelClicked) == 0) {
            // Cancel stops the unit whatever the dialog was doing, link or no link.
            controller.abortCurrentCommand();
        } else if (std::strcmp(event, TimerEvent) == 0) {
            if (linked && exchange != nullptr) onTimer(*exchange);
        } else if (std::strcmp(event, CalibrateClicked) == 0) {
            if (linked && exchange != nullptr) onCalibrate(*exchange);
        } else if (std::strcmp(event, BondClicked) == 0) {
            if (linked) controller.btForce();
        }
    });
}

void X2Dome::onCalibrate(X2GUIExchangeInterface& exchange) {
    // Nobody may close the dialog or start another calibration until this one is over.
    exchange.setEnabled(CalibrateButton, false);
    exchange.setEnabled(OkButton, false);
    controller.calibrate();
    // Followed even when the unit refused: the next tick's status read ends it either way.
    calibrationRunning = true;
}

void X2Dome::onTimer(X2GUIExchangeInterface& exchange) {
    if (calibrationRunning) {
        bool complete = false;
        const int result = controller.isCalibratingComplete(complete);
        if (result != 0) {
            exchange.setEnabled(CalibrateButton, true);
            exchange.setEnabled(OkButton, true);
            char message[messageSize] = {};
            std::snprintf(message, sizeof message, "Error calibrating dome : Error %d", result);
            exchange.messageBox("zorviDome Calibrate", message);
            calibrationRunning = false;
            return;
        }
        // The unit is busy turning; the battery can wait for a quieter tick.
        if (!complete) return;
        exchange.setEnabled(CalibrateButton, true);
        exchange.setEnabled(OkButton, true);
        showTicksPerRev(controller, exchange);
        calibrationRunning = false;
    }
    if ((batteryPollCount & 3) == 0) showBatteryLevels(controller, exchange);
    // Wraps instead of overflowing, however long the dialog stays open.
    batteryPollCount = static_cast<std::int32_t>(static_cast<std::uint32_t>(batteryPollCount) + 1u);
}
