/*
 * Answers the dome's command lines from a model of its rotation, shutter and faults. Time is
 * applied on demand: catchUp moves the rotator and the shutter by the clock time passed since the
 * previous call, and a command then acts on the result. A command goes through respond, which may
 * swallow it, then through execute and the verb table to a handler, and the reply is shaped by the
 * active faults. One mutex guards this state. Handlers and the helpers ending in Locked run with
 * it already held, so they must not call the public getters or setters, which take it themselves.
 */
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
    // Only a view is kept, so the characters of the line must outlive this object and the words it
    // hands out.
    explicit Words(std::string_view line) : text(line) {}

    // The next word, or an empty view when none is left.
    std::string_view next() {
        skipBlanks();
        // For the last word there is no blank to find and the search gives npos, which substr
        // takes as the rest of the text.
        std::size_t end = text.find_first_of(blanks);
        std::string_view word = text.substr(0, end);
        text.remove_prefix(word.size());
        return word;
    }
    std::string_view rest() {
        skipBlanks();
        return text;
    }

private:
    static constexpr std::string_view blanks = " \t\n\v\f\r";
    // With nothing but blanks left the search gives npos. The minimum turns that into the
    // remaining length, since removing more than a view holds is undefined.
    void skipBlanks() { text.remove_prefix(std::min(text.find_first_not_of(blanks), text.size())); }

    std::string_view text;
};

// The number a form holds (0 when it holds none) when the arguments take that form, word by
// word: "#" stands for one number, every other word for itself.
std::optional<double> matchForm(std::string_view form, std::string_view arguments) {
    // Form and arguments are walked in step. "K #" against "K 90" gives 90, against "K" alone
    // nothing, and an empty form against no arguments gives 0, which is a match and not a failure.
    Words expected(form);
    Words given(arguments);
    double number = 0.0;
    for (;;) {
        std::string_view want = expected.next();
        std::string_view word = given.next();
        // Both sides must run out together: a missing word and a surplus one are equally a
        // mismatch.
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
    // Rounding has to come before the comparison, because 359.96 is still below 360 and only
    // becomes 360.0 when rounded. 359.94 stays 359.9.
    double tenths = std::round(azimuth * 10.0) / 10.0;
    return formatTenths(tenths >= 360.0 ? 0.0 : tenths);
}

// The shorter way round between two azimuths, at most 180. For 359.8 and 0.1 the plain difference
// is 359.7, so the result is 0.3, which counts as standing there.
double circularDistance(double a, double b) {
    double d = std::fabs(wrapAzimuth(a) - wrapAzimuth(b));
    return d > 180.0 ? 360.0 - d : d;
}

}  // namespace

// The clock's present reading is the starting point, so time before construction moves nothing. An
// uncalibrated unit starts with 0 ticks and gets its configured count from catchUp.
DomeModel::DomeModel(const DomeConfig& setup, const SimClock& simClock)
    : config(setup), clock(simClock), lastSeconds(simClock.seconds()), rotator(setup.rotationSpeed, setup.startAzimuth),
      shutter(setup.shutterUnitPresent, setup.bondedAtStart && !setup.faults.bondLost, setup.shutterOpenAtStart,
              setup.shutterTravelSeconds),
      encoderTicks(setup.calibratedAtStart ? setup.ticksPerRevolution : 0),
      homePosition(wrapAzimuth(setup.homeAzimuth)), parkPosition(wrapAzimuth(setup.parkAzimuth)),
      activeFaults(setup.faults) {
    // Starting unbonded is not enough for a lost bond: a lost one also has to refuse BBOND 1 until
    // it is allowed again or forced.
    if (activeFaults.bondLost) {
        shutter.loseBond();
    }
    rotator.setStallAfter(activeFaults.stallAfterSeconds);
}

// The caller holds the mutex. It is const so that reading can bring the model up to date too.
// Readings of 100.0 and then 102.5 advance it by 2.5 s; a following 99.0 advances nothing, and
// 100.0 after that advances 1 s.
void DomeModel::catchUp() const {
    double now = clock.seconds();
    double elapsed = now - lastSeconds;
    // A clock set back moves nothing; the model carries on from the new reading.
    lastSeconds = now;
    if (elapsed <= 0.0) {
        return;
    }
    // A true result is what fills in the tick count; onCalibrate only starts the revolution.
    if (rotator.advance(elapsed)) {
        encoderTicks = config.ticksPerRevolution;
    }
    shutter.advance(elapsed);
}

