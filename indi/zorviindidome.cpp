#include "indi/zorviindidome.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include <libindi/indicom.h>

#include "contract/hostcodes.h"
#include "contract/zorviversion.h"
#include "host/domedriverinterface.h"
#include "host/hostresultcodes.h"
#include "hostcore/azimuth.h"
#include "hostcore/domelink.h"
#include "hostcore/domesync.h"
#include "hostcore/portsetting.h"
#include "hostcore/settingsdialog.h"
#include "hostcore/shutterprobe.h"
#include "hostkit/inisettings.h"
#include "indi/motionwords.h"

namespace {

constexpr const char* ExtrasTab = "Options";

// The stop after a failed motion holds up the event loop; a quarter second between its looks
// lets a braking drive come to rest without a client waiting long.
constexpr StopConfirmation kStopConfirmation{4, 0.25};

// The `index`th dot-separated number of a version text ("1.31": 1, then 31); INDI takes the
// version as two small numbers.
constexpr uint16_t versionPart(const char* text, int index) {
    for (; index > 0 && *text != '\0'; ++text)
        if (*text == '.') --index;
    uint16_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) value = static_cast<uint16_t>(value * 10 + (*text - '0'));
    return value;
}
static_assert(versionPart("1.31", 0) == 1 && versionPart("1.31", 1) == 31 && versionPart("2", 1) == 0);

// The driver's event log lines come with their line ends; INDI's messages are lines of their own.
std::string withoutLineEnd(const char* line) {
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

}  // namespace

ZorviIndiDome::ZorviIndiDome() {
    // The plug-in opens the port itself, so INDI's serial and TCP connection plug-ins, which
    // would open it first, stay out; the port is a text property of ours (DEVICE_PORT, the name
    // INDI's serial plug-in gives it) stored in the plug-in's own settings.
    setDomeConnection(CONNECTION_NONE);
    SetDomeCapability(DOME_CAN_ABORT | DOME_CAN_ABS_MOVE | DOME_CAN_PARK | DOME_CAN_SYNC | DOME_HAS_SHUTTER);
    setVersion(versionPart(ZorviVersion::Text, 0), versionPart(ZorviVersion::Text, 1));
}

// The supervisor and the link hold the driver's facets: they go before the host does.
ZorviIndiDome::~ZorviIndiDome() {
    motions.reset();
    link.reset();
}

bool ZorviIndiDome::loadPlugin() {
    ServiceChoice services;
    services.settingsPath = IniSettings::defaultPath();
    services.eventLog = [this](const char* line) { LOGF_INFO("%s", withoutLineEnd(line).c_str()); };
    services.patience = LineWatch::Patience::OneTimeOutPerRound;
    if (!host.loadPlugin({}, loadError) || !host.startUnit(UnitChoice{}, loadError) ||
        !host.makeDriver(std::move(services), loadError))
        return false;
    // Half a plug-in is none: the driver answers "not loaded" rather than reach a missing facet.
    if (!host.driver().serialPortParams() || !host.settingsDialog()) {
        loadError = "the plug-in offers no serial port settings or no settings dialog";
        return false;
    }
    link = std::make_unique<DomeLink>(host.dome(), host.line(), host.settings());
    return true;
}

