#include "domemodel.h"

#include <cmath>
#include <sstream>
#include <vector>

#include "wiretext.h"

namespace zorvisim {

namespace {

const char* const accepted = "A";
const char* const rejected = "E";  // a known command in a form or state it cannot take
const char* const unknown = "?";

// Within this many degrees the home and park sensors count the dome as standing there.
const double positionTolerance = 0.5;

std::vector<std::string> splitWords(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    std::string word;
    while (in >> word) {
        words.push_back(word);
    }
    return words;
}

// One decimal as the unit displays it: 359.96 is shown as 0.0, not as 360.0.
std::string formatAzimuth(double azimuth) {
    double tenths = std::round(azimuth * 10.0) / 10.0;
    return formatTenths(tenths >= 360.0 ? 0.0 : tenths);
}

double circularDistance(double a, double b) {
    double d = std::fabs(wrapAzimuth(a) - wrapAzimuth(b));
    return d > 180.0 ? 360.0 - d : d;
}

}  // namespace

DomeModel::DomeModel(const DomeConfig& config, const SimClock& clock)
    : config_(config), clock_(clock), lastSeconds_(clock.seconds()),
      rotator_(config.rotationSpeed, config.startAzimuth),
      shutter_(config.shutterUnitPresent, config.bondedAtStart && !config.faults.bondLost, config.shutterOpenAtStart,
               config.shutterTravelSeconds),
      encoderTicks_(config.calibratedAtStart ? config.ticksPerRevolution : 0),
      homeAzimuth_(wrapAzimuth(config.homeAzimuth)), parkAzimuth_(wrapAzimuth(config.parkAzimuth)),
      faults_(config.faults) {
    if (faults_.bondLost) {
        shutter_.loseBond();
    }
}

void DomeModel::catchUp() const {
    double now = clock_.seconds();
    double elapsed = now - lastSeconds_;
    // A clock set back moves nothing; the model carries on from the new reading.
    lastSeconds_ = now;
    if (elapsed <= 0.0) {
        return;
    }
    if (rotator_.advance(elapsed)) {
        encoderTicks_ = config_.ticksPerRevolution;
    }
    shutter_.advance(elapsed);
}

std::string DomeModel::handle(const std::string& lineWithoutCR) { return respond(lineWithoutCR).bytes; }

Reply DomeModel::respond(const std::string& lineWithoutCR) {
    std::lock_guard<std::mutex> lock(mutex_);
    catchUp();
    ++commandCount_;
    lastCommand_ = lineWithoutCR;
    if (takeSilence(faults_)) {
        return {};
    }
    return shapeReply(execute(lineWithoutCR), faults_);
}

std::string DomeModel::execute(const std::string& line) {
    std::vector<std::string> words = splitWords(line);
    if (words.empty()) {
        return unknown;
    }
    const std::string& command = words[0];
    const std::size_t count = words.size();

    if (command == "ANGLE") {
        if (count == 1) {
            return formatAzimuth(rotator_.azimuth());
        }
        if (count == 3 && words[1] == "K") {
            if (auto azimuth = parseNumber(words[2])) {
                rotator_.sync(*azimuth);
                return accepted;
            }
        }
        return rejected;
    }
    if (command == "GO") {
        if (count != 2) {
            return rejected;
        }
        if (words[1] == "H") {
            rotator_.start(Rotator::Kind::Home, homeAzimuth_);
        } else if (words[1] == "P") {
            rotator_.start(Rotator::Kind::Park, parkAzimuth_);
        } else if (auto azimuth = parseNumber(words[1])) {
            rotator_.start(Rotator::Kind::Goto, *azimuth);
        } else {
            return rejected;
        }
        return accepted;
    }
    if (command == "HOME" || command == "PARK") {
        double& stored = command == "HOME" ? homeAzimuth_ : parkAzimuth_;
        if (count == 1) {
            return formatAzimuth(stored);
        }
        if (count == 2 && words[1] == "?") {
            return standingAt(stored) ? "1" : "0";
        }
        if (count == 2) {
            if (auto azimuth = parseNumber(words[1])) {
                stored = wrapAzimuth(*azimuth);
                return accepted;
            }
        }
        return rejected;
    }
    if (command == "BBOND" && count == 2) {
        return words[1] == "1" && shutter_.requestBond() ? accepted : rejected;
    }
    if (count != 1) {
        bool known = command == "MSTATE" || command == "SHUTTER" || command == "OPEN" || command == "CLOSE" ||
                     command == "BBOND" || command == "BTFORCE" || command == "BAT" || command == "ENCREV" ||
                     command == "CALIBRATE" || command == "STOP" || command == "V" || command == "VER" ||
                     command == "KESTAL";
        return known ? rejected : unknown;
    }
    if (command == "MSTATE") {
        return std::to_string(motionCodeLocked());
    }
    if (command == "SHUTTER") {
        return std::to_string(shutter_.code());
    }
    if (command == "OPEN") {
        return shutter_.open() ? accepted : rejected;
    }
    if (command == "CLOSE") {
        return shutter_.close() ? accepted : rejected;
    }
    if (command == "BBOND") {
        return shutter_.bonded() ? "1" : "0";
    }
    if (command == "BTFORCE") {
        return shutter_.forceBond() ? accepted : rejected;
    }
    if (command == "BAT") {
        return batteryReply();
    }
    if (command == "ENCREV") {
        return std::to_string(encoderTicks_);
    }
    if (command == "CALIBRATE") {
        rotator_.startRevolution();
        return accepted;
    }
    if (command == "STOP") {
        rotator_.stop();
        shutter_.stop();
        return accepted;
    }
    if (command == "V") {
        return reportLocked();
    }
    if (command == "VER") {
        return config_.firmwareVersion;
    }
    if (command == "KESTAL") {
        return config_.model;
    }
    return unknown;
}

std::string DomeModel::batteryReply() const {
    bool reachable = shutter_.reachable();
    int level = reachable ? config_.batteryLevel : 0;
    long millivolts = reachable ? std::lround(config_.batteryMillivolts) : 0;
    switch (faults_.batteryForm) {
        case BatteryForm::LevelOnly: return std::to_string(level);
        case BatteryForm::Empty: return "";
        case BatteryForm::Text: return "ERR";
        case BatteryForm::Normal: break;
    }
    return std::to_string(level) + " " + std::to_string(millivolts);
}

int DomeModel::motionCodeLocked() const {
    switch (rotator_.kind()) {
        case Rotator::Kind::Goto: return Slewing;
        case Rotator::Kind::Home: return Homing;
        case Rotator::Kind::Park: return Parking;
        case Rotator::Kind::Calibration: return Calibrating;
        case Rotator::Kind::None: break;
    }
    return rotator_.stoppedByCommand() ? Stopped : Idle;
}

bool DomeModel::standingAt(double azimuth) const {
    return !rotator_.rotating() && circularDistance(rotator_.azimuth(), azimuth) < positionTolerance;
}

std::string DomeModel::reportLocked() const {
    // Fourteen fields, TAB-separated, in the order a real unit sends them:
    // azimuth, status, target, home, park, shutter, bonded, battery level, battery millivolts,
    // ticks per revolution, motion code, at home, at park, firmware version.
    bool reachable = shutter_.reachable();
    const std::string fields[] = {
        formatAzimuth(rotator_.azimuth()),
        std::to_string(rotator_.rotating() ? motionCodeLocked() : 0),
        formatAzimuth(rotator_.target()),
        formatAzimuth(homeAzimuth_),
        formatAzimuth(parkAzimuth_),
        std::to_string(shutter_.code()),
        shutter_.bonded() ? "1" : "0",
        std::to_string(reachable ? config_.batteryLevel : 0),
        std::to_string(reachable ? std::lround(config_.batteryMillivolts) : 0L),
        std::to_string(encoderTicks_),
        std::to_string(motionCodeLocked()),
        standingAt(homeAzimuth_) ? "1" : "0",
        standingAt(parkAzimuth_) ? "1" : "0",
        config_.firmwareVersion,
    };
    std::string report;
    for (const std::string& field : fields) {
        if (!report.empty()) {
            report += '\t';
        }
        report += field;
    }
    return report;
}

double DomeModel::azimuth() const {
    return locked([&] { return rotator_.azimuth(); });
}

double DomeModel::targetAzimuth() const {
    return locked([&] { return rotator_.target(); });
}

bool DomeModel::moving() const {
    return locked([&] { return rotator_.rotating(); });
}

int DomeModel::motionCode() const {
    return locked([&] { return motionCodeLocked(); });
}

int DomeModel::status() const {
    return locked([&] { return rotator_.rotating() ? motionCodeLocked() : 0; });
}

bool DomeModel::calibrating() const {
    return locked([&] { return rotator_.kind() == Rotator::Kind::Calibration; });
}

int DomeModel::shutterState() const {
    return locked([&] { return shutter_.code(); });
}

bool DomeModel::shutterUnitPresent() const {
    return locked([&] { return shutter_.present(); });
}

bool DomeModel::bonded() const {
    return locked([&] { return shutter_.bonded(); });
}

int DomeModel::ticksPerRevolution() const {
    return locked([&] { return encoderTicks_; });
}

double DomeModel::homeAzimuth() const {
    return locked([&] { return homeAzimuth_; });
}

double DomeModel::parkAzimuth() const {
    return locked([&] { return parkAzimuth_; });
}

bool DomeModel::atHome() const {
    return locked([&] { return standingAt(homeAzimuth_); });
}

bool DomeModel::atPark() const {
    return locked([&] { return standingAt(parkAzimuth_); });
}

std::string DomeModel::report() const {
    return locked([&] { return reportLocked(); });
}

std::size_t DomeModel::commandCount() const {
    return locked([&] { return commandCount_; });
}

std::string DomeModel::lastCommand() const {
    return locked([&] { return lastCommand_; });
}

Faults DomeModel::faults() const {
    return locked([&] {
        Faults faults = faults_;
        faults.bondLost = shutter_.bondLost();
        return faults;
    });
}

void DomeModel::setFaults(const Faults& faults) {
    std::lock_guard<std::mutex> lock(mutex_);
    catchUp();
    faults_ = faults;
    if (faults.bondLost) {
        shutter_.loseBond();
    } else {
        shutter_.allowBond();
    }
}

void DomeModel::setSilent(int count) {
    std::lock_guard<std::mutex> lock(mutex_);
    faults_.silent = count;
}

void DomeModel::setGarbage(int count) {
    std::lock_guard<std::mutex> lock(mutex_);
    faults_.garbage = count;
}

void DomeModel::setLongReplies(int count) {
    std::lock_guard<std::mutex> lock(mutex_);
    faults_.longReplies = count;
}

void DomeModel::setPartial(int count) {
    std::lock_guard<std::mutex> lock(mutex_);
    faults_.partial = count;
}

void DomeModel::setLateSeconds(double seconds) {
    std::lock_guard<std::mutex> lock(mutex_);
    faults_.lateSeconds = seconds > 0.0 ? seconds : 0.0;
}

void DomeModel::setBatteryForm(BatteryForm form) {
    std::lock_guard<std::mutex> lock(mutex_);
    faults_.batteryForm = form;
}

void DomeModel::clearReplyFaults() {
    std::lock_guard<std::mutex> lock(mutex_);
    faults_.silent = 0;
    faults_.garbage = 0;
    faults_.longReplies = 0;
    faults_.partial = 0;
    faults_.lateSeconds = 0.0;
}

void DomeModel::loseBond() {
    std::lock_guard<std::mutex> lock(mutex_);
    catchUp();
    shutter_.loseBond();
}

void DomeModel::allowBond() {
    std::lock_guard<std::mutex> lock(mutex_);
    shutter_.allowBond();
}

void DomeModel::setShutterUnitPresent(bool present) {
    std::lock_guard<std::mutex> lock(mutex_);
    catchUp();
    shutter_.setPresent(present);
}

}  // namespace zorvisim