// Keeps the bytes alone; whatever else the Reply carries is dropped.
std::string DomeModel::handle(const std::string& lineWithoutCR) { return respond(lineWithoutCR).bytes; }

// Time is caught up first, so a STOP halts the dome where it has got to by now. The command is
// counted and remembered even if silence swallows it, but then it is not carried out: a silenced
// STOP leaves the dome turning. Otherwise it is executed before its reply is shaped, so a garbled
// answer does not mean the command had no effect.
Reply DomeModel::respond(const std::string& lineWithoutCR) {
    std::lock_guard<std::mutex> lock(mutex);
    catchUp();
    ++commandsReceived;
    latestCommand = lineWithoutCR;
    if (takeSilence(activeFaults)) {
        return {};
    }
    return shapeReply(execute(lineWithoutCR), activeFaults);
}

// Names match exactly, including case. The table is static, so the returned pointer stays valid;
// null means an unknown verb.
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

// "GO 123.4" finds the verb GO, fails the forms "H" and "P", matches "#" and calls onGoto with
// 123.4. "GO X" matches no form and is refused with "E", while a blank line or an unlisted verb
// gets "?".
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
        // A form without a handler marks the end of the verb's list. Without this stop an unused
        // entry with empty arguments would match a bare verb and call through a null pointer.
        if (!form.handler) {
            break;
        }
        // The test is whether there is a value, not whether it is nonzero, so "GO 0" is a valid
        // target.
        if (std::optional<double> number = matchForm(form.arguments, arguments)) {
            return (this->*form.handler)(*number);
        }
    }
    return rejected;
}

// Handlers share one signature so that the table can hold them all. Where the form has no "#", the
// number is a meaningless 0 and is left unnamed.
std::string DomeModel::onAngle(double) { return formatAzimuth(rotator.azimuth()); }

std::string DomeModel::onSync(double azimuth) {
    rotator.sync(azimuth);
    return accepted;
}

// The reply comes at once and says only that the motion began. The turning itself happens in later
// calls of catchUp.
std::string DomeModel::onGoto(double azimuth) {
    rotator.start(Rotator::Kind::Goto, azimuth);
    return accepted;
}

// The kind is passed along with the target because the motion code comes from it: going home reads
// as Homing, while GO with the same azimuth reads as Slewing.
std::string DomeModel::onGoHome(double) {
    rotator.start(Rotator::Kind::Home, homePosition);
    return accepted;
}

std::string DomeModel::onGoPark(double) {
    rotator.start(Rotator::Kind::Park, parkPosition);
    return accepted;
}

std::string DomeModel::onHome(double) { return formatAzimuth(homePosition); }

std::string DomeModel::onAtHome(double) { return standingAt(homePosition) ? "1" : "0"; }

// Only the stored position changes; the dome does not move. The at-home answer may change at once,
// since it compares with this value.
std::string DomeModel::onSetHome(double azimuth) {
    homePosition = wrapAzimuth(azimuth);
    return accepted;
}

std::string DomeModel::onPark(double) { return formatAzimuth(parkPosition); }

std::string DomeModel::onAtPark(double) { return standingAt(parkPosition) ? "1" : "0"; }

std::string DomeModel::onSetPark(double azimuth) {
    parkPosition = wrapAzimuth(azimuth);
    return accepted;
}

std::string DomeModel::onMotionState(double) { return std::to_string(motionCodeLocked()); }

std::string DomeModel::onShutter(double) { return std::to_string(shutter.code()); }

// The shutter decides whether it can take the command now, and its refusal becomes "E". The bond
// commands below work the same way.
std::string DomeModel::onOpen(double) { return shutter.open() ? accepted : rejected; }

std::string DomeModel::onClose(double) { return shutter.close() ? accepted : rejected; }

std::string DomeModel::onBondState(double) { return shutter.bonded() ? "1" : "0"; }

std::string DomeModel::onBond(double) { return shutter.requestBond() ? accepted : rejected; }

std::string DomeModel::onForceBond(double) { return shutter.forceBond() ? accepted : rejected; }

std::string DomeModel::onBattery(double) { return batteryReply(); }

std::string DomeModel::onTicks(double) { return std::to_string(encoderTicks); }

std::string DomeModel::onCalibrate(double) {
    rotator.startRevolution();
    return accepted;
}

// One STOP ends both motions. A refused one returns before either is touched, so rotation and
// shutter both go on.
std::string DomeModel::onStop(double) {
    if (takeRefusedStop(activeFaults)) {
        return rejected;
    }
    rotator.stop();
    shutter.stop();
    return accepted;
}