bool ZorviIndiDome::initProperties() {
    INDI::Dome::initProperties();
    // The park azimuth is the plug-in's own setting (below), not INDI's park data file; INDI keeps
    // only whether the dome is parked.
    SetParkDataType(PARK_NONE);
    setDefaultPollingPeriod(500);

    pluginReady = loadPlugin();
    if (!pluginReady) LOGF_ERROR("The plug-in cannot be loaded: %s", loadError.c_str());

    const std::string port = pluginReady ? storedPortName(*host.driver().serialPortParams()) : "";
    IUFillText(&portT[0], "PORT", "Port", port.c_str());
    IUFillTextVector(&portTP, portT, 1, getDeviceName(), "DEVICE_PORT", "Ports", CONNECTION_TAB, IP_RW, 60, IPS_IDLE);

    IUFillSwitch(&homeS[0], "FIND_HOME", "Find home", ISS_OFF);
    IUFillSwitchVector(&homeSP, homeS, 1, getDeviceName(), "DOME_HOME", "Home", MAIN_CONTROL_TAB, IP_RW, ISR_ATMOST1,
                       60, IPS_IDLE);

    const UserSettings stored = pluginReady ? host.settings().stored() : UserSettings{};
    IUFillNumber(&positionsN[0], "HOME_AZ", "Home (deg)", "%5.1f", 0.0, 360.0, 0.0, stored.homeAzimuth);
    IUFillNumber(&positionsN[1], "PARK_AZ", "Park (deg)", "%5.1f", 0.0, 360.0, 0.0, stored.parkAzimuth);
    IUFillNumberVector(&positionsNP, positionsN, 2, getDeviceName(), "ZORVI_AZIMUTHS", "Home and park", ExtrasTab,
                       IP_RW, 60, IPS_IDLE);

    IUFillSwitch(&eventLogS[0], "EVENT_LOG_ON", "On", stored.logEvents ? ISS_ON : ISS_OFF);
    IUFillSwitch(&eventLogS[1], "EVENT_LOG_OFF", "Off", stored.logEvents ? ISS_OFF : ISS_ON);
    IUFillSwitchVector(&eventLogSP, eventLogS, 2, getDeviceName(), "ZORVI_EVENT_LOG", "Event log", ExtrasTab, IP_RW,
                       ISR_1OFMANY, 60, IPS_IDLE);
    return true;
}

void ZorviIndiDome::ISGetProperties(const char* dev) {
    INDI::Dome::ISGetProperties(dev);
    // Settings, so they can be changed with the link down too.
    defineProperty(&portTP);
    defineProperty(&positionsNP);
    defineProperty(&eventLogSP);
}

bool ZorviIndiDome::updateProperties() {
    INDI::Dome::updateProperties();
    if (timerId >= 0) RemoveTimer(timerId);
    timerId = -1;
    if (isConnected()) {
        defineProperty(&homeSP);
        afterLink();
        timerId = SetTimer(getCurrentPollingPeriod());
    } else {
        deleteProperty(homeSP.name);
    }
    return true;
}

bool ZorviIndiDome::Connect() {
    if (!pluginReady) {
        LOGF_ERROR("The plug-in cannot be loaded: %s", loadError.c_str());
        return false;
    }
    host.line().beginRound();
    const std::string port = storedPortName(*host.driver().serialPortParams());
    const LinkResult linked = link->link();
    if (!linked.ok()) {
        std::string message = linked.hostCode != 0 ? commandFailure("Link to " + port, linked.hostCode, linked.finding)
                                                   : "Link to " + port + " failed: " + linked.problem;
        const std::string& reason = host.line().openFailureReason();
        if (!reason.empty()) message += " (" + reason + ")";
        LOGF_ERROR("%s", message.c_str());
        return false;
    }
    if (linked.portStored && *linked.portStored != 0)
        LOGF_WARN("Linked, but the port was not stored in %s: %s", host.settings().path().c_str(),
                  host.settings().lastErrorReason().c_str());
    // A fresh link knows nothing of the dome yet: no motion is followed, the shutter is asked anew.
    motions = std::make_unique<MotionSupervisor>(host.dome(), host.line(), timer, kStopConfirmation);
    readTrouble = ReadTrouble::None;
    lastStopProblem.clear();
    positionShown = false;
    LOGF_INFO("Linked to the unit on %s.", port.c_str());
    return true;
}

bool ZorviIndiDome::Disconnect() {
    if (pluginReady) link->unlink();
    motions.reset();
    return true;
}

void ZorviIndiDome::afterLink() {
    InitPark();
    host.line().beginRound();
    motions->shutter().told(askShutter(host.dome(), host.line()));
    showShutter(IPS_OK, nullptr);
    readIdlePosition();
    showUnitAzimuths();
}

