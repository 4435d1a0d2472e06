#include "src/zorvidome.h"

#include <cmath>
#include <cstring>
#include <new>

#include "host/loggerinterface.h"
#include "host/serxinterface.h"
#include "src/logtimestamp.h"
#include "src/wirenumber.h"

namespace {

// Every reply but the extended state report goes through a buffer of this size: 19 characters
// and the terminator. The drive unit's short replies (a number, an acknowledgement, a model
// name) never need more.
constexpr int replySize = 20;

// The extended state report is the one reply that needs more room: 13 or more TAB-separated
// fields, each a number such as an azimuth "359.9", a status, a shutter code or a voltage, so a
// realistic report stays well under 128 characters. 256 leaves room for units that append more
// fields, and still bounds a runaway line; anything beyond is purged like any other tail.
constexpr int reportSize = 256;

// A formatted command is built in the same 20 bytes: at most 19 characters go out, which every
// azimuth the host sends fits with room to spare. A value too long to fit loses its CR, and the
// unit then sees no complete command.
constexpr int commandSize = 20;

constexpr unsigned long byteTimeoutMs = 5000;
constexpr unsigned long baudRate = 115200;

// Shutter state codes of the unit.
constexpr int shutterOpen = 0;
constexpr int shutterClosed = 1;
constexpr int shutterOpening = 2;
constexpr int shutterClosing = 3;
constexpr int noShutterUnit = 6;

// Fields of the extended state report that we read, and how many must be there for it to count.
constexpr std::size_t reportAzimuthField = 0;
constexpr std::size_t reportStatusField = 1;
constexpr std::size_t reportShutterField = 5;
constexpr std::size_t reportMinimumFields = 13;

bool accepted(const char* reply) { return reply[0] == 'A'; }

bool shutterMoving(int state) { return state == shutterOpening || state == shutterClosing; }

// Copies exactly `size` bytes: the text, then zeros. Like strncpy, no terminator when the text
// fills the room; callers hand over at least 20 bytes.
void copyPadded(char* destination, int size, const char* text) {
    bool ended = false;
    for (int i = 0; i < size; ++i) {
        char c = ended ? '\0' : text[i];
        if (c == '\0') ended = true;
        destination[i] = c;
    }
}

}  // namespace

CZorviDome::CZorviDome(const WallClock& wallClock) : clock(wallClock) {
    // The first periodic shutter read comes more than 3 seconds after construction.
    lastShutterPoll = clock.now();
}

// The serial service and the logger are borrowed: their owner closes and releases them.
CZorviDome::~CZorviDome() = default;

// ---------------------------------------------------------------------------------------------
// Command transport

int CZorviDome::exchange(const char* command, char* buffer, int len) {
    // Whatever is left of an earlier reply (a late answer, the tail of an over-long one) must not
    // be taken for the answer to this command.
    serial->purge();
    const unsigned long length = std::strlen(command);
    unsigned long written = 0;
    const int writeResult = serial->write(command, length, written);
    serial->flush();
    if (writeResult != 0) return writeResult;
    return readResponse(buffer, len);
}

int CZorviDome::domeCommand(const char* command, char* reply, int replyLen) {
    char response[replySize];
    const int result = exchange(command, response, replySize);
    if (result != 0) return result;
    if (reply != nullptr) copyPadded(reply, replyLen, response);
    return 0;
}

