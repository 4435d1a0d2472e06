#include "indi/zorviindidome.h"

#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <libindi/indicom.h>

#include "contract/contractnames.h"
#include "contract/hostcodes.h"
#include "contract/zorviversion.h"
#include "host/domedriverinterface.h"
#include "host/hostresultcodes.h"
#include "hostcore/azimuth.h"
#include "hostcore/domelink.h"
#include "hostcore/domesync.h"
#include "hostcore/parkprobe.h"
#include "hostcore/portsetting.h"
#include "hostcore/settingsdialog.h"
#include "hostcore/shutterprobe.h"
#include "hostkit/inisettings.h"
#include "indi/motionwords.h"
#include "indi/serialports.h"

namespace {

constexpr const char* ExtrasTab = "Options";

// The poll period a user may set: short enough to follow a turning dome, long enough that a
// silent unit's 5 s reply time-out still fits a few rounds a minute.
constexpr uint32_t defaultPollMs = 500;
constexpr uint32_t shortestPollMs = 100;
constexpr uint32_t longestPollMs = 10000;

// The most a relative move may ask: the unit turns the short way round, so half a turn or more
// would go the other way.
constexpr double longestRelativeMove = 180.0;

// The end with a STOP that was not confirmed, as zorvictl and zorvi-alpaca end then.
constexpr int exitMayBeMoving = 5;

// The stop after a failed motion holds up the event loop; a quarter second between its looks
// lets a braking drive come to rest without a client waiting long.
constexpr StopConfirmation stopConfirmation{4, 0.25};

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

ZorviIndiDome::ZorviIndiDome() : wireTrace([this](const std::string& line) { DEBUGF(wireLevel, "%s", line.c_str()); }) {
    // The plug-in opens the port itself, so INDI's serial and TCP connection plug-ins, which
    // would open it first, stay out; the port is a text property of ours (DEVICE_PORT, the name
    // INDI's serial plug-in gives it) stored in the plug-in's own settings.
    setDomeConnection(CONNECTION_NONE);
    SetDomeCapability(DOME_CAN_ABORT | DOME_CAN_ABS_MOVE | DOME_CAN_REL_MOVE | DOME_CAN_PARK | DOME_CAN_SYNC |
                      DOME_HAS_SHUTTER);
    setVersion(versionPart(ZorviVersion::Text, 0), versionPart(ZorviVersion::Text, 1));
    // A level of its own below Debug, so the driver's debug messages can be had without the trace.
    wireLevel = static_cast<unsigned>(INDI::Logger::getInstance().addDebugLevel("Wire trace", "Wire"));
    // The one driver object lives from before libindidriver's main() to the program's end, so the
    // pipe is watched from the event loop's first round on.
    if (stopSignals.wakeFd() >= 0) IEAddCallback(stopSignals.wakeFd(), onStopSignal, this);
}

// libindidriver ends the program with exit() when its standard input ends (indiserver went
// away) or a write to the server fails, which runs this: a dome turning then is stopped all the
// same, and said so on standard error only, the server being gone. The supervisor and the link
// hold the driver's facets: they go before the host does, and the host before the trace stream
// its serial port writes to.
ZorviIndiDome::~ZorviIndiDome() {
    if (motions && motions->busy()) {
        const EndStop end = stopForTheEnd();
        std::fprintf(stderr, "%s: the driver ends; %s.\n", getDeviceName(), end.words().c_str());
    }
    motions.reset();
    link.reset();
    host.reset();
}

void ZorviIndiDome::onStopSignal(int, void* self) {
    auto& driver = *static_cast<ZorviIndiDome*>(self);
    const int signal = driver.stopSignals.firstSignal();
    const char* why = "A signal";
    switch (signal) {
        case SIGINT: why = "SIGINT"; break;
        case SIGTERM: why = "SIGTERM"; break;
        case SIGHUP: why = "SIGHUP"; break;
        case SIGPIPE: why = "SIGPIPE (the server went away)"; break;
        default: break;
    }
    const EndStop end = driver.stopForTheEnd();
    std::string text = std::string(why) + ": the driver ends";
    if (end.wasMoving) text += "; " + end.words();
    std::fprintf(stderr, "%s: %s.\n", driver.getDeviceName(), text.c_str());
    // With the server gone no client hears it, and the write would end the program with 1.
    if (signal != SIGPIPE) {
        if (end.confirmed())
            DEBUGFDEVICE(driver.getDeviceName(), INDI::Logger::DBG_SESSION, "%s.", text.c_str());
        else
            DEBUGFDEVICE(driver.getDeviceName(), INDI::Logger::DBG_WARNING, "%s.", text.c_str());
    }
    std::exit(end.confirmed() ? EXIT_SUCCESS : exitMayBeMoving);
}

ZorviIndiDome::EndStop ZorviIndiDome::stopForTheEnd() {
    EndStop end;
    end.wasMoving = motions && motions->busy();
    if (end.wasMoving) {
        host->line().beginRound();
        end.report = motions->stop().report;
        if (!end.report.confirmed && host->line().unitSilent()) end.report.problem += " within the 5 s reply time-out";
    }
    if (pluginReady && isConnected()) link->unlink();
    motions.reset();
    return end;
}

std::string ZorviIndiDome::EndStop::words() const {
    if (!wasMoving) return "";
    if (!report.confirmed) return "the stop is not confirmed: " + report.problem + "; the dome may still be moving";
    if (!report.azimuth) return "the motion under way was stopped";
    char azimuth[32];
    std::snprintf(azimuth, sizeof azimuth, "%.1f", *report.azimuth);
    return std::string("the motion under way was stopped at azimuth ") + azimuth;
}

bool ZorviIndiDome::loadPlugin(bool simulated) {
    motions.reset();
    link.reset();
    host = std::make_unique<HostedDome>();
    simulatedHost = simulated;
    UnitChoice unit;
    if (simulated) {
        // In the driver's own process, on INDI's event loop: no pseudo-terminal, no second thread.
        unit.source = UnitSource::Simulated;
        unit.simulation.transport = SimulatedUnit::Transport::InProcess;
    }
    ServiceChoice services;
    // The simulator's settings beside the real unit's, so a simulated run never replaces its port.
    services.settingsPath = RunSettings::pathFor(simulated, {});
    services.eventLog = [this](const char* line) { LOGF_INFO("%s", withoutLineEnd(line).c_str()); };
    services.patience = LineWatch::Patience::OneTimeOutPerRound;
    services.trace = wireTrace.file();
    if (!host->loadPlugin({}, loadError) || !host->startUnit(unit, loadError) ||
        !host->makeDriver(std::move(services), loadError))
        return false;
    // Half a plug-in is none: the driver answers "not loaded" rather than reach a missing facet.
    if (!host->driver().serialPortParams() || !host->settingsDialog()) {
        loadError = "the plug-in offers no serial port settings or no settings dialog";
        return false;
    }
    link = std::make_unique<DomeLink>(host->dome(), host->line(), host->settings());
    return true;
}

bool ZorviIndiDome::initProperties() {
    INDI::Dome::initProperties();
    // The park azimuth is the plug-in's own setting (below) and whether the dome is parked is the
    // unit's to say: INDI's park data file holds neither.
    SetParkDataType(PARK_NONE);
    addDebugControl();
    addSimulationControl();
    addConfigurationControl();
    addPollPeriodControl();
    setDefaultPollingPeriod(defaultPollMs);
    setPollingPeriodRange(shortestPollMs, longestPollMs);

    pluginReady = loadPlugin(false);
    if (!pluginReady) LOGF_ERROR("The plug-in cannot be loaded: %s", loadError.c_str());

    const std::string port = pluginReady ? portToShow() : "";
    IUFillText(&portT[0], "PORT", "Port", port.c_str());
    IUFillTextVector(&portTP, portT, 1, getDeviceName(), "DEVICE_PORT", "Ports", CONNECTION_TAB, IP_RW, 60, IPS_IDLE);
    IUFillSwitch(&scanS[0], "SCAN_PORT", "Scan ports", ISS_OFF);
    IUFillSwitchVector(&scanSP, scanS, 1, getDeviceName(), "DEVICE_PORT_SCAN", "Refresh", CONNECTION_TAB, IP_RW,
                       ISR_ATMOST1, 60, IPS_IDLE);
    portList = SerialPorts().find();

    IUFillSwitch(&homeS[0], "FIND_HOME", "Find home", ISS_OFF);
    IUFillSwitchVector(&homeSP, homeS, 1, getDeviceName(), "DOME_HOME", "Home", MAIN_CONTROL_TAB, IP_RW, ISR_ATMOST1,
                       60, IPS_IDLE);

    const UserSettings stored = pluginReady ? host->settings().stored() : UserSettings{};
    IUFillNumber(&positionsN[0], "HOME_AZ", "Home (deg)", "%5.1f", 0.0, 360.0, 1.0, stored.homeAzimuth);
    IUFillNumber(&positionsN[1], "PARK_AZ", "Park (deg)", "%5.1f", 0.0, 360.0, 1.0, stored.parkAzimuth);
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
    // Settings, so they can be changed with the link down too. Once defined, they are the
    // device's, and INDI sends them to every client that asks after that.
    if (settingsDefined) return;
    settingsDefined = true;
    defineProperty(&portTP);
    showPortList(nullptr);
    defineProperty(&scanSP);
    defineProperty(&positionsNP);
    defineProperty(&eventLogSP);
    // The period the saved configuration holds is the one the first poll uses.
    loadConfig(true, "POLLING_PERIOD");
}

bool ZorviIndiDome::updateProperties() {
    INDI::Dome::updateProperties();
    if (timerId >= 0) RemoveTimer(timerId);
    timerId = -1;
    // The unit's park closes the shutter and its unpark opens it, whatever a policy says: a
    // switch that cannot change that is not offered.
    deleteProperty(ShutterParkPolicySP.name);
    if (isConnected()) {
        defineProperty(&homeSP);
        afterLink();
        timerId = SetTimer(getCurrentPollingPeriod());
    } else {
        deleteProperty(homeSP.name);
    }
    return true;
}

std::string ZorviIndiDome::portToShow() {
    char held[ZorviNames::PortNameSize] = {};
    host->settings().readString(ZorviNames::SettingsSection, ZorviNames::PortNameKey, "", held, sizeof held);
    if (held[0] != '\0') return linkedPort = held;
    // Nothing stored: the link goes through the platform's usual port, and stores it once linked.
    host->settings().setRunPort(platformDefaultPort(), true);
    return platformDefaultPort();
}

void ZorviIndiDome::showPortList(const char* message) {
    deleteProperty(portsSP.name);
    portsS.assign(portList.size(), ISwitch{});
    for (std::size_t i = 0; i < portList.size(); ++i) {
        const std::string name = "PORT_" + std::to_string(i + 1);
        IUFillSwitch(&portsS[i], name.c_str(), portList[i].c_str(), portList[i] == portT[0].text ? ISS_ON : ISS_OFF);
    }
    IUFillSwitchVector(&portsSP, portsS.data(), static_cast<int>(portsS.size()), getDeviceName(), "SYSTEM_PORTS",
                       "System ports", CONNECTION_TAB, IP_RW, ISR_ATMOST1, 60, IPS_IDLE);
    // A switch with no element is no property to a client: with no device found there is none.
    if (!portsS.empty()) defineProperty(&portsSP);
    if (message != nullptr) {
        scanSP.s = IPS_OK;
        IDSetSwitch(&scanSP, "%s", message);
    }
}

bool ZorviIndiDome::hostForTheSwitch() {
    if (isSimulation() == simulatedHost && pluginReady) return true;
    pluginReady = loadPlugin(isSimulation());
    if (!pluginReady) return false;
    if (!simulatedHost) host->settings().setRunPort(portT[0].text, true);
    LOGF_INFO("%s", simulatedHost ? "Simulation: the dome is the simulated unit inside the driver."
                                  : "Simulation off: the dome is the unit on the port.");
    return true;
}

void ZorviIndiDome::simulationTriggered(bool enable) {
    if (isConnected() && enable != simulatedHost)
        LOGF_WARN("Simulation %s from the next Connect; the link goes on as it is.", enable ? "starts" : "ends");
}

bool ZorviIndiDome::Connect() {
    if (!hostForTheSwitch()) {
        LOGF_ERROR("The plug-in cannot be loaded: %s", loadError.c_str());
        return false;
    }
    host->line().beginRound();
    const std::string port = storedPortName(*host->driver().serialPortParams());
    const LinkResult linked = link->link();
    if (!linked.ok()) {
        std::string message = linked.hostCode != 0 ? commandFailure("Link to " + port, linked.hostCode, linked.finding)
                                                   : "Link to " + port + " failed: " + linked.problem;
        const std::string& reason = host->line().openFailureReason();
        if (!reason.empty()) message += " (" + reason + ")";
        LOGF_ERROR("%s", message.c_str());
        return false;
    }
    if (linked.portStored && *linked.portStored != 0)
        LOGF_WARN("Linked, but the port was not stored in %s: %s", host->settings().path().c_str(),
                  host->settings().lastErrorReason().c_str());
    if (!simulatedHost) {
        linkedPort = port;
        saveConfig(true, portTP.name);
    }
    // A fresh link knows nothing of the dome yet: no motion is followed, the shutter is asked anew.
    motions = std::make_unique<MotionSupervisor>(host->dome(), host->line(), timer, stopConfirmation);
    readTrouble = ReadTrouble::None;
    lastStopProblem.clear();
    positionShown = false;
    LOGF_INFO("Linked to the unit on %s.", port.c_str());
    readParkState();
    return true;
}

void ZorviIndiDome::readParkState() {
    // Before the properties go out, so the first client to see DOME_PARK sees the unit's state.
    const ParkAnswer answer = askParked(host->dome(), host->line());
    if (!answer.parked) {
        LOGF_WARN("%s; shown as unparked.",
                  commandFailure("Reading whether the dome is parked", answer.hostCode, answer.finding).c_str());
        SetParked(false);
        return;
    }
    SetParked(*answer.parked);
}

bool ZorviIndiDome::Disconnect() {
    if (pluginReady) link->unlink();
    motions.reset();
    return true;
}

void ZorviIndiDome::afterLink() {
    host->line().beginRound();
    motions->shutter().told(askShutter(host->dome(), host->line()));
    showShutter(IPS_OK, nullptr);
    readIdlePosition();
    showUnitAzimuths();
}

void ZorviIndiDome::showUnitAzimuths() {
    // The stored azimuths are what the user asked for last; a unit that holds others (set while
    // the link was down, or by another host) is given them. Without stored ones the unit's are shown.
    const SettingsDialog::Shown unit = host->settingsDialog()->read();
    if (!unit.ok()) {
        const std::string why = unit.problem.empty() ? describeHostCode(unit.code) : unit.problem;
        positionsNP.s = IPS_ALERT;
        IDSetNumber(&positionsNP, "The unit's home and park azimuths could not be read: %s.", why.c_str());
        return;
    }
    if (host->settings().holdsAzimuths()) {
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
    host->line().beginRound();
    showPoll(motions->poll());
    if (!host->line().unitSilent() && !motions->moving()) readIdlePosition();
    if (unitGone()) return;
    if (host->line().unitSilent()) noteReadTrouble(ReadTrouble::Silent);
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
            endTurning(IPS_OK);
            IDSetNumber(&DomeAbsPosNP, "Arrived at azimuth %.1f.", az);
            setDomeState(DOME_SYNCED);
            break;
        case MotionKind::FindHome:
            endTurning(IPS_OK);
            IDSetNumber(&DomeAbsPosNP, nullptr);
            setDomeState(DOME_IDLE);
            homeSP.s = IPS_OK;
            IUResetSwitch(&homeSP);
            IDSetSwitch(&homeSP, "At home, azimuth %.1f.", az);
            break;
        case MotionKind::Park:
            endTurning(IPS_OK);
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
    if (turned) {
        // Where the dome stands after a failed turn is not where it was sent: the position is an
        // Alert whichever property started the turn, and the motion switches end with it.
        endTurning(IPS_ALERT);
        setDomeState(DOME_IDLE);
        if (outcome.kind == MotionKind::Goto)
            IDSetNumber(&DomeAbsPosNP, "%s", message.c_str());
        else
            IDSetNumber(&DomeAbsPosNP, nullptr);
    }
    switch (outcome.kind) {
        case MotionKind::Goto: break;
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
    if (host->line().unitSilent() || report.problem == lastStopProblem) return;
    lastStopProblem = report.problem;
    DomeAbsPosNP.s = IPS_ALERT;
    IDSetNumber(&DomeAbsPosNP, "The stop is not confirmed: %s; the dome may still be moving.", report.problem.c_str());
}

void ZorviIndiDome::readIdlePosition() {
    const PositionRead read = motions->position().read();
    if (host->line().unitSilent() || host->line().wentAway()) return;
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
    if (!host->line().wentAway()) return false;
    const std::string message =
        "The unit went away (" + storedPortName(*host->driver().serialPortParams()) + " closed); disconnected";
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
    host->line().beginRound();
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
    LOGF_DEBUG("%s started.", motionName(motion.kind(), motion.target()).c_str());
    showTurning(motion);
    return IPS_BUSY;
}

void ZorviIndiDome::showTurning(const Motion& motion) {
    // An unpark does not turn this dome: it opens the shutter, which DOME_SHUTTER shows.
    if (!motion.turns() || motion.kind() == MotionKind::Unpark) return;
    setDomeState(DOME_MOVING);
    DomeAbsPosNP.s = IPS_BUSY;
    IDSetNumber(&DomeAbsPosNP, nullptr);
    // The way the unit goes, the short way round, where the host knows the end.
    IUResetSwitch(&DomeMotionSP);
    if (const std::optional<double> end = motion.azimuth()) {
        const double ahead = std::fmod(*end - DomeAbsPosN[0].value + 540.0, 360.0) - 180.0;
        if (ahead > 0.0) DomeMotionS[DOME_CW].s = ISS_ON;
        if (ahead < 0.0) DomeMotionS[DOME_CCW].s = ISS_ON;
    }
    DomeMotionSP.s = IPS_BUSY;
    IDSetSwitch(&DomeMotionSP, nullptr);
}

void ZorviIndiDome::endTurning(IPState state) {
    if (DomeMotionSP.s == IPS_BUSY) {
        IUResetSwitch(&DomeMotionSP);
        DomeMotionSP.s = state;
        IDSetSwitch(&DomeMotionSP, nullptr);
    }
    if (DomeRelPosNP.s == IPS_BUSY) {
        DomeRelPosNP.s = state;
        IDSetNumber(&DomeRelPosNP, nullptr);
    }
    DomeAbsPosNP.s = state;
}

IPState ZorviIndiDome::MoveAbs(double requested) {
    const Motion motion = Motion::gotoAzimuth(requested);
    if (const std::string refusal = motion.refusal(); !refusal.empty()) {
        LOGF_ERROR("Goto refused: %s.", refusal.c_str());
        return IPS_ALERT;
    }
    return startMotion(motion);
}

IPState ZorviIndiDome::MoveRel(double azDiff) {
    if (!std::isfinite(azDiff) || std::fabs(azDiff) >= longestRelativeMove) {
        LOGF_ERROR("Relative move refused: the unit turns the short way round, so a move must be less than %.0f "
                   "degrees either way.",
                   longestRelativeMove);
        return IPS_ALERT;
    }
    const double target = std::fmod(DomeAbsPosN[0].value + azDiff + 360.0, 360.0);
    const IPState state = MoveAbs(target);
    if (state == IPS_BUSY) LOGF_INFO("Turning %.1f degrees, to azimuth %.1f.", azDiff, target);
    return state;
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
    host->line().beginRound();
    const bool rotating = motions->rotation().has_value();
    const MotionSupervisor::Stopped stopped = motions->stop();
    if (unitGone()) return false;
    for (const MotionOutcome& outcome : stopped.outcomes) settleStopped(outcome);
    if (rotating) endTurning(IPS_IDLE);
    setDomeState(DOME_IDLE);
    const StopReport& report = stopped.report;
    if (report.azimuth) DomeAbsPosN[0].value = *report.azimuth;
    if (!report.confirmed) {
        std::string message = "The stop is not confirmed: " + report.problem;
        if (host->line().unitSilent()) message += " within the 5 s reply time-out";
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
    host->line().beginRound();
    const SyncResult synced = syncAzimuth(host->dome(), host->line(), requested);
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
    host->line().beginRound();
    const SettingsDialog::Applied applied = host->settingsDialog()->apply(settings);
    if (unitGone()) return false;
    const std::string& path = host->settings().path();
    if (!applied.refusal.empty() || applied.code != HostResult::Ok) {
        std::string message = applied.refusal.empty()
                                  ? commandFailure("Storing the settings in " + path, applied.code, LineFinding{})
                                  : "The settings were not stored: " + applied.refusal;
        if (!host->settings().lastErrorReason().empty()) message += " (" + host->settings().lastErrorReason() + ")";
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
    const std::string old = storedPortName(*host->driver().serialPortParams());
    if (const std::string problem = portNameProblem(name); !problem.empty()) {
        IUSaveText(&portT[0], old.c_str());
        portTP.s = IPS_ALERT;
        // The refused text itself may be too long for a message.
        IDSetText(&portTP, "The port was not stored in %s: %s; the link keeps using %s.",
                  host->settings().path().c_str(), problem.c_str(), old.c_str());
        return false;
    }
    portTP.s = IPS_OK;
    if (simulatedHost) {
        IDSetText(&portTP, "Port %s is used once the simulation is off, and stored once a link through it works.",
                  name);
        return true;
    }
    // A mistyped name must not replace the port that works: it is stored once a link through
    // it has worked.
    host->settings().setRunPort(name, true);
    portTP.s = IPS_OK;
    IDSetText(&portTP, "Port %s is used from the next link, and stored once a link through it works.", name);
    return true;
}

bool ZorviIndiDome::saveConfigItems(FILE* fp) {
    INDI::Dome::saveConfigItems(fp);
    // The port kept is the one a link went through, as in the plug-in's settings: a name typed
    // but never linked through is not worth keeping.
    if (linkedPort.empty()) return true;
    IText kept{};
    IUFillText(&kept, portT[0].name, portT[0].label, linkedPort.c_str());
    ITextVectorProperty keptTP = portTP;
    keptTP.tp = &kept;
    keptTP.ntp = 1;
    IUSaveConfigText(fp, &keptTP);
    std::free(kept.text);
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
        if (std::strcmp(name, portsSP.name) == 0) {
            IUUpdateSwitch(&portsSP, states, names, n);
            const int chosen = IUFindOnSwitchIndex(&portsSP);
            if (chosen >= 0 && static_cast<std::size_t>(chosen) < portList.size()) {
                IUSaveText(&portT[0], portList[static_cast<std::size_t>(chosen)].c_str());
                if (pluginReady) setPort(portT[0].text);
            }
            portsSP.s = IPS_OK;
            IDSetSwitch(&portsSP, nullptr);
            return true;
        }
        if (std::strcmp(name, scanSP.name) == 0) {
            portList = SerialPorts().find();
            const std::string found = portList.empty() ? "No serial device found."
                                                       : "Found " + std::to_string(portList.size()) + " serial " +
                                                             (portList.size() == 1 ? "device." : "devices.");
            showPortList(found.c_str());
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