void ZorviIndiDome::showUnitAzimuths() {
    // The stored azimuths are what the user asked for last; a unit that holds others (set while
    // the link was down, or by another host) is given them. Without stored ones the unit's are shown.
    const SettingsDialog::Shown unit = host.settingsDialog()->read();
    if (!unit.ok()) {
        const std::string why = unit.problem.empty() ? describeHostCode(unit.code) : unit.problem;
        positionsNP.s = IPS_ALERT;
        IDSetNumber(&positionsNP, "The unit's home and park azimuths could not be read: %s.", why.c_str());
        return;
    }
    if (host.settings().holdsAzimuths()) {
        const UserSettings wanted = shownSettings();
        const UserSettings& held = unit.settings;
        if (!sameWireAzimuth(held.homeAzimuth, wanted.homeAzimuth) ||
            !sameWireAzimuth(held.parkAzimuth, wanted.parkAzimuth)) {
            LOGF_INFO("The unit held home %.1f and park %.1f; sending the stored %.1f and %.1f.", held.homeAzimuth,
                      held.parkAzimuth, wanted.homeAzimuth, wanted.parkAzimuth);
            storeSettings(wanted);
        }
        return;
    }
    positionsN[0].value = unit.settings.homeAzimuth;
    positionsN[1].value = unit.settings.parkAzimuth;
    positionsNP.s = IPS_OK;
    IDSetNumber(&positionsNP, "The unit's home and park azimuths.");
}

void ZorviIndiDome::TimerHit() {
    if (!isConnected() || !motions) return;
    timerId = -1;
    host.line().beginRound();
    showPoll(motions->poll());
    if (!host.line().unitSilent() && !motions->moving()) readIdlePosition();
    if (unitGone()) return;
    if (host.line().unitSilent()) noteReadTrouble(ReadTrouble::Silent);
    timerId = SetTimer(getCurrentPollingPeriod());
}

void ZorviIndiDome::showPoll(const MotionSupervisor::Poll& poll) {
    for (const MotionProgress& progress : poll.progress) showProgress(progress);
    for (const MotionOutcome& outcome : poll.outcomes) showOutcome(outcome);
    if (poll.retriedStop) showRetriedStop(*poll.retriedStop);
}

void ZorviIndiDome::showProgress(const MotionProgress& progress) {
    if (progress.reading.fresh) showAzimuth(progress.reading.position.azimuth);
    showShutterIfChanged();
}

void ZorviIndiDome::showOutcome(const MotionOutcome& outcome) {
    if (outcome.arrived())
        showArrival(outcome);
    else
        showFailure(outcome, motionFailure(outcome));
}

void ZorviIndiDome::showArrival(const MotionOutcome& outcome) {
    const double az = outcome.position.azimuth;
    if (outcome.azimuthChecked) DomeAbsPosN[0].value = az;
    switch (outcome.kind) {
        case MotionKind::Goto:
            setDomeState(DOME_SYNCED);
            DomeAbsPosNP.s = IPS_OK;
            IDSetNumber(&DomeAbsPosNP, "Arrived at azimuth %.1f.", az);
            break;
        case MotionKind::FindHome:
            IDSetNumber(&DomeAbsPosNP, nullptr);
            homeSP.s = IPS_OK;
            IUResetSwitch(&homeSP);
            setDomeState(DOME_IDLE);
            IDSetSwitch(&homeSP, "At home, azimuth %.1f.", az);
            break;
        case MotionKind::Park:
            IDSetNumber(&DomeAbsPosNP, nullptr);
            showShutter(IPS_OK, "Shutter closed.");
            SetParked(true);
            break;
        case MotionKind::Unpark:
            showShutter(IPS_OK, "Shutter open.");
            SetParked(false);
            break;
        case MotionKind::Open: showShutter(IPS_OK, "Shutter open."); break;
        case MotionKind::Close: showShutter(IPS_OK, "Shutter closed."); break;
    }
}