std::string DomeModel::onReport(double) { return reportLocked(); }

std::string DomeModel::onVersion(double) { return config.firmwareVersion; }

std::string DomeModel::onModel(double) { return config.model; }

// An unreachable shutter unit reads as zero level and zero voltage, not as an error. In the normal
// form a level of 80 and 12345.6 mV give "80 12346", and an unreachable unit gives "0 0".
std::string DomeModel::batteryReply() const {
    bool reachable = shutter.reachable();
    int level = reachable ? config.batteryLevel : 0;
    long millivolts = reachable ? std::lround(config.batteryMillivolts) : 0;
    switch (activeFaults.batteryForm) {
        case BatteryForm::LevelOnly: return std::to_string(level);
        case BatteryForm::Empty: return "";
        case BatteryForm::Text: return "ERR";
        case BatteryForm::Normal: break;
    }
    return std::to_string(level) + " " + std::to_string(millivolts);
}

// Describes the rotation alone; a moving shutter does not show. With no rotation under way, the
// code still tells a dome halted by STOP from one that is idle.
int DomeModel::motionCodeLocked() const {
    switch (rotator.kind()) {
        case Rotator::Kind::Goto: return Slewing;
        case Rotator::Kind::Home: return Homing;
        case Rotator::Kind::Park: return Parking;
        case Rotator::Kind::Calibration: return Calibrating;
        case Rotator::Kind::None: break;
    }
    return rotator.stoppedByCommand() ? Stopped : Idle;
}

bool DomeModel::standingAt(double azimuth) const {
    return !rotator.rotating() && circularDistance(rotator.azimuth(), azimuth) < positionTolerance;
}

std::string DomeModel::reportLocked() const {
    // Fourteen fields, TAB-separated, in the order a real unit sends them:
    // azimuth, status, target, home, park, shutter, bonded, battery level, battery millivolts,
    // ticks per revolution, motion code, at home, at park, firmware version.
    bool reachable = shutter.reachable();
    // The second field drops to 0 when the rotation ends, while the motion code near the end can
    // still say Stopped. The battery fields come straight from the configuration, so the battery
    // form fault does not alter them.
    const std::string fields[] = {
        formatAzimuth(rotator.azimuth()),
        std::to_string(rotator.rotating() ? motionCodeLocked() : 0),
        formatAzimuth(rotator.target()),
        formatAzimuth(homePosition),
        formatAzimuth(parkPosition),
        std::to_string(shutter.code()),
        shutter.bonded() ? "1" : "0",
        std::to_string(reachable ? config.batteryLevel : 0),
        std::to_string(reachable ? std::lround(config.batteryMillivolts) : 0L),
        std::to_string(encoderTicks),
        std::to_string(motionCodeLocked()),
        standingAt(homePosition) ? "1" : "0",
        standingAt(parkPosition) ? "1" : "0",
        config.firmwareVersion,
    };
    std::string report;
    for (const std::string& field : fields) {
        // The TAB depends on text being there already, which works because the first field, the
        // azimuth, is not empty. A later empty field still keeps its TAB and so its place.
        if (!report.empty()) {
            report += '\t';
        }
        report += field;
    }
    return report;
}

// The getters from here on bypass respond: they do not count as commands, and they use up none of
// the counted faults.
double DomeModel::azimuth() const {
    return locked([&] { return rotator.azimuth(); });
}

double DomeModel::targetAzimuth() const {
    return locked([&] { return rotator.target(); });
}

bool DomeModel::moving() const {
    return locked([&] { return rotator.rotating(); });
}

int DomeModel::motionCode() const {
    return locked([&] { return motionCodeLocked(); });
}

// Same rule as the report's second field: 0 unless the dome is turning, where motionCode can still
// return Stopped.
int DomeModel::status() const {
    return locked([&] { return rotator.rotating() ? motionCodeLocked() : 0; });
}

bool DomeModel::calibrating() const {
    return locked([&] { return rotator.kind() == Rotator::Kind::Calibration; });
}

int DomeModel::shutterState() const {
    return locked([&] { return shutter.code(); });
}

bool DomeModel::shutterUnitPresent() const {
    return locked([&] { return shutter.present(); });
}

bool DomeModel::bonded() const {
    return locked([&] { return shutter.bonded(); });
}

int DomeModel::ticksPerRevolution() const {
    return locked([&] { return encoderTicks; });
}