int CZorviDome::readResponse(char* buffer, int len) {
    std::memset(buffer, 0, static_cast<std::size_t>(len));
    const unsigned long one = 1;
    for (int i = 0; i < len; ++i) {
        unsigned long got = 0;
        const int result = serial->read(buffer + i, one, got, byteTimeoutMs);
        if (result != 0) return result;
        if (got != 1) return NoReply;
        if (buffer[i] == '\r') {
            buffer[i] = '\0';
            return 0;
        }
        if (i + 1 == len) {
            // The buffer is full: this last character is dropped for the terminator, and the rest
            // of the line stays in the port until the next purge.
            buffer[len - 1] = '\0';
            return 0;
        }
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Event log

void CZorviDome::writeLogLine(const char* format, const char* text) {
    logTime = clock.now().seconds;
    logstamp::formatLocalTimestamp(logTime, timeString);

    // Our formats are fixed texts whose only placeholders are "%s": the first takes the timestamp,
    // a second the free text. The free text is copied as data, so a '%' in it is just a '%'.
    char line[logLineSize];
    const std::size_t room = sizeof line - 1;
    std::size_t len = 0;
    int placeholders = 0;
    for (const char* p = format; *p != '\0' && len < room;) {
        if (p[0] == '%' && p[1] == 's') {
            const char* insert = placeholders == 0 ? timeString : (text != nullptr ? text : "");
            ++placeholders;
            for (; *insert != '\0' && len < room; ++insert) line[len++] = *insert;
            p += 2;
        } else {
            line[len++] = *p++;
        }
    }
    line[len] = '\0';
    logger->writeLine(line);
}

void CZorviDome::logEvent(const char* format) {
    if (logEnabled && logger != nullptr) writeLogLine(format, nullptr);
}

void CZorviDome::setDebugLog(bool enable) {
    logEnabled = enable;
    if (logger == nullptr) return;
    // Written on every call, so the log shows when it was switched off as well.
    writeLogLine(enable ? "[%s] Roviduv event logging enabled" : "[%s] Roviduv event logging disabled", nullptr);
}

void CZorviDome::logString(const char* text) {
    if (!logEnabled || logger == nullptr) return;
    writeLogLine("[%s] %s", text);
}

// ---------------------------------------------------------------------------------------------
// Connection and shutter state

int CZorviDome::Connect(const char* portName) {
    const unsigned long baud = baudRate;
    const SerXInterface::Parity parity = SerXInterface::ParityNone;
    if (serial->open(portName, baud, parity, "-DTR_CONTROL 1") != 0) {
        connected = false;
        return PortUnavailable;
    }
    connected = true;

    // Any answer to "VER" proves a unit is there; only silence or a port error fails the link.
    char version[replySize];
    if (getFirmwareVersion(version, replySize) != 0) {
        connected = false;
        serial->close();
        return TestFailed;
    }

    domeCommand("BBOND 1\r", nullptr, replySize);

    // A silent or unbonded shutter unit does not stop the link; the dome itself still works.
    int state = 0;
    getShutterState(state);
    shutterUnitPresent = true;

    getDomeAz(currentAz);
    getDomeAz(targetAz);
    return 0;
}

void CZorviDome::Disconnect() {
    if (connected) {
        serial->purge();
        serial->close();
    }
    connected = false;
}

int CZorviDome::getFirmwareVersion(char* text, int size) {
    if (!connected) return NotConnected;
    if (calibrating) return 0;
    double version = 0.0;
    const int result = queryNumber("VER\r", version, wire::readDecimal);
    if (result != 0) return result;
    if (size > 0) wire::formatFixed(text, static_cast<std::size_t>(size), version, 2);
    return 0;
}

int CZorviDome::getModel(char* text, int size) {
    if (!connected) return NotConnected;
    if (calibrating) return 0;
    char reply[replySize];
    const int result = domeCommand("KESTAL\r", reply, replySize);
    if (result != 0) return result;
    copyPadded(text, size, reply);
    return 0;
}

int CZorviDome::isConnectedToShutter(bool& bonded) {
    if (!connected) return NotConnected;
    bonded = false;
    int code = 0;
    const int result = queryNumber("BBOND\r", code, wire::readInteger);
    if (result != 0) return result;
    bonded = code != 0;
    return 0;
}

int CZorviDome::connectToShutter() {
    if (!connected) return NotConnected;
    return domeCommand("BBOND 1\r", nullptr, replySize);
}

int CZorviDome::btForce() {
    if (!connected) return NotConnected;
    return domeCommand("BTFORCE\r", nullptr, replySize);
}

int CZorviDome::getShutterState(int& state) {
    if (!connected) return NotConnected;
    if (calibrating) return 0;
    bool bonded = false;
    int result = isConnectedToShutter(bonded);
    if (result != 0) return result;
    // The rotation unit only relays to a bonded shutter unit; asking otherwise is pointless.
    if (!bonded) return NotConnected;
    int value = 0;
    result = queryNumber("SHUTTER\r", value, wire::readInteger);
    if (result != 0) return result;
    state = value;
    shutterUnitPresent = true;
    // A shutter in motion tells nothing new about whether it is open.
    if (!shutterMoving(value)) shutterOpened = value == shutterOpen;
    return 0;
}

bool CZorviDome::hasShutterUnit() const { return shutterUnitPresent; }

int CZorviDome::getCurrentShutterState() {
    if (connected) getShutterState(shutterState);
    return shutterState;
}

int CZorviDome::getDomeAz(double& az) {
    if (!connected) return NotConnected;
    if (calibrating) return 0;
    double value = 0.0;
    int result = queryNumber("ANGLE\r", value, wire::readDecimal);
    if (result != 0) return result;
    az = value;
    currentAz = value;

    // The host asks for the azimuth many times a second; the shutter rides along at most once
    // every 3 seconds. The interval is taken in single precision; a clock set back gives a
    // negative interval, and so no poll until it is again more than 3 s past the last one.
    const TimeOfDay now = clock.now();
    const float elapsed = static_cast<float>(now.seconds - lastShutterPoll.seconds) +
                          static_cast<float>(now.microseconds - lastShutterPoll.microseconds) * 0.000001f;
    if (!(elapsed > 3.0f)) return 0;

    // Taken before the read, so a failing shutter unit is asked again only after another 3 s.
    lastShutterPoll = clock.now();
    result = getShutterState(shutterState);
    if (result != 0) return result;
    if (shutterState == previousShutterState) return 0;
    previousShutterState = shutterState;
    if (shutterState == shutterOpen)
        logEvent("[%s] [CZorviDome::getDomeAz] Shutter Opened");
    else if (shutterState == shutterClosed)
        logEvent("[%s] [CZorviDome::getDomeAz] Shutter Closed");
    return 0;
}

double CZorviDome::getCurrentAz() {
    if (connected) getDomeAz(currentAz);
    return currentAz;
}

int CZorviDome::getDomeEl(double& el) {
    if (!connected) return NotConnected;
    int state = 0;
    getShutterState(state);
    const double value = shutterOpened && shutterUnitPresent ? 90.0 : 0.0;
    el = value;
    currentEl = value;
    return 0;
}

double CZorviDome::getCurrentEl() {
    if (connected) getDomeEl(currentEl);
    return currentEl;
}

// ---------------------------------------------------------------------------------------------
// Motion commands

int CZorviDome::sendAccepted(const char* command) {
    char reply[replySize];
    const int result = domeCommand(command, reply, replySize);
    if (result != 0) return result;
    return accepted(reply) ? Ok : NoReply;
}

template <class Number>
int CZorviDome::queryNumber(const char* command, Number& value, Number (*read)(const char*)) {
    char reply[replySize];
    const int result = domeCommand(command, reply, replySize);
    if (result != 0) return result;
    value = read(reply);
    return 0;
}

int CZorviDome::gotoAzimuth(double azimuth) {
    if (!connected) return NotConnected;
    char command[commandSize];
    wire::formatCommand(command, sizeof command, "GO ", azimuth, 1, "\r");
    char reply[replySize];
    const int result = domeCommand(command, reply, replySize);
    if (result != 0) return result;
    // Kept even when the unit refuses: the completion test then judges against what was asked.
    targetAz = azimuth;
    return accepted(reply) ? Ok : NoReply;
}

int CZorviDome::parkDome() {
    if (!connected) return NotConnected;
    if (calibrating) return 0;
    return sendAccepted("GO P\r");
}

int CZorviDome::unparkDome() {
    // Unparking moves nothing: it tells the unit the dome stands at the park azimuth. The unit's
    // own park azimuth is where the park took the dome, so it is asked first; what we stored is
    // only the fallback for a unit that cannot say (or a controller that may not ask now).
    // A reply that holds no number (line noise) would read as 0.0: declaring that would put the
    // unit's idea of north wherever the dome stands, so only a number replaces what we stored.
    double azimuth = parkAz;
    if (connected && !calibrating) {
        char reply[replySize];
        double value = 0.0;
        if (domeCommand("PARK\r", reply, replySize) == 0 && wire::scanDecimal(reply, value) != nullptr) {
            azimuth = value;
            parkAz = value;
        }
    }
    currentAz = azimuth;
    syncDome(azimuth, 0.0);
    return 0;
}

int CZorviDome::goHome() {
    if (!connected) return NotConnected;
    if (calibrating) return 0;
    return sendAccepted("GO H\r");
}

int CZorviDome::syncDome(double azimuth, double /*elevation*/) {
    if (!connected) return NotConnected;
    currentAz = azimuth;
    char command[commandSize];
    wire::formatCommand(command, sizeof command, "ANGLE K ", azimuth, 1, "\r");
    return sendAccepted(command);
}

int CZorviDome::openShutter() {
    if (!connected) return NotConnected;
    if (calibrating) return 0;
    logEvent("[%s] Opening Shutter");
    return sendAccepted("OPEN\r");
}

int CZorviDome::closeShutter() {
    if (!connected) return NotConnected;
    if (calibrating) return 0;
    logEvent("[%s] Closing Shutter");
    return sendAccepted("CLOSE\r");
}

int CZorviDome::calibrate() {
    if (!connected) return NotConnected;
    if (calibrating) return 0;
    const int result = sendAccepted("CALIBRATE\r");
    if (result == 0) calibrating = true;
    return result;
}

int CZorviDome::abortCurrentCommand() {
    if (!connected) return NotConnected;
    // Cleared first: a stop the unit leaves unanswered still ends our calibration guard.
    calibrating = false;
    return domeCommand("STOP\r", nullptr, replySize);
}

// ---------------------------------------------------------------------------------------------
// Extended state report

int CZorviDome::getExtendedState() {
    if (!connected) return NotConnected;
    char report[reportSize];
    const int result = exchange("V\r", report, reportSize);
    if (result != 0) return result;

    std::vector<std::string> fields;
    const int split = parseFields(report, fields, '\t');
    if (fields.size() < reportMinimumFields) return split;

    currentAz = wire::readDecimal(fields[reportAzimuthField].c_str());
    extStatus = wire::readInteger(fields[reportStatusField].c_str());
    previousShutterState = shutterState;
    shutterState = wire::readInteger(fields[reportShutterField].c_str());
    if (shutterState == noShutterUnit) {
        shutterUnitPresent = false;
        shutterOpened = false;
    } else {
        // Unlike the shutter-state read, a shutter in motion counts as not open here.
        shutterOpened = shutterState == shutterOpen;
    }
    return 0;
}

int CZorviDome::parseFields(const char* text, std::vector<std::string>& fields, char delimiter) {
    fields.clear();
    if (text == nullptr) return TestFailed;
    // The field list is the controller's only allocation. Should it fail, the report counts as
    // holding no field: no exception may reach the host through the plug-in.
    try {
        // One allocation for the list, however many fields: count them first.
        std::size_t count = 1;
        for (const char* q = text; *q != '\0'; ++q) count += *q == delimiter ? 1 : 0;
        fields.reserve(count);
        const char* start = text;
        const char* p = text;
        for (; *p != '\0'; ++p) {
            if (*p == delimiter) {
                fields.emplace_back(start, p);
                start = p + 1;
            }
        }
        // A trailing delimiter closes the last field; it does not open an empty one.
        if (p != start) fields.emplace_back(start, p);
    } catch (const std::bad_alloc&) {
        fields.clear();
    }
    return fields.empty() ? TestFailed : Ok;
}

// ---------------------------------------------------------------------------------------------
// Completion tests

int CZorviDome::isDomeMoving(bool& moving) {
    if (!connected) return NotConnected;
    int code = 0;
    const int result = queryNumber("MSTATE\r", code, wire::readInteger);
    if (result != 0) return result;
    // The unit reports 0 and 3 while the dome stands still; every other code means it moves.
    moving = code != 0 && code != 3;
    return 0;
}

int CZorviDome::isDomeAtHome(bool& atHome) { return askFlag("HOME ?\r", atHome); }

int CZorviDome::isDomeAtPark(bool& atPark) { return askFlag("PARK ?\r", atPark); }

int CZorviDome::askFlag(const char* query, bool& flag) {
    if (!connected) return NotConnected;
    flag = false;
    int code = 0;
    if (queryNumber(query, code, wire::readInteger) != 0) return TestFailed;
    flag = code != 0;
    return 0;
}

int CZorviDome::isGoToComplete(bool& complete) {
    if (!connected) return NotConnected;
    bool moving = false;
    double azimuth = 0.0;
    const int result = isDomeMoving(moving);
    if (result != 0) return result;
    // Read on every poll, so the host's azimuth display follows the move; a failed read leaves 0.
    getDomeAz(azimuth);
    if (moving) {
        complete = false;
        return 0;
    }
    complete = checkBoundaries(targetAz, azimuth, 2.0);
    return complete ? Ok : TestFailed;
}

bool CZorviDome::checkBoundaries(double target, double current, double tolerance) {
    const double k = std::ceil(current);
    const double high = k + tolerance;
    const double low = k - tolerance;
    double t = std::ceil(target);

    // Near 0 a target just below 360 belongs to the window that reaches below zero.
    if (low < 0.0 && high > 0.0) {
        if (t + 2.0 >= 360.0) t = t + 2.0 - 360.0;
        if (t > low && t <= high) return true;
    }
    // Near 360 a target just above 0 belongs to the window that reaches past 360.
    if (low > 0.0 && high > 360.0 && t + 360.0 > low && t + 360.0 <= high) return true;
    return t > low && t <= high;
}

int CZorviDome::isOpenComplete(bool& complete) { return isShutterAt(shutterOpen, complete); }

int CZorviDome::isCloseComplete(bool& complete) { return isShutterAt(shutterClosed, complete); }

int CZorviDome::isShutterAt(int wanted, bool& complete) {
    if (!connected) return NotConnected;
    if (getShutterState(shutterState) != 0) return TestFailed;
    const bool opening = wanted == shutterOpen;
    complete = shutterState == wanted;
    // Until the shutter is there it counts as where it came from: not open while an open is
    // awaited, open while a close is (any state but closed, one in motion included).
    shutterOpened = complete == opening;
    currentEl = shutterOpened ? 90.0 : 0.0;
    if (complete && logEnabled && logger != nullptr && previousShutterState != wanted) {
        previousShutterState = wanted;
        writeLogLine(opening ? "[%s] Shutter Opened" : "[%s] Shutter Closed", nullptr);
    }
    return 0;
}

int CZorviDome::isParkComplete(bool& complete) {
    if (!connected) return NotConnected;
    bool moving = false;
    const int result = isDomeMoving(moving);
    if (result != 0) return result;
    if (moving) {
        complete = false;
        return 0;
    }
    return isDomeAtPark(complete);
}

int CZorviDome::isUnparkComplete(bool& complete) {
    if (!connected) return NotConnected;
    // An unpark is only a sync: done as soon as it was sent.
    complete = true;
    return 0;
}

int CZorviDome::isFindHomeComplete(bool& complete) {
    if (!connected) return NotConnected;
    bool moving = false;
    int result = isDomeMoving(moving);
    if (result != 0) return result;
    if (moving) {
        complete = false;
        return 0;
    }
    bool atHome = false;
    result = isDomeAtHome(atHome);
    if (result != 0) return result;
    if (atHome) {
        complete = true;
        return 0;
    }
    // The one error that goes to the event log: a home search that stopped short of home.
    if (logEnabled && logger != nullptr) {
        static constexpr char message[] = "[CZorviDome::isFindHomeComplete] Not moving and not at home !!!\n";
        static_assert(sizeof message <= sizeof logLine, "the message fits the log line");
        std::memcpy(logLine, message, sizeof message);
        logger->writeLine(logLine);
    }
    complete = false;
    return TestFailed;
}

int CZorviDome::isCalibratingComplete(bool& complete) {
    complete = false;
    if (!connected) return NotConnected;
    const int result = getExtendedState();
    if (result != 0) return result;
    // A report cut below 13 fields changes nothing, so the answer rests on the last one applied.
    complete = extStatus == 0;
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Stored positions, encoder and battery

int CZorviDome::readPosition(const char* command, double& azimuth, double& stored) {
    if (!connected) return NotConnected;
    if (calibrating) return 0;
    double value = 0.0;
    const int result = queryNumber(command, value, wire::readDecimal);
    if (result != 0) return result;
    azimuth = value;
    stored = value;
    return 0;
}

int CZorviDome::storePosition(const char* word, double azimuth, double& stored) {
    if (!connected) return NotConnected;
    char command[commandSize];
    wire::formatCommand(command, sizeof command, word, azimuth, 1, "\r");
    char reply[replySize];
    const int result = domeCommand(command, reply, replySize);
    if (result != 0) return result;
    // Kept even when the unit refuses, as the dialog showed it.
    stored = azimuth;
    return accepted(reply) ? Ok : NoReply;
}

int CZorviDome::getDomeHomeAz(double& azimuth) { return readPosition("HOME\r", azimuth, homeAz); }

int CZorviDome::getDomeParkAz(double& azimuth) { return readPosition("PARK\r", azimuth, parkAz); }

int CZorviDome::setHomeAz(double azimuth) { return storePosition("HOME ", azimuth, homeAz); }

int CZorviDome::setParkAz(double azimuth) { return storePosition("PARK ", azimuth, parkAz); }

int CZorviDome::getDomeStepPerRev(int& ticks) {
    if (!connected) return NotConnected;
    // No calibration guard: the count is what a finished calibration is read for.
    int value = 0;
    const int result = queryNumber("ENCREV\r", value, wire::readInteger);
    if (result != 0) return result;
    ticks = value;
    ticksPerRev = value;
    return 0;
}

int CZorviDome::getBatteryLevels(double& volts, int& level) {
    if (!connected) return NotConnected;
    if (calibrating) return 0;
    char reply[replySize];
    const int result = domeCommand("BAT\r", reply, replySize);
    if (result != 0) return result;

    // The reply is "<level> <millivolts>". Read as "%d %lf" would read it: stop at the first item
    // that is not there, keep what was read, and leave the rest as the caller had it.
    int readLevel = 0;
    const char* afterLevel = wire::scanInteger(reply, readLevel);
    if (afterLevel == nullptr) {
        if (*wire::skipSpace(reply) != '\0') return UnreadableBattery;
    } else {
        level = readLevel;
        double millivolts = 0.0;
        if (wire::scanDecimal(afterLevel, millivolts) != nullptr) volts = millivolts;
    }
    volts /= 1000.0;
    return 0;
}

double CZorviDome::getHomeAz() {
    if (connected) getDomeHomeAz(homeAz);
    return homeAz;
}

double CZorviDome::getParkAz() {
    if (connected) getDomeParkAz(parkAz);
    return parkAz;
}

int CZorviDome::getNbTicksPerRev() {
    if (connected) getDomeStepPerRev(ticksPerRev);
    return ticksPerRev;
}