void ZorviIndiDome::showFailure(const MotionOutcome& outcome, const std::string& message) {
    if (outcome.stop.azimuth) DomeAbsPosN[0].value = *outcome.stop.azimuth;
    const bool turned = outcome.kind != MotionKind::Open && outcome.kind != MotionKind::Close;
    // The base class's motion switches end with the motion; the Alert below says how it ended.
    if (turned) setDomeState(DOME_IDLE);
    switch (outcome.kind) {
        case MotionKind::Goto:
            DomeAbsPosNP.s = IPS_ALERT;
            IDSetNumber(&DomeAbsPosNP, "%s", message.c_str());
            break;
        case MotionKind::FindHome:
            homeSP.s = IPS_ALERT;
            IUResetSwitch(&homeSP);
            IDSetSwitch(&homeSP, "%s", message.c_str());
            break;
        case MotionKind::Park:
        case MotionKind::Unpark:
            ParkSP.s = IPS_ALERT;
            IDSetSwitch(&ParkSP, "%s", message.c_str());
            showShutter(IPS_ALERT, nullptr);
            break;
        case MotionKind::Open:
        case MotionKind::Close:
            // The shutter's last known state stays as it was, so the idle poll does not cover the
            // Alert with an Ok of its own before anyone has seen it.
            showShutter(IPS_ALERT, message.c_str());
            break;
    }
}

void ZorviIndiDome::showRetriedStop(const StopReport& report) {
    if (report.confirmed) {
        // The unit answers again, and the stop that went unanswered is now taken: only now does
        // the dome stand.
        if (report.azimuth) DomeAbsPosN[0].value = *report.azimuth;
        readTrouble = ReadTrouble::None;
        lastStopProblem.clear();
        DomeAbsPosNP.s = IPS_IDLE;
        IDSetNumber(&DomeAbsPosNP, "The unit answers again; the dome was stopped at azimuth %.1f.",
                    DomeAbsPosN[0].value);
        return;
    }
    // A unit still silent was told so already; one that answers but does not stand is news.
    if (host.line().unitSilent() || report.problem == lastStopProblem) return;
    lastStopProblem = report.problem;
    DomeAbsPosNP.s = IPS_ALERT;
    IDSetNumber(&DomeAbsPosNP, "The stop is not confirmed: %s; the dome may still be moving.", report.problem.c_str());
}

void ZorviIndiDome::readIdlePosition() {
    const PositionRead read = motions->position().read();
    if (host.line().unitSilent() || host.line().wentAway()) return;
    if (!read.fresh) {
        noteReadTrouble(ReadTrouble::NoNumber);
        return;
    }
    showAzimuth(read.position.azimuth);
    motions->shutter().sawElevation(read.position.elevation);
    showShutterIfChanged();
    noteReadTrouble(ReadTrouble::None);
}

void ZorviIndiDome::noteReadTrouble(ReadTrouble trouble) {
    if (trouble == readTrouble) return;
    readTrouble = trouble;
    // Before the first good read the value shown is no reading at all.
    const bool readOnce = motions->position().lastGood().has_value();
    switch (trouble) {
        case ReadTrouble::Silent:
            DomeAbsPosNP.s = IPS_ALERT;
            IDSetNumber(&DomeAbsPosNP, "The unit did not answer within the 5 s reply time-out; %s.",
                        readOnce ? "the azimuth shown is the last known" : "no azimuth has been read from it yet");
            return;
        case ReadTrouble::NoNumber:
            DomeAbsPosNP.s = IPS_ALERT;
            IDSetNumber(&DomeAbsPosNP, "The unit did not answer the azimuth read with a number; %s.",
                        readOnce ? "the azimuth shown is the last good one" : "no azimuth has been read from it yet");
            return;
        case ReadTrouble::None: break;
    }
    // While a stop is owed the dome may drive on: it stays Alert until the stop is confirmed.
    if (motions->owesStop()) return;
    if (DomeAbsPosNP.s == IPS_ALERT && !motions->rotation()) DomeAbsPosNP.s = IPS_IDLE;
    IDSetNumber(&DomeAbsPosNP, "The unit answers again.");
}

void ZorviIndiDome::showAzimuth(double azimuth) {
    if (positionShown && sameWireAzimuth(azimuth, DomeAbsPosN[0].value)) return;
    DomeAbsPosN[0].value = azimuth;
    IDSetNumber(&DomeAbsPosNP, nullptr);
    positionShown = true;
}

