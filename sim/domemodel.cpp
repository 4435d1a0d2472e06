#include "sim/domemodel.h"

#include <algorithm>
#include <cmath>

#include "sim/wiretext.h"

namespace zorvisim {

namespace {

const char* const accepted = "A";
const char* const rejected = "E";  // a known command in a form or state it cannot take
const char* const unknown = "?";

// Within this many degrees the home and park sensors count the dome as standing there.
const double positionTolerance = 0.5;

// The blank-separated words of a command line, read one at a time without copying.
class Words {
public:
    explicit Words(std::string_view text) : text_(text) {}

    // The next word, or an empty view when none is left.
    std::string_view next() {
        skipBlanks();
        std::size_t end = text_.find_first_of(blanks);
        std::string_view word = text_.substr(0, end);
        text_.remove_prefix(word.size());
        return word;
    }
    std::string_view rest() {
        skipBlanks();
        return text_;
    }

private:
    static constexpr std::string_view blanks = " \t\n\v\f\r";
    void skipBlanks() { text_.remove_prefix(std::min(text_.find_first_not_of(blanks), text_.size())); }

    std::string_view text_;
};

// The number a form holds (0 when it holds none) when the arguments take that form, word by
// word: "#" stands for one number, every other word for itself.
std::optional<double> matchForm(std::string_view form, std::string_view arguments) {
    Words expected(form);
    Words given(arguments);
    double number = 0.0;
    for (;;) {
        std::string_view want = expected.next();
        std::string_view word = given.next();
        if (want.empty() || word.empty()) {
            return want.empty() && word.empty() ? std::optional<double>(number) : std::nullopt;
        }
        if (want == "#") {
            std::optional<double> value = parseNumber(word);
            if (!value) {
                return std::nullopt;
            }
            number = *value;
        } else if (want != word) {
            return std::nullopt;
        }
    }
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
    rotator_.setStallAfter(faults_.stallAfterSeconds);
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

const DomeModel::Verb* DomeModel::findVerb(std::string_view name) {
    // Every verb the unit knows, with each form of arguments it takes. A known verb in any
    // other form is refused ("E"); a verb not listed here is not understood ("?").
    static const Verb verbs[] = {
        {"ANGLE", {{"", &DomeModel::onAngle}, {"K #", &DomeModel::onSync}}},
        {"GO", {{"H", &DomeModel::onGoHome}, {"P", &DomeModel::onGoPark}, {"#", &DomeModel::onGoto}}},
        {"HOME", {{"", &DomeModel::onHome}, {"?", &DomeModel::onAtHome}, {"#", &DomeModel::onSetHome}}},
        {"PARK", {{"", &DomeModel::onPark}, {"?", &DomeModel::onAtPark}, {"#", &DomeModel::onSetPark}}},
        {"MSTATE", {{"", &DomeModel::onMotionState}}},
        {"SHUTTER", {{"", &DomeModel::onShutter}}},
        {"OPEN", {{"", &DomeModel::onOpen}}},
        {"CLOSE", {{"", &DomeModel::onClose}}},
        {"BBOND", {{"", &DomeModel::onBondState}, {"1", &DomeModel::onBond}}},
        {"BTFORCE", {{"", &DomeModel::onForceBond}}},
        {"BAT", {{"", &DomeModel::onBattery}}},
        {"ENCREV", {{"", &DomeModel::onTicks}}},
        {"CALIBRATE", {{"", &DomeModel::onCalibrate}}},
        {"STOP", {{"", &DomeModel::onStop}}},
        {"V", {{"", &DomeModel::onReport}}},
        {"VER", {{"", &DomeModel::onVersion}}},
        {"KESTAL", {{"", &DomeModel::onModel}}},
    };
    for (const Verb& verb : verbs) {
        if (verb.name == name) {
            return &verb;
        }
    }
    return nullptr;
}

std::string DomeModel::execute(std::string_view line) {
    Words words(line);
    std::string_view name = words.next();
    if (name.empty()) {
        return unknown;
    }
    const Verb* verb = findVerb(name);
    if (!verb) {
        return unknown;
    }
    const std::string_view arguments = words.rest();
    for (const Form& form : verb->forms) {
        if (!form.handler) {
            break;
        }
        if (std::optional<double> number = matchForm(form.arguments, arguments)) {
            return (this->*form.handler)(*number);
        }
    }
    return rejected;
}

std::string DomeModel::onAngle(double) { return formatAzimuth(rotator_.azimuth()); }

std::string DomeModel::onSync(double azimuth) {
    rotator_.sync(azimuth);
    return accepted;
}

std::string DomeModel::onGoto(double azimuth) {
    rotator_.start(Rotator::Kind::Goto, azimuth);
    return accepted;
}

std::string DomeModel::onGoHome(double) {
    rotator_.start(Rotator::Kind::Home, homeAzimuth_);
    return accepted;
}

std::string DomeModel::onGoPark(double) {
    rotator_.start(Rotator::Kind::Park, parkAzimuth_);
    return accepted;
}

std::string DomeModel::onHome(double) { return formatAzimuth(homeAzimuth_); }

std::string DomeModel::onAtHome(double) { return standingAt(homeAzimuth_) ? "1" : "0"; }

std::string DomeModel::onSetHome(double azimuth) {
    homeAzimuth_ = wrapAzimuth(azimuth);
    return accepted;
}

std::string DomeModel::onPark(double) { return formatAzimuth(parkAzimuth_); }

std::string DomeModel::onAtPark(double) { return standingAt(parkAzimuth_) ? "1" : "0"; }

std::string DomeModel::onSetPark(double azimuth) {
    parkAzimuth_ = wrapAzimuth(azimuth);
    return accepted;
}

std::string DomeModel::onMotionState(double) { return std::to_string(motionCodeLocked()); }

std::string DomeModel::onShutter(double) { return std::to_string(shutter_.code()); }

std::string DomeModel::onOpen(double) { return shutter_.open() ? accepted : rejected; }

std::string DomeModel::onClose(double) { return shutter_.close() ? accepted : rejected; }

std::string DomeModel::onBondState(double) { return shutter_.bonded() ? "1" : "0"; }

std::string DomeModel::onBond(double) { return shutter_.requestBond() ? accepted : rejected; }

std::string DomeModel::onForceBond(double) { return shutter_.forceBond() ? accepted : rejected; }

std::string DomeModel::onBattery(double) { return batteryReply(); }

std::string DomeModel::onTicks(double) { return std::to_string(encoderTicks_); }

std::string DomeModel::onCalibrate(double) {
    rotator_.startRevolution();
    return accepted;
}

std::string DomeModel::onStop(double) {
    if (takeRefusedStop(faults_)) {
        return rejected;
    }
    rotator_.stop();
    shutter_.stop();
    return accepted;
}

std::string DomeModel::onReport(double) { return reportLocked(); }

std::string DomeModel::onVersion(double) { return config_.firmwareVersion; }

std::string DomeModel::onModel(double) { return config_.model; }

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
    rotator_.setStallAfter(faults.stallAfterSeconds);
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

void DomeModel::setRefuseStop(int count) {
    std::lock_guard<std::mutex> lock(mutex_);
    faults_.refuseStop = count;
}

void DomeModel::setStallAfter(std::optional<double> seconds) {
    std::lock_guard<std::mutex> lock(mutex_);
    catchUp();
    faults_.stallAfterSeconds = seconds;
    rotator_.setStallAfter(seconds);
}

void DomeModel::stallNow() {
    std::lock_guard<std::mutex> lock(mutex_);
    catchUp();
    rotator_.stall();
}

void DomeModel::clearReplyFaults() {
    std::lock_guard<std::mutex> lock(mutex_);
    faults_.silent = 0;
    faults_.garbage = 0;
    faults_.longReplies = 0;
    faults_.partial = 0;
    faults_.lateSeconds = 0.0;
    faults_.refuseStop = 0;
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
