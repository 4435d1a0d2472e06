#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "contract/controllercodes.h"
#include "src/logtimestamp.h"
#include "src/wallclock.h"

class SerXInterface;
class LoggerInterface;

// The controller: the one object that speaks the drive unit's line protocol and holds what the
// driver knows about the dome. Every operation runs synchronously on the caller's thread and
// returns a controller result code:
//   0    success (also the answer of an operation skipped while a calibration is running)
//   1    not connected; from the shutter-state read also: the shutter unit is not bonded
//   3    no reply in time, or a reply that does not begin with "A"
//   4    the battery reply holds no readable number
//   206  a completion test failed, or the extended state report held no field
//   other  a nonzero code of the serial service, passed through unchanged
// The controller has no lock of its own: its owner serialises the calls.
class CZorviDome {
public:
    // The controller's own result codes; the two it shares with the host keep the host's numbers,
    // so the driver can hand them on unchanged. Their values are the contract's, where a host
    // finds their words.
    enum Result : int {
        Ok = ControllerCodes::Ok,
        NotConnected = ControllerCodes::NotConnected,
        NoReply = ControllerCodes::NoReply,
        UnreadableBattery = ControllerCodes::UnreadableBattery,
        PortUnavailable = ControllerCodes::PortUnavailable,  // Connect: the serial port would not open
        TestFailed = ControllerCodes::TestFailed,
    };

    // An event-log line is formed in this many bytes, its terminator included, and a longer one
    // is cut: the host is never handed more than 255 characters at once.
    static constexpr int logLineSize = 256;

    explicit CZorviDome(const WallClock& clock = systemWallClock());
    ~CZorviDome();
    CZorviDome(const CZorviDome&) = delete;
    CZorviDome& operator=(const CZorviDome&) = delete;

    // Borrowed services; the owner sets them right after construction.
    void setSerial(SerXInterface* port) { serial = port; }
    void setLogger(LoggerInterface* log) { logger = log; }

    // Command transport
    int domeCommand(const char* command, char* reply, int replyLen);

    // Event log
    void setDebugLog(bool enable);
    void logString(const char* text);

    // Connection and shutter state
    int Connect(const char* portName);
    void Disconnect();
    int getFirmwareVersion(char* text, int size);
    int getModel(char* text, int size);
    int isConnectedToShutter(bool& bonded);
    int connectToShutter();
    int btForce();
    int getShutterState(int& state);
    bool hasShutterUnit() const;
    int getCurrentShutterState();
    int getDomeAz(double& az);
    double getCurrentAz();
    int getDomeEl(double& el);
    double getCurrentEl();

    // Motion commands
    int gotoAzimuth(double azimuth);
    int parkDome();
    int unparkDome();
    int goHome();
    int syncDome(double azimuth, double elevation);
    int openShutter();
    int closeShutter();
    int calibrate();
    int abortCurrentCommand();

    // Extended state report
    int getExtendedState();
    static int parseFields(const char* text, std::vector<std::string>& fields, char delimiter);

    // Completion tests
    int isDomeMoving(bool& moving);
    int isDomeAtHome(bool& atHome);
    int isDomeAtPark(bool& atPark);
    int isGoToComplete(bool& complete);
    static bool checkBoundaries(double target, double current, double tolerance);
    int isOpenComplete(bool& complete);
    int isCloseComplete(bool& complete);
    int isParkComplete(bool& complete);
    int isUnparkComplete(bool& complete);
    int isFindHomeComplete(bool& complete);
    int isCalibratingComplete(bool& complete);

    // Stored positions, encoder and battery
    int getDomeHomeAz(double& azimuth);
    int getDomeParkAz(double& azimuth);
    int setHomeAz(double azimuth);
    int setParkAz(double azimuth);
    int getDomeStepPerRev(int& ticks);
    int getBatteryLevels(double& volts, int& level);
    double getHomeAz();
    double getParkAz();
    int getNbTicksPerRev();

private:
    // Tests look at and arrange the record through this peer.
    friend struct CZorviDomeProbe;

    int readResponse(char* buffer, int len);
    void writeLogLine(const char* format, const char* text);

    // One exchange whose reply is read straight into `buffer` (room for `len` bytes); the
    // extended state report needs a larger buffer than domeCommand's 20 bytes.
    int exchange(const char* command, char* buffer, int len);
    // Sends a command whose reply is an acknowledgement: 0 when it begins with "A", else 3, or
    // the exchange's own nonzero code.
    int sendAccepted(const char* command);
    // Sends a query whose reply is one number and reads it with `read` (wire::readInteger or
    // wire::readDecimal) into `value`; on a failed exchange `value` is left alone and the
    // exchange's code returned.
    template <class Number>
    int queryNumber(const char* command, Number& value, Number (*read)(const char*));
    // Writes a timestamped event-log line when logging is on and a logger is present.
    void logEvent(const char* format);
    // The home and park positions: read one from the unit ("HOME\r", "PARK\r") into `azimuth`
    // and the record `stored`, or send one ("HOME ", "PARK " and the azimuth).
    int readPosition(const char* command, double& azimuth, double& stored);
    int storePosition(const char* word, double azimuth, double& stored);
    // The shutter tests: complete once the shutter reads `wanted` (open or closed).
    int isShutterAt(int wanted, bool& complete);
    // "HOME ?\r" and "PARK ?\r": any nonzero number means there; a failed exchange is 206.
    int askFlag(const char* query, bool& flag);

    LoggerInterface* logger = nullptr;
    bool logEnabled = true;
    bool connected = false;
    bool calibrating = false;
    std::int32_t ticksPerRev = 0;
    double homeAz = 180.0;
    double parkAz = 180.0;
    double currentAz = 0.0;
    double currentEl = 0.0;
    double targetAz = 0.0;
    SerXInterface* serial = nullptr;
    // -1: nothing read yet, so the first poll that reads open or closed counts as a change.
    std::int32_t shutterState = -1;
    std::int32_t previousShutterState = -1;
    bool shutterUnitPresent = false;
    bool shutterOpened = false;
    char logLine[logLineSize] = {};
    // -1: no report applied yet, so no calibration counts as finished before one says so.
    std::int32_t extStatus = -1;
    TimeOfDay lastShutterPoll{};
    char timeString[logstamp::length + 1] = {};
    std::int64_t logTime = 0;

    const WallClock& clock;
};