void ZorviIndiDome::showShutter(IPState state, const char* message) {
    shownShutter = motions ? motions->shutter().view() : ShutterView::Unknown;
    IUResetSwitch(&DomeShutterSP);
    switch (shownShutter) {
        case ShutterView::Open: m_ShutterState = SHUTTER_OPENED; break;
        case ShutterView::Closed: m_ShutterState = SHUTTER_CLOSED; break;
        case ShutterView::Opening:
        case ShutterView::Closing: m_ShutterState = SHUTTER_MOVING; break;
        case ShutterView::PartWay:
        case ShutterView::Unknown: m_ShutterState = SHUTTER_UNKNOWN; break;
    }
    // The switch points where the shutter is, or where it is going while it moves.
    if (shownShutter == ShutterView::Open || shownShutter == ShutterView::Opening)
        DomeShutterS[SHUTTER_OPEN].s = ISS_ON;
    if (shownShutter == ShutterView::Closed || shownShutter == ShutterView::Closing)
        DomeShutterS[SHUTTER_CLOSE].s = ISS_ON;
    DomeShutterSP.s = shutterMoving(shownShutter) ? IPS_BUSY : state;
    if (message != nullptr)
        IDSetSwitch(&DomeShutterSP, "%s", message);
    else
        IDSetSwitch(&DomeShutterSP, nullptr);
}

void ZorviIndiDome::showShutterIfChanged() {
    const ShutterView now = motions->shutter().view();
    if (now == shownShutter) return;
    const bool arrived = shutterMoving(shownShutter) && !shutterMoving(now);
    showShutter(IPS_OK, arrived ? (now == ShutterView::Open ? "Shutter open." : "Shutter closed.") : nullptr);
}

bool ZorviIndiDome::unitGone() {
    if (!host.line().wentAway()) return false;
    const std::string message =
        "The unit went away (" + storedPortName(*host.driver().serialPortParams()) + " closed); disconnected";
    if (motions) {
        for (const MotionOutcome& outcome : motions->stop(MotionOutcome::Cause::PollFailed).outcomes)
            showFailure(outcome, motionName(outcome.kind, outcome.target) + " failed: " + message +
                                     "; the dome may still be moving");
    }
    link->unlink();
    motions.reset();
    LOGF_ERROR("%s.", message.c_str());
    setConnected(false, IPS_ALERT, message.c_str());
    updateProperties();
    return true;
}

IPState ZorviIndiDome::startMotion(const Motion& motion) {
    if (!motions) return IPS_ALERT;
    host.line().beginRound();
    const std::optional<MotionOutcome> failed = motions->start(motion);
    if (unitGone()) return IPS_ALERT;
    if (failed) {
        LOGF_ERROR("%s", motionFailure(*failed).c_str());
        // What the failed start left the host knowing of the shutter is shown with the Alert, so
        // the idle poll finds nothing new to cover it with an Ok.
        if (motion.shutterGoing() != ShutterView::Unknown) showShutter(IPS_ALERT, nullptr);
        return IPS_ALERT;
    }
    if (motion.shutterGoing() != ShutterView::Unknown) showShutter(IPS_BUSY, nullptr);
    return IPS_BUSY;
}

IPState ZorviIndiDome::MoveAbs(double requested) {
    const Motion motion = Motion::gotoAzimuth(requested);
    if (const std::string refusal = motion.refusal(); !refusal.empty()) {
        LOGF_ERROR("Goto refused: %s.", refusal.c_str());
        return IPS_ALERT;
    }
    return startMotion(motion);
}

IPState ZorviIndiDome::Move(DomeDirection dir, DomeMotionCommand operation) {
    if (operation == MOTION_STOP) return Abort() ? IPS_IDLE : IPS_ALERT;
    // The unit turns only to an azimuth, the short way round: 179 degrees ahead is as far as it
    // goes in the asked direction. Stop (or Abort) ends the turn sooner.
    const double ahead = dir == DOME_CW ? 179.0 : -179.0;
    const double target = std::fmod(DomeAbsPosN[0].value + ahead + 360.0, 360.0);
    const IPState state = MoveAbs(target);
    if (state == IPS_BUSY)
        LOGF_INFO("Turning %s, at most to azimuth %.1f.", dir == DOME_CW ? "clockwise" : "counter-clockwise", target);
    return state;
}