double DomeModel::homeAzimuth() const {
    return locked([&] { return homePosition; });
}

double DomeModel::parkAzimuth() const {
    return locked([&] { return parkPosition; });
}

bool DomeModel::atHome() const {
    return locked([&] { return standingAt(homePosition); });
}

bool DomeModel::atPark() const {
    return locked([&] { return standingAt(parkPosition); });
}

std::string DomeModel::report() const {
    return locked([&] { return reportLocked(); });
}

std::size_t DomeModel::commandCount() const {
    return locked([&] { return commandsReceived; });
}

std::string DomeModel::lastCommand() const {
    return locked([&] { return latestCommand; });
}

// The bond is asked of the shutter because loseBond, allowBond and BTFORCE work on it without
// updating activeFaults, whose own flag may be out of date.
Faults DomeModel::faults() const {
    return locked([&] {
        Faults faults = activeFaults;
        faults.bondLost = shutter.bondLost();
        return faults;
    });
}

// Catching up first lets the time already passed run under the old stall limit. The stall and the
// bond must also be handed to the rotator and the shutter, which act on their own copies. Clearing
// the bond fault lifts the block on bonding.
void DomeModel::setFaults(const Faults& faults) {
    std::lock_guard<std::mutex> lock(mutex);
    catchUp();
    activeFaults = faults;
    rotator.setStallAfter(faults.stallAfterSeconds);
    if (faults.bondLost) {
        shutter.loseBond();
    } else {
        shutter.allowBond();
    }
}

// Replaces the count and does not add to it. There is no catching up here or in the setters below
// that shape replies only, as they do not alter how the dome moves.
void DomeModel::setSilent(int count) {
    std::lock_guard<std::mutex> lock(mutex);
    activeFaults.silent = count;
}

void DomeModel::setGarbage(int count) {
    std::lock_guard<std::mutex> lock(mutex);
    activeFaults.garbage = count;
}

void DomeModel::setLongReplies(int count) {
    std::lock_guard<std::mutex> lock(mutex);
    activeFaults.longReplies = count;
}

void DomeModel::setPartial(int count) {
    std::lock_guard<std::mutex> lock(mutex);
    activeFaults.partial = count;
}

void DomeModel::setLateSeconds(double seconds) {
    std::lock_guard<std::mutex> lock(mutex);
    // Written as a test for more than zero, so that a negative delay and a NaN both become no
    // delay.
    activeFaults.lateSeconds = seconds > 0.0 ? seconds : 0.0;
}

void DomeModel::setBatteryForm(BatteryForm form) {
    std::lock_guard<std::mutex> lock(mutex);
    activeFaults.batteryForm = form;
}

void DomeModel::setRefuseStop(int count) {
    std::lock_guard<std::mutex> lock(mutex);
    activeFaults.refuseStop = count;
}

// The value is kept twice: in activeFaults for faults() to report, and in the rotator, which acts
// on it. No value switches the rule off.
void DomeModel::setStallAfter(std::optional<double> seconds) {
    std::lock_guard<std::mutex> lock(mutex);
    catchUp();
    activeFaults.stallAfterSeconds = seconds;
    rotator.setStallAfter(seconds);
}

// Without catching up, a dome last asked about 4 s ago would stall where it stood then, losing
// those 4 s of turning.
void DomeModel::stallNow() {
    std::lock_guard<std::mutex> lock(mutex);
    catchUp();
    rotator.stall();
}

// The battery form, the stall limit and the bond stay as they are; each has its own way back.
void DomeModel::clearReplyFaults() {
    std::lock_guard<std::mutex> lock(mutex);
    activeFaults.silent = 0;
    activeFaults.garbage = 0;
    activeFaults.longReplies = 0;
    activeFaults.partial = 0;
    activeFaults.lateSeconds = 0.0;
    activeFaults.refuseStop = 0;
}

// The shutter first travels up to this moment with its bond intact; only then is the bond taken
// away.
void DomeModel::loseBond() {
    std::lock_guard<std::mutex> lock(mutex);
    catchUp();
    shutter.loseBond();
}

void DomeModel::allowBond() {
    std::lock_guard<std::mutex> lock(mutex);
    shutter.allowBond();
}

// As with the bond, time passed so far is applied with the unit in its old state, before it is
// fitted or removed.
void DomeModel::setShutterUnitPresent(bool present) {
    std::lock_guard<std::mutex> lock(mutex);
    catchUp();
    shutter.setPresent(present);
}

}  // namespace zorvisim
