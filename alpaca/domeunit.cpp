/*
 * Runs one dome unit: links and unlinks it, starts and stops its motions, polls it, and keeps
 * state, last failure and last read problem in `shown`. link() creates the MotionSupervisor in
 * `motions`; while that pointer is empty, motions and aborts are refused. A command returns once
 * its motion has started, and repeated calls of poll() follow it to its end. Work on the line
 * starts with beginRound(), and a mark of the exchange count tells new answers from old ones.
 * noteGone() can empty `motions`, so after it returns true nothing may use that pointer. Nothing
 * here locks, so calls must not overlap.
 */
#include "alpaca/domeunit.h"

#include <cmath>

#include "alpaca/driverwords.h"
#include "contract/hostcodes.h"
#include "host/domedriverinterface.h"
#include "hostcore/azimuth.h"
#include "hostcore/domelink.h"
#include "hostcore/domesync.h"
#include "hostcore/hosteddome.h"
#include "hostcore/linefinding.h"
#include "hostcore/motionsupervisor.h"
#include "hostcore/parkprobe.h"
#include "hostcore/polltimer.h"
#include "hostcore/portsetting.h"
#include "hostcore/positionreader.h"
#include "hostcore/settingsdialog.h"
#include "hostcore/shutterprobe.h"

namespace alpaca {

namespace {

// The stop's looks hold up the poller, and with it every command queued: a quarter second apart
// lets a braking drive come to rest without the state going stale for long.
constexpr StopConfirmation stopConfirmation{4, 0.25};

// PartWay and Unknown both go out as Error, since Alpaca has no number for a shutter resting
// between its ends. Without a default label, a compiler can warn when ShutterView gains a value.
ShutterStatus statusOf(ShutterView view) {
    switch (view) {
        case ShutterView::Open: return ShutterStatus::Open;
        case ShutterView::Closed: return ShutterStatus::Closed;
        case ShutterView::Opening: return ShutterStatus::Opening;
        case ShutterView::Closing: return ShutterStatus::Closing;
        case ShutterView::PartWay:
        case ShutterView::Unknown: break;
    }
    return ShutterStatus::Error;
}

// Alpaca's range: 0 up to, but not including, 360.
AlpacaResult azimuthRange(double azimuth) {
    // 359.9 passes; 360.0, -0.1 and NaN are refused, not wrapped round.
    if (std::isfinite(azimuth) && azimuth >= 0.0 && azimuth < 360.0) return {};
    return reservedError(AlpacaCodes::InvalidValue, "an azimuth runs from 0 to below 360 degrees");
}

}  // namespace

// Only prepares the link; link() makes it. `motions` stays empty until then.
DomeUnit::DomeUnit(HostedDome& host, PollTimer& timer, UnitTuning tuning, Log log)
    : host(host), timer(timer), tuning(tuning), log(std::move(log)),
      domeLink(std::make_unique<DomeLink>(host.dome(), host.line(), host.settings())) {}

// Defined here because the unique_ptr members can only delete types that are complete, as the
// includes above make them.
DomeUnit::~DomeUnit() = default;

// Asked of the driver's port parameters each time, the same ones setPortName writes.
std::string DomeUnit::portName() const { return storedPortName(*host.driver().serialPortParams()); }

bool DomeUnit::busy() const { return motions && motions->busy(); }

AlpacaResult DomeUnit::link() {
    // A second connect changes nothing: a running motion and the home and park marks stay as they
    // are.
    if (motions) return {};
    host.line().beginRound();
    const std::string port = portName();
    const LinkResult linked = domeLink->link();
    if (!linked.ok()) {
        AlpacaResult failure = linkFailure(port, linked, host.line());
        log("connect failed: " + failure.message);
        return failure;
    }
    // A port that could not be stored does not undo the link; it is only logged. When portStored
    // is empty, there is nothing to report.
    if (linked.portStored && *linked.portStored != 0)
        log("linked, but the port was not stored in " + host.settings().path() + ": " +
            host.settings().lastErrorReason());
    else if (linked.portStored)
        log("stored serial port " + port + " in " + host.settings().path());
    // A fresh link knows nothing of the dome: no motion followed, the shutter asked anew.
    motions = std::make_unique<MotionSupervisor>(host.dome(), host.line(), timer, stopConfirmation);
    // Also drops the failure an earlier connection left behind, such as PortGone.
    shown = UnitSnapshot{};
    shown.connected = true;
    homedAt.reset();
    parkedAt.reset();
    motions->shutter().told(askShutter(host.dome(), host.line()));
    // A park made by another host (zorvictl) or before the server started is the unit's to know.
    const ParkAnswer parked = askParked(host.dome(), host.line());
    // Taken after the shutter and park questions, so noteReading judges the azimuth read alone. If
    // that read fails, link() still succeeds and the reason stays in readProblem.
    const std::size_t mark = host.line().exchanges();
    motions->position().read();
    noteReading(mark);
    // No answer is logged and atpark stays false. An answer of yes counts only with a good
    // azimuth, because parkedAt holds the place update() compares later readings with, not just a
    // yes or no.
    if (!parked.parked)
        log(operationFailure("reading whether the dome is parked", parked.hostCode, parked.finding, host.line())
                .message +
            "; atpark is false");
    else if (const std::optional<Position>& good = motions->position().lastGood(); *parked.parked && good)
        parkedAt = good->azimuth;
    update();
    log("linked to the unit on " + port + (parkedAt ? ", parked" : ""));
    return {};
}

// Leaves the link and `motions` alone, so unlink() can still decide to stay connected. With no
// motion running there is nothing to stop, and that counts as success.
AlpacaResult DomeUnit::stopForUnlink() {
    if (!motions || !motions->busy()) return {};
    host.line().beginRound();
    const MotionSupervisor::Stopped stopped = motions->stop();
    for (const MotionOutcome& outcome : stopped.outcomes)
        log("the motion to " + outcome.target + " was cancelled by the disconnect");
    if (stopped.report.azimuth) log("stopped at azimuth " + azimuthText(*stopped.report.azimuth));
    return stopFailure(stopped.report, host.line());
}

AlpacaResult DomeUnit::unlink() {
    if (!motions) {
        // Clears what noteGone() left in the snapshot when the port closed by itself.
        shown = UnitSnapshot{};
        return {};
    }
    AlpacaResult stop = stopForUnlink();
    // A failed stop keeps the link, since cutting it would leave a turning dome with no way to
    // stop it from here. Once the line has gone away a retry is pointless, so the unlinking goes
    // on and the stop's failure is still returned.
    if (!stop.ok() && !host.line().wentAway()) {
        shown.failure = stop;
        update();
        log(stop.message + "; still connected, so the stop can be tried again");
        return stop;
    }
    domeLink->unlink();
    motions.reset();
    shown = UnitSnapshot{};
    log("unlinked from the unit");
    return stop;
}

// `mark` is the exchange count from before the read, so an older answer is not taken for a new
// one. A failed reading sets readProblem but leaves the last good time and azimuth in place.
void DomeUnit::noteReading(std::size_t mark) {
    const LineWatch& line = host.line();
    if (azimuthAnswered(line, mark)) {
        // Two clocks: timer.now() is also what the motion timeout runs on, while the system clock
        // gives the time that devicestate sends as TimeStamp.
        shown.readAt = timer.now();
        shown.state.readAt = std::chrono::system_clock::now();
        shown.readProblem = {};
        return;
    }
    const LineFinding finding = findAzimuthMissing(line, mark);
    // Nothing asked this round (a stop held the line): what was known stands.
    if (!finding.found()) return;
    shown.readProblem = driverError(errorOf(finding.kind), "reading the azimuth: " + finding.words);
}

// Turns a closed port into the unlinked state. `motions` must be set when this is called, because
// a closed line makes it stop the supervisor and then drop it. On true, callers return
// shown.failure or simply leave.
bool DomeUnit::noteGone() {
    if (!host.line().wentAway()) return false;
    const std::string port = portName();
    for (const MotionOutcome& outcome : motions->stop(MotionOutcome::Cause::PollFailed).outcomes)
        log("the motion to " + outcome.target + " failed: the port went away; the dome may still be moving");
    domeLink->unlink();
    motions.reset();
    shown.failure = driverError(DriverError::PortGone, port + " closed; connect again once it is back");
    // Set by hand, because update() returns early once `motions` is empty and would leave the dome
    // slewing for ever.
    shown.state.slewing = false;
    shown.state.shutter = ShutterStatus::Error;
    log("the unit went away (" + port + " closed)");
    return true;
}

// An arrival at park or home records the azimuth reached, from which update() derives atPark and
// atHome. Other arrivals are only logged.
void DomeUnit::noteOutcome(const MotionOutcome& outcome) {
    if (outcome.arrived()) {
        const double at = outcome.position.azimuth;
        if (outcome.kind == MotionKind::Park) parkedAt = at;
        if (outcome.kind == MotionKind::FindHome) homedAt = at;
        log("arrived: " + outcome.target + (outcome.azimuthChecked ? ", azimuth " + azimuthText(at) : std::string()));
        return;
    }
    // An outcome that did not arrive need not be a failure; when motionFailure finds none, the
    // last failure stays as it was.
    const AlpacaResult failure = motionFailure(outcome, host.line());
    if (failure.ok()) return;
    shown.failure = failure;
    log(failure.message);
}

void DomeUnit::timeOutMotion() {
    // With a limit of 300 seconds, a motion started at 1000 is stopped by the first poll at 1300
    // or later. `motions` must be set, which poll() ensures by calling noteGone() first.
    if (!motions->moving() || timer.now() - motionStartedAt < tuning.motionTimeoutSeconds) return;
    const MotionSupervisor::Stopped stopped = motions->stop(MotionOutcome::Cause::TimedOut);
    for (const MotionOutcome& outcome : stopped.outcomes) noteOutcome(outcome);
}

// Does nothing while unlinked. The order matters: outcomes first, then the check for a closed
// port, then the reading and the timeout, and update() last so that the snapshot shows the result
// of them all.
void DomeUnit::poll() {
    if (!motions) return;
    LineWatch& line = host.line();
    line.beginRound();
    const std::size_t mark = line.exchanges();
    const MotionSupervisor::Poll round = motions->poll();
    for (const MotionOutcome& outcome : round.outcomes) noteOutcome(outcome);
    // A stop that had failed before has now been confirmed, so the failure it left no longer
    // holds.
    if (round.retriedStop && round.retriedStop->confirmed) {
        shown.failure = {};
        log("the unit answers again; the dome was stopped");
    }
    // An idle dome is read here, but only when the supervisor's own poll brought no azimuth and
    // the line is neither silent nor held back; otherwise the unit would be asked twice or in
    // vain.
    if (!motions->moving() && !line.unitSilent() && !line.holdingBack() && !azimuthAnswered(line, mark))
        motions->position().read();
    if (noteGone()) return;
    noteReading(mark);
    timeOutMotion();
    update();
}

// Derives the snapshot from the supervisor and the two marks. Whatever changes those must call it
// afterwards, or the next read shows the old state.
void DomeUnit::update() {
    shown.exchanges = host.line().exchanges();
    if (!motions) return;
    DomeState& state = shown.state;
    if (const std::optional<Position>& good = motions->position().lastGood()) {
        state.azimuth = wireAzimuth(good->azimuth);
        // A rotation away, by any means, ends "at home" and "at park".
        if (homedAt && !arrivedAt(good->azimuth, *homedAt)) homedAt.reset();
        if (parkedAt && !arrivedAt(good->azimuth, *parkedAt)) parkedAt.reset();
    }
    // A rotation that has just begun may still be close enough to count as arrived, so a running
    // one clears both marks whatever the azimuth says.
    if (motions->rotation()) {
        homedAt.reset();
        parkedAt.reset();
    }
    state.atHome = homedAt.has_value();
    state.atPark = parkedAt.has_value();
    state.slewing = motions->busy();
    state.shutter = statusOf(motions->shutter().view());
}

// Shared path of slew, park and findHome: returns once the motion has started or failed to. `what`
// serves as the log line and as the start of the failure's words.
AlpacaResult DomeUnit::startMotion(const Motion& motion, const std::string& what) {
    // After the port closed by itself, shown.failure still says so, which tells the client more
    // than a bare NotConnected.
    if (!motions) return shown.failure.ok() ? reservedError(AlpacaCodes::NotConnected, "not connected") : shown.failure;
    host.line().beginRound();
    shown.failure = {};
    motionStartedAt = timer.now();
    const std::optional<MotionOutcome> failed = motions->start(motion);
    // Comes before the look at `failed`, so a closed port is reported as such and not as a motion
    // that failed.
    if (noteGone()) return shown.failure;
    if (failed) {
        AlpacaResult failure = motionFailure(*failed, host.line());
        // The motion did not start, so the caller must not get an ok even when motionFailure has
        // no words for it.
        if (failure.ok()) failure = driverError(DriverError::PluginFailed, what + " did not start");
        log(what + " failed: " + failure.message);
        update();
        return failure;
    }
    // Only motions that turn the dome end "at home" and "at park"; one of the shutter leaves them
    // standing.
    if (motion.turns()) {
        homedAt.reset();
        parkedAt.reset();
    }
    log(what);
    update();
    return {};
}

AlpacaResult DomeUnit::slew(double azimuth) {
    if (AlpacaResult range = azimuthRange(azimuth); !range.ok()) return range;
    return startMotion(Motion::gotoAzimuth(azimuth), "slewing to azimuth " + azimuthText(wireAzimuth(azimuth)));
}

// The park mark is not set here but in noteOutcome(), when a later poll reports the arrival;
// findHome works the same way.
AlpacaResult DomeUnit::park() { return startMotion(Motion::park(host.knownParkAzimuth()), "parking"); }

AlpacaResult DomeUnit::findHome() { return startMotion(Motion::findHome(host.knownHomeAzimuth()), "finding home"); }

// Sends the stop even when no motion is known, unlike stopForUnlink().
AlpacaResult DomeUnit::abort() {
    if (!motions) return shown.failure.ok() ? reservedError(AlpacaCodes::NotConnected, "not connected") : shown.failure;
    host.line().beginRound();
    // Asked before the stop, which ends the motion this is about.
    const bool wasMoving = motions->moving();
    const MotionSupervisor::Stopped stopped = motions->stop();
    if (noteGone()) return shown.failure;
    for (const MotionOutcome& outcome : stopped.outcomes) log("the motion to " + outcome.target + " was aborted");
    const AlpacaResult failure = stopFailure(stopped.report, host.line());
    // Assigned even when ok, so a successful abort also clears an older failure.
    shown.failure = failure;
    // Where the stop left the dome, read as a reading, so the very next GET shows it and not the
    // position of the poll before the stop.
    if (stopped.report.confirmed) {
        const std::size_t mark = host.line().exchanges();
        motions->position().read();
        noteReading(mark);
    }
    if (!failure.ok())
        log("abortslew: " + failure.message);
    else if (wasMoving && stopped.report.azimuth)
        log("stopped at azimuth " + azimuthText(*stopped.report.azimuth));
    update();
    return failure;
}

AlpacaResult DomeUnit::sync(double azimuth) {
    if (AlpacaResult range = azimuthRange(azimuth); !range.ok()) return range;
    if (!motions) return shown.failure.ok() ? reservedError(AlpacaCodes::NotConnected, "not connected") : shown.failure;
    LineWatch& line = host.line();
    line.beginRound();
    shown.failure = {};
    const SyncResult synced = syncAzimuth(host.dome(), line, azimuth);
    if (noteGone()) return shown.failure;
    // A refused value is the client's error and becomes InvalidValue; a failure of the operation
    // itself is reported below with what the line showed.
    if (!synced.refusal.empty()) return reservedError(AlpacaCodes::InvalidValue, synced.refusal);
    if (!synced.ok())
        return operationFailure("synctoazimuth " + azimuthText(synced.sent), synced.hostCode, synced.finding, line);
    const std::size_t mark = line.exchanges();
    // Read back at once, so the next state shows the azimuth the unit now reports.
    motions->position().read();
    noteReading(mark);
    update();
    log("synced: the dome's azimuth is now " + azimuthText(synced.sent));
    return {};
}

AlpacaResult DomeUnit::applySettings(const UserSettings& settings, const std::string& what, std::size_t mark) {
    const SettingsDialog::Applied applied = host.settingsDialog()->apply(settings);
    return appliedResult(applied, what, mark);
}

// Sorts the ways a settings write can end: refused, not stored, stored but with a problem at the
// unit, or done. The third is still an error although the value is in the file.
AlpacaResult DomeUnit::appliedResult(const SettingsDialog::Applied& applied, const std::string& what,
                                     std::size_t mark) {
    const LineWatch& line = host.line();
    const std::string& path = host.settings().path();
    if (!applied.refusal.empty()) {
        // A refusal may come from trouble on the line since `mark`; then the error number names
        // that trouble instead of SettingRefused.
        const LineFinding finding = findAfter(line, mark, FailedOperation::Test);
        return driverError(finding.found() ? errorOf(finding.kind) : DriverError::SettingRefused,
                           what + ": " + applied.refusal);
    }
    if (applied.code != 0) {
        const std::string reason = host.settings().lastErrorReason();
        return driverError(DriverError::SettingRefused, what + ": not stored in " + path + ": " +
                                                            describeCode(applied.code) +
                                                            (reason.empty() ? std::string() : " (" + reason + ")"));
    }
    if (!applied.unitProblem.empty())
        return driverError(DriverError::SettingRefused, what + ": stored in " + path + ", but " + applied.unitProblem);
    log(what + ": stored in " + path + (motions ? " and sent to the unit" : ""));
    return {};
}

// Hands the supervisor's position reader to the dialog, so a read made there also counts as a
// reading for the state.
AlpacaResult DomeUnit::setParkHere() {
    if (!motions) return shown.failure.ok() ? reservedError(AlpacaCodes::NotConnected, "not connected") : shown.failure;
    host.line().beginRound();
    const std::size_t mark = host.line().exchanges();
    const SettingsDialog::Applied applied = host.settingsDialog()->setParkHere(motions->position());
    if (noteGone()) return shown.failure;
    AlpacaResult result = appliedResult(applied, "setpark", mark);
    noteReading(mark);
    // The dome stands where it is to park: parked it is not, until Park brought it there.
    update();
    return result;
}

// Reads all settings, lets `change` alter one and applies the whole set, so the others keep their
// values. It works unlinked too, hence the test of `motions` before noteGone(). The local `shown`
// hides the member of that name.
AlpacaResult DomeUnit::changeSettings(const std::function<void(UserSettings&)>& change, const std::string& what) {
    LineWatch& line = host.line();
    line.beginRound();
    const std::size_t mark = line.exchanges();
    const SettingsDialog::Shown shown = host.settingsDialog()->read();
    if (shown.code != 0)
        return driverError(DriverError::SettingRefused,
                           what + ": the settings could not be read: " + describeCode(shown.code));
    UserSettings settings = shown.settings;
    change(settings);
    AlpacaResult result = applySettings(settings, what, mark);
    if (motions) noteGone();
    return result;
}

AlpacaResult DomeUnit::setHomeAzimuth(double azimuth) {
    if (AlpacaResult range = azimuthRange(azimuth); !range.ok()) return range;
    return changeSettings([azimuth](UserSettings& s) { s.homeAzimuth = wireAzimuth(azimuth); },
                          "home azimuth " + azimuthText(wireAzimuth(azimuth)));
}

AlpacaResult DomeUnit::setParkAzimuth(double azimuth) {
    if (AlpacaResult range = azimuthRange(azimuth); !range.ok()) return range;
    return changeSettings([azimuth](UserSettings& s) { s.parkAzimuth = wireAzimuth(azimuth); },
                          "park azimuth " + azimuthText(wireAzimuth(azimuth)));
}

AlpacaResult DomeUnit::setEventLog(bool on) {
    return changeSettings([on](UserSettings& s) { s.logEvents = on; }, on ? "event log on" : "event log off");
}

// Does not touch the line or a running link: the new name takes effect with the next link().
AlpacaResult DomeUnit::setPortName(const std::string& name) {
    if (const std::string problem = portNameProblem(name); !problem.empty())
        return reservedError(AlpacaCodes::InvalidValue, "the port name " + problem);
    RunSettings& store = host.settings();
    const std::string why =
        storePortName(*host.driver().serialPortParams(), name, [&store] { return store.lastErrorReason(); });
    if (!why.empty())
        return driverError(DriverError::SettingRefused, "the port was not stored in " + store.path() + ": " + why);
    log("stored serial port " + name + " in " + store.path() + ", for the next connect");
    return {};
}

// The port name comes from the driver's parameters, the rest from the same dialog that
// changeSettings() reads before a write.
DomeSettings DomeUnit::settings() {
    DomeSettings settings;
    settings.portName = portName();
    host.line().beginRound();
    const SettingsDialog::Shown dialog = host.settingsDialog()->read();
    settings.homeAzimuth = dialog.settings.homeAzimuth;
    settings.parkAzimuth = dialog.settings.parkAzimuth;
    settings.eventLog = dialog.settings.logEvents;
    return settings;
}

}  // namespace alpaca