// The plug-in closes the shutter and then sends the dome to its park azimuth.
IPState ZorviIndiDome::Park() { return startMotion(Motion::park(positionsN[1].value)); }

// The plug-in opens the shutter and unparks at once.
IPState ZorviIndiDome::UnPark() { return startMotion(Motion::unpark()); }

IPState ZorviIndiDome::ControlShutter(ShutterOperation operation) {
    return startMotion(operation == SHUTTER_OPEN ? Motion::openShutter() : Motion::closeShutter());
}

void ZorviIndiDome::settleStopped(const MotionOutcome& outcome) {
    switch (outcome.kind) {
        case MotionKind::FindHome:
            homeSP.s = IPS_IDLE;
            IUResetSwitch(&homeSP);
            IDSetSwitch(&homeSP, nullptr);
            break;
        case MotionKind::Park:
        case MotionKind::Unpark:
            ParkSP.s = IPS_IDLE;
            IDSetSwitch(&ParkSP, nullptr);
            showShutter(IPS_IDLE, nullptr);
            break;
        case MotionKind::Open:
        case MotionKind::Close: showShutter(IPS_IDLE, nullptr); break;
        case MotionKind::Goto: break;
    }
}

bool ZorviIndiDome::Abort() {
    if (!motions) return false;
    host.line().beginRound();
    const bool rotating = motions->rotation().has_value();
    const MotionSupervisor::Stopped stopped = motions->stop();
    if (unitGone()) return false;
    for (const MotionOutcome& outcome : stopped.outcomes) settleStopped(outcome);
    setDomeState(DOME_IDLE);
    if (rotating) DomeAbsPosNP.s = IPS_IDLE;
    const StopReport& report = stopped.report;
    if (report.azimuth) DomeAbsPosN[0].value = *report.azimuth;
    if (!report.confirmed) {
        std::string message = "The stop is not confirmed: " + report.problem;
        if (host.line().unitSilent()) message += " within the 5 s reply time-out";
        DomeAbsPosNP.s = IPS_ALERT;
        IDSetNumber(&DomeAbsPosNP, "%s; the dome may still be moving.", message.c_str());
        return false;
    }
    if (rotating && report.azimuth)
        IDSetNumber(&DomeAbsPosNP, "Stopped at azimuth %.1f.", *report.azimuth);
    else
        IDSetNumber(&DomeAbsPosNP, rotating ? "Stopped." : nullptr);
    return true;
}

bool ZorviIndiDome::Sync(double requested) {
    if (!motions) return false;
    host.line().beginRound();
    const SyncResult synced = syncAzimuth(host.dome(), host.line(), requested);
    if (unitGone()) return false;
    if (!synced.refusal.empty()) {
        LOGF_ERROR("Sync refused: %s.", synced.refusal.c_str());
        return false;
    }
    if (!synced.ok()) {
        LOGF_ERROR("%s",
                   commandFailure("Sync to " + azimuthText(synced.sent), synced.hostCode, synced.finding).c_str());
        return false;
    }
    readIdlePosition();
    LOGF_INFO("Synced: the dome's azimuth is now %.1f.", synced.sent);
    return true;
}

UserSettings ZorviIndiDome::shownSettings() const {
    UserSettings settings;
    settings.homeAzimuth = positionsN[0].value;
    settings.parkAzimuth = positionsN[1].value;
    settings.logEvents = eventLogS[0].s == ISS_ON;
    return settings;
}

