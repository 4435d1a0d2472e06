#pragma once

#include <atomic>
#include <cstdint>

#include "host/domedriverinterface.h"
#include "host/modalsettingsdialoginterface.h"
#include "host/serialportparams2interface.h"
#include "host/x2guieventinterface.h"
// The services the factory hands over, which the driver takes.
#include "host/x2plugin.h"
#include "src/zorvidome.h"

class X2GUIExchangeInterface;

// The driver object the host holds. It owns the host's services, serialises the host's calls
// with the host mutex, turns controller results into host result codes and runs the settings
// dialog. The host reaches it only through the interfaces below (whose vtable order it relies
// on), so nothing of it is exported and no exception leaves any of its operations.
//
// Host result codes: 0 success; 200 the serial port cannot be opened; 206 a controller
// operation failed (or a host service failed underneath us); 211 no dialog object or no
// exchange object; 215 not linked.
class X2Dome : public DomeDriverInterface,
               public SerialPortParams2Interface,
               public ModalSettingsDialogInterface,
               public X2GUIEventInterface {
public:
    // Takes ownership of the seven services; any of them may be null. Sends nothing.
    X2Dome(const char* displayName, const int& instanceIndex, SerXInterface* serial,
           TheSkyXFacadeForDriversInterface* facade, SleeperInterface* sleeper, BasicIniUtilInterface* ini,
           LoggerInterface* logger, MutexInterface* mutex, TickCountInterface* tickCount);
    // Deletes the services; a link that is still up is left alone (nothing sent, no close).
    ~X2Dome() override;
    X2Dome(const X2Dome&) = delete;
    X2Dome& operator=(const X2Dome&) = delete;

    // DriverRootInterface
    int deviceType() override;
    int queryAbstraction(const char* name, void** result) override;

    // LinkInterface
    // The controller's connect result: 0, 200 or 206; 200 also without a serial service.
    int establishLink() override;
    // Always 0.
    int terminateLink() override;
    bool isLinked() const override;

    // HardwareInfoInterface
    void deviceInfoNameShort(BasicStringInterface& text) const override;
    void deviceInfoNameLong(BasicStringInterface& text) const override;
    void deviceInfoDetailedDescription(BasicStringInterface& text) const override;
    // Asks the unit while linked; "N/A" when unlinked or when the unit gave no answer.
    void deviceInfoFirmwareVersion(BasicStringInterface& text) override;
    void deviceInfoModel(BasicStringInterface& text) override;

    // DriverInfoInterface
    void driverInfoDetailedInfo(BasicStringInterface& text) const override;
    double driverInfoVersion() const override;

    // Dome operations: 215 unlinked, else 0 or 206 (dapiAbort and dapiGetAzEl: 0 whenever linked).
    int dapiGetAzEl(double* az, double* el) override;
    int dapiGotoAzEl(double az, double el) override;
    int dapiAbort() override;
    int dapiOpen() override;
    int dapiClose() override;
    int dapiPark() override;
    int dapiUnpark() override;
    int dapiFindHome() override;
    int dapiIsGotoComplete(bool* complete) override;
    int dapiIsOpenComplete(bool* complete) override;
    int dapiIsCloseComplete(bool* complete) override;
    int dapiIsParkComplete(bool* complete) override;
    int dapiIsUnparkComplete(bool* complete) override;
    int dapiIsFindHomeComplete(bool* complete) override;
    int dapiSync(double az, double el) override;

    // ModalSettingsDialogInterface
    int initModalSettingsDialog() override;
    // 0 (closed without OK, or OK and everything stored); 211; the host's own load or run code;
    // after OK the OR of the three settings-store write results.
    int execModalSettingsDialog() override;

    // SerialPortParams2Interface: the line is fixed at 115200 baud, 8N1, no flow control.
    void portName(BasicStringInterface& name) const override;
    void setPortName(const char* name) override;
    unsigned int baudRate() const override;
    void setBaudRate(unsigned int rate) override;
    bool isBaudRateFixed() const override;
    SerXInterface::Parity parity() const override;
    void setParity(const SerXInterface::Parity& parity) override;
    bool isParityFixed() const override;

    // X2GUIEventInterface. A null event, and a timer tick or a calibrate click without an
    // exchange, are ignored.
    void uiEvent(X2GUIExchangeInterface* exchange, const char* event) override;

    // The stored port name (or the default), cut to size - 1 characters and terminated.
    void portNameOnToCharPtr(char* buffer, const int& size) const;

private:
    // The dapi frame: mutex, link test, then `operation`, whose controller code is mapped.
    template <typename Operation>
    int runMapped(Operation operation);
    template <typename Operation>
    int runUnmapped(Operation operation);
    int runDialog();
    // Before the modal run: the widgets as the link and the unit have them, and the home and
    // park azimuths shown. After OK: the values taken over, sent to the unit and stored.
    void fillDialog(X2GUIExchangeInterface& exchange, double& shownHome, double& shownPark);
    int applyDialog(X2GUIExchangeInterface& exchange, double shownHome, double shownPark);
    void onTimer(X2GUIExchangeInterface& exchange);
    void onCalibrate(X2GUIExchangeInterface& exchange);
    // Hands the host a text the unit answers (firmware version, model), or "N/A".
    void assignUnitText(BasicStringInterface& text, int (CZorviDome::*query)(char*, int));

    SerXInterface* hostSerial;
    TheSkyXFacadeForDriversInterface* hostFacade;
    SleeperInterface* hostSleeper;
    BasicIniUtilInterface* hostIni;
    LoggerInterface* hostLogger;
    MutexInterface* hostMutex;
    TickCountInterface* hostTickCount;
    std::int32_t instanceIndex;
    // Written under the host mutex; read without it by isLinked and by the device-information
    // operations, which a host calls from any thread without taking its mutex first.
    std::atomic<bool> linked{false};
    CZorviDome controller;
    // No link has shown a shutter yet, so the dialog shows shutter control off until one does.
    bool shutterControl = false;
    bool calibrationRunning = false;
    std::int32_t batteryPollCount = 0;
    // Matches the stored default when there is no settings store to read it from.
    bool logEvents = false;
};