bool ZorviIndiDome::storeSettings(const UserSettings& settings) {
    if (!pluginReady) return false;
    host.line().beginRound();
    const SettingsDialog::Applied applied = host.settingsDialog()->apply(settings);
    if (unitGone()) return false;
    const std::string& path = host.settings().path();
    if (!applied.refusal.empty() || applied.code != HostResult::Ok) {
        std::string message = applied.refusal.empty()
                                  ? commandFailure("Storing the settings in " + path, applied.code, LineFinding{})
                                  : "The settings were not stored: " + applied.refusal;
        if (!host.settings().lastErrorReason().empty()) message += " (" + host.settings().lastErrorReason() + ")";
        positionsNP.s = IPS_ALERT;
        eventLogSP.s = IPS_ALERT;
        IDSetNumber(&positionsNP, "%s", message.c_str());
        IDSetSwitch(&eventLogSP, nullptr);
        return false;
    }
    eventLogSP.s = IPS_OK;
    if (!applied.unitProblem.empty()) {
        positionsNP.s = IPS_ALERT;
        IDSetNumber(&positionsNP, "Stored in %s, but %s.", path.c_str(), applied.unitProblem.c_str());
        IDSetSwitch(&eventLogSP, nullptr);
        return false;
    }
    positionsNP.s = IPS_OK;
    IDSetNumber(&positionsNP, "Stored in %s%s.", path.c_str(), isConnected() ? " and sent to the unit" : "");
    IDSetSwitch(&eventLogSP, nullptr);
    return true;
}

bool ZorviIndiDome::setPort(const char* name) {
    const std::string old = storedPortName(*host.driver().serialPortParams());
    if (const std::string problem = portNameProblem(name); !problem.empty()) {
        IUSaveText(&portT[0], old.c_str());
        portTP.s = IPS_ALERT;
        // The refused text itself may be too long for a message.
        IDSetText(&portTP, "The port was not stored in %s: %s; the link keeps using %s.",
                  host.settings().path().c_str(), problem.c_str(), old.c_str());
        return false;
    }
    // A mistyped name must not replace the port that works: it is stored once a link through
    // it has worked.
    host.settings().setRunPort(name, true);
    portTP.s = IPS_OK;
    IDSetText(&portTP, "Port %s is used from the next link, and stored once a link through it works.", name);
    return true;
}

bool ZorviIndiDome::ISNewText(const char* dev, const char* name, char* texts[], char* names[], int n) {
    if (dev != nullptr && std::strcmp(dev, getDeviceName()) == 0 && std::strcmp(name, portTP.name) == 0) {
        IUUpdateText(&portTP, texts, names, n);
        if (!pluginReady) {
            portTP.s = IPS_ALERT;
            IDSetText(&portTP, "The plug-in cannot be loaded: %s", loadError.c_str());
            return true;
        }
        setPort(portT[0].text);
        return true;
    }
    return INDI::Dome::ISNewText(dev, name, texts, names, n);
}

bool ZorviIndiDome::ISNewNumber(const char* dev, const char* name, double values[], char* names[], int n) {
    if (dev != nullptr && std::strcmp(dev, getDeviceName()) == 0 && std::strcmp(name, positionsNP.name) == 0) {
        const UserSettings before = shownSettings();
        if (IUUpdateNumber(&positionsNP, values, names, n) != 0) {
            positionsNP.s = IPS_ALERT;
            IDSetNumber(&positionsNP, "Azimuths run from 0 to 360.");
            return true;
        }
        if (!storeSettings(shownSettings()) && !isConnected()) {
            positionsN[0].value = before.homeAzimuth;
            positionsN[1].value = before.parkAzimuth;
        }
        return true;
    }
    return INDI::Dome::ISNewNumber(dev, name, values, names, n);
}

bool ZorviIndiDome::ISNewSwitch(const char* dev, const char* name, ISState* states, char* names[], int n) {
    if (dev != nullptr && std::strcmp(dev, getDeviceName()) == 0) {
        if (std::strcmp(name, homeSP.name) == 0) {
            IUUpdateSwitch(&homeSP, states, names, n);
            if (homeS[0].s == ISS_ON) {
                const IPState state = startMotion(Motion::findHome(positionsN[0].value));
                IUResetSwitch(&homeSP);
                if (state == IPS_BUSY) homeS[0].s = ISS_ON;
                homeSP.s = state;
                IDSetSwitch(&homeSP, state == IPS_BUSY ? "Finding home." : nullptr);
            }
            return true;
        }
        if (std::strcmp(name, eventLogSP.name) == 0) {
            IUUpdateSwitch(&eventLogSP, states, names, n);
            storeSettings(shownSettings());
            return true;
        }
    }
    return INDI::Dome::ISNewSwitch(dev, name, states, names, n);
}
