#include "indi/zorviindidome.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <thread>

#include <libindi/indicom.h>

#include "contract/hostcodes.h"
#include "contract/zorviversion.h"
#include "host/domedriverinterface.h"
#include "host/hostresultcodes.h"
#include "hostcore/azimuth.h"
#include "hostcore/pluginlibrary.h"
#include "hostkit/inisettings.h"

namespace {

constexpr const char* ExtrasTab = "Options";

// How often, and how far apart, the driver asks whether the dome has come to rest after an
// accepted STOP: a real drive takes a moment to brake.
constexpr int kStopConfirmPolls = 4;
constexpr std::chrono::milliseconds kStopConfirmPeriod(250);

bool sameAzimuth(double a, double b) { return azimuthDistance(a, b) < 0.05; }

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

}  // namespace

ZorviIndiDome::ZorviIndiDome() {
    // The plug-in opens the port itself, so INDI's serial and TCP connection plug-ins, which
    // would open it first, stay out; the port is a text property of ours (DEVICE_PORT, the name
    // INDI's serial plug-in gives it) stored in the plug-in's own settings.
    setDomeConnection(CONNECTION_NONE);
    SetDomeCapability(DOME_CAN_ABORT | DOME_CAN_ABS_MOVE | DOME_CAN_PARK | DOME_CAN_SYNC | DOME_HAS_SHUTTER);
    setVersion(versionPart(ZorviVersion::Text, 0), versionPart(ZorviVersion::Text, 1));
}

bool ZorviIndiDome::initProperties() {
    INDI::Dome::initProperties();
    // The park azimuth is the plug-in's own setting (below), not INDI's park data file; INDI keeps
    // only whether the dome is parked.
    SetParkDataType(PARK_NONE);
    setDefaultPollingPeriod(500);

    if (!plugin_.load(
            PluginLibrary::defaultPath(), IniSettings::defaultPath(),
            [this](const char* line) {
                std::string text(line);
                while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
                LOGF_INFO("%s", text.c_str());
            },
            loadError_)) {
        LOGF_ERROR("The plug-in cannot be loaded: %s", loadError_.c_str());
    }

    const std::string port = plugin_.loaded() ? plugin_.portName() : "";
    IUFillText(&PortT[0], "PORT", "Port", port.c_str());
    IUFillTextVector(&PortTP, PortT, 1, getDeviceName(), "DEVICE_PORT", "Ports", CONNECTION_TAB, IP_RW, 60, IPS_IDLE);

    IUFillSwitch(&HomeS[0], "FIND_HOME", "Find home", ISS_OFF);
    IUFillSwitchVector(&HomeSP, HomeS, 1, getDeviceName(), "DOME_HOME", "Home", MAIN_CONTROL_TAB, IP_RW, ISR_ATMOST1,
                       60, IPS_IDLE);

    const DomeSettings stored = plugin_.loaded() ? plugin_.storedSettings() : DomeSettings{};
    IUFillNumber(&PositionsN[0], "HOME_AZ", "Home (deg)", "%5.1f", 0.0, 360.0, 0.0, stored.homeAzimuth);
    IUFillNumber(&PositionsN[1], "PARK_AZ", "Park (deg)", "%5.1f", 0.0, 360.0, 0.0, stored.parkAzimuth);
    IUFillNumberVector(&PositionsNP, PositionsN, 2, getDeviceName(), "ZORVI_AZIMUTHS", "Home and park", ExtrasTab,
                       IP_RW, 60, IPS_IDLE);

    IUFillSwitch(&EventLogS[0], "EVENT_LOG_ON", "On", stored.logEvents ? ISS_ON : ISS_OFF);
    IUFillSwitch(&EventLogS[1], "EVENT_LOG_OFF", "Off", stored.logEvents ? ISS_OFF : ISS_ON);
    IUFillSwitchVector(&EventLogSP, EventLogS, 2, getDeviceName(), "ZORVI_EVENT_LOG", "Event log", ExtrasTab, IP_RW,
                       ISR_1OFMANY, 60, IPS_IDLE);
    return true;
}

void ZorviIndiDome::ISGetProperties(const char* dev) {
    INDI::Dome::ISGetProperties(dev);
    // Settings, so they can be changed with the link down too.
    defineProperty(&PortTP);
    defineProperty(&PositionsNP);
    defineProperty(&EventLogSP);
}

bool ZorviIndiDome::updateProperties() {
    INDI::Dome::updateProperties();
    if (isConnected()) {
        defineProperty(&HomeSP);
        afterLink();
        if (timerId_ >= 0) RemoveTimer(timerId_);
        timerId_ = SetTimer(getCurrentPollingPeriod());
    } else {
        deleteProperty(HomeSP.name);
        if (timerId_ >= 0) RemoveTimer(timerId_);
        timerId_ = -1;
    }
    return true;
}

std::string ZorviIndiDome::failure(const std::string& what, int hostCode) const {
    std::string text = what + " failed: " + describeHostCode(hostCode);
    if (plugin_.loaded()) {
        const PortWatch& watch = plugin_.watch();
        if (watch.wentAway)
            text += "; the device went away";
        else if (watch.unitSilent())
            text += "; the unit did not answer within the 5 s reply time-out";
    }
    return text;
}

bool ZorviIndiDome::Connect() {
    if (!plugin_.loaded()) {
        LOGF_ERROR("The plug-in cannot be loaded: %s", loadError_.c_str());
        return false;
    }
    plugin_.watch().newRound();
    // What the last link saw is no news for this one.
    plugin_.watch().wentAway = false;
    const std::string port = plugin_.portName();
    const int code = plugin_.dome().establishLink();
    if (code != HostResult::Ok) {
        std::string message = failure("Link to " + port, code);
        if (!plugin_.watch().openFailureReason.empty()) message += " (" + plugin_.watch().openFailureReason + ")";
        LOGF_ERROR("%s", message.c_str());
        return false;
    }
    rotation_ = Rotation::None;
    shutterMotion_ = ShutterMotion::None;
    silenceReported_ = false;
    positionShown_ = false;
    LOGF_INFO("Linked to the unit on %s.", port.c_str());
    return true;
}

bool ZorviIndiDome::Disconnect() {
    if (plugin_.loaded()) plugin_.dome().terminateLink();
    rotation_ = Rotation::None;
    shutterMotion_ = ShutterMotion::None;
    return true;
}

void ZorviIndiDome::afterLink() {
    InitPark();
    plugin_.watch().newRound();
    pollPosition();

    // The stored azimuths are what the user asked for last; a unit that holds others (set while
    // the link was down, or by another host) is given them. Without stored ones the unit's are shown.
    double unitHome = 0.0;
    double unitPark = 0.0;
    if (plugin_.dialogAzimuths(unitHome, unitPark) != HostResult::Ok) return;
    if (plugin_.hasStoredAzimuths()) {
        const DomeSettings wanted = shownSettings();
        if (!sameAzimuth(unitHome, wanted.homeAzimuth) || !sameAzimuth(unitPark, wanted.parkAzimuth)) {
            LOGF_INFO("The unit held home %.1f and park %.1f; sending the stored %.1f and %.1f.", unitHome, unitPark,
                      wanted.homeAzimuth, wanted.parkAzimuth);
            storeSettings(wanted);
        }
    } else {
        PositionsN[0].value = unitHome;
        PositionsN[1].value = unitPark;
        PositionsNP.s = IPS_OK;
        IDSetNumber(&PositionsNP, "The unit's home and park azimuths.");
    }
}

void ZorviIndiDome::TimerHit() {
    if (!isConnected()) return;
    timerId_ = -1;
    plugin_.watch().newRound();
    pollRotation();
    if (!plugin_.watch().unitSilent()) pollShutter();
    if (!plugin_.watch().unitSilent()) pollPosition();
    if (unitGone()) return;
    noteSilence();
    timerId_ = SetTimer(getCurrentPollingPeriod());
}

void ZorviIndiDome::pollRotation() {
    if (rotation_ == Rotation::None) return;
    DomeDriverInterface& dome = plugin_.dome();
    bool complete = false;
    int code = HostResult::Ok;
    switch (rotation_) {
        case Rotation::Goto: code = dome.dapiIsGotoComplete(&complete); break;
        case Rotation::Park: code = dome.dapiIsParkComplete(&complete); break;
        case Rotation::Unpark: code = dome.dapiIsUnparkComplete(&complete); break;
        case Rotation::Home: code = dome.dapiIsFindHomeComplete(&complete); break;
        case Rotation::None: return;
    }
    if (code != HostResult::Ok)
        failRotation(failure(rotationName(), code));
    else if (complete)
        finishRotation();
}

void ZorviIndiDome::pollShutter() {
    if (shutterMotion_ == ShutterMotion::None) return;
    const bool opening = shutterMotion_ == ShutterMotion::Open;
    bool complete = false;
    const int code =
        opening ? plugin_.dome().dapiIsOpenComplete(&complete) : plugin_.dome().dapiIsCloseComplete(&complete);
    if (code != HostResult::Ok) {
        failShutter(failure(opening ? "Opening the shutter" : "Closing the shutter", code));
        return;
    }
    if (!complete) return;
    shutterMotion_ = ShutterMotion::None;
    showShutter(opening ? SHUTTER_OPENED : SHUTTER_CLOSED, IPS_OK, opening ? "Shutter open." : "Shutter closed.");
}

INDI::Dome::ShutterState ZorviIndiDome::shutterSeen(double elevation, std::size_t since) const {
    // The plug-in tells open (elevation 90) from not open, which may be closed, part-way or
    // unknown; the unit's own shutter report, when the read asked for one, tells which.
    const WireWitness::Exchange* report = plugin_.witness().last("SHUTTER");
    if (report != nullptr && report->number > since && report->answered && replyHoldsNumber(report->reply)) {
        switch (std::atoi(report->reply.c_str())) {
            case 0: return SHUTTER_OPENED;
            case 1: return SHUTTER_CLOSED;
            case 2:
            case 3: return SHUTTER_MOVING;
            default: return SHUTTER_UNKNOWN;
        }
    }
    if (elevation > 45.0) return SHUTTER_OPENED;
    // Not open: a shutter known closed stays so; anything else is not known.
    return m_ShutterState == SHUTTER_CLOSED ? SHUTTER_CLOSED : SHUTTER_UNKNOWN;
}

void ZorviIndiDome::pollPosition() {
    double az = 0.0;
    double el = 0.0;
    const std::size_t shutterMark = plugin_.witness().exchanges();
    plugin_.dome().dapiGetAzEl(&az, &el);
    // The plug-in answers its last known values when the unit does not; those are no news.
    if (plugin_.watch().unitSilent() || plugin_.watch().wentAway) return;
    if (!positionShown_ || !sameAzimuth(az, DomeAbsPosN[0].value)) {
        DomeAbsPosN[0].value = az;
        IDSetNumber(&DomeAbsPosNP, nullptr);
        positionShown_ = true;
    }
    // A motion reports its own end.
    if (shutterMotion_ == ShutterMotion::None) {
        const ShutterState state = shutterSeen(el, shutterMark);
        if (state != m_ShutterState) showShutter(state, IPS_OK, nullptr);
    }
}

void ZorviIndiDome::noteSilence() {
    const PortWatch& watch = plugin_.watch();
    if (watch.unitSilent() && !silenceReported_) {
        silenceReported_ = true;
        // A motion whose completion poll went unanswered has failed with its host code already;
        // one that lost the unit in the azimuth read has no code of the plug-in's to show.
        const std::string message = "The unit did not answer within the 5 s reply time-out";
        if (rotation_ != Rotation::None) failRotation(rotationName() + " failed: " + message);
        if (shutterMotion_ != ShutterMotion::None)
            failShutter(std::string(shutterMotion_ == ShutterMotion::Open ? "Opening" : "Closing") +
                        " the shutter failed: " + message);
        DomeAbsPosNP.s = IPS_ALERT;
        IDSetNumber(&DomeAbsPosNP, "%s; the azimuth shown is the last known.", message.c_str());
    } else if (!watch.unitSilent() && silenceReported_) {
        silenceReported_ = false;
        if (DomeAbsPosNP.s == IPS_ALERT && rotation_ == Rotation::None) DomeAbsPosNP.s = IPS_IDLE;
        IDSetNumber(&DomeAbsPosNP, "The unit answers again.");
    }
}

std::string ZorviIndiDome::rotationName() const {
    switch (rotation_) {
        case Rotation::Goto: return "Goto " + azimuthText(gotoTarget_);
        case Rotation::Park: return "Park";
        case Rotation::Unpark: return "Unpark";
        case Rotation::Home: return "Find home";
        case Rotation::None: break;
    }
    return "Motion";
}

bool ZorviIndiDome::readAzimuth(double& azimuth, double& elevation) {
    const WireWitness& witness = plugin_.witness();
    const std::size_t mark = witness.exchanges();
    plugin_.dome().dapiGetAzEl(&azimuth, &elevation);
    const WireWitness::Exchange* read = witness.last("ANGLE");
    return read != nullptr && read->number > mark && read->answered && replyHoldsNumber(read->reply) &&
           !plugin_.watch().unitSilent() && !plugin_.watch().wentAway;
}

ZorviIndiDome::StopOutcome ZorviIndiDome::stopDome() {
    StopOutcome outcome;
    const WireWitness& witness = plugin_.witness();
    const std::size_t before = witness.exchanges();
    // The plug-in answers 0 whenever linked, whatever became of the STOP: only the line tells.
    plugin_.dome().dapiAbort();
    outcome.problem = witness.stopProblem(before);
    if (!outcome.problem.empty()) return outcome;
    for (int poll = 0; poll < kStopConfirmPolls; ++poll) {
        if (poll > 0) std::this_thread::sleep_for(kStopConfirmPeriod);
        const std::size_t mark = witness.exchanges();
        bool complete = false;
        // Only whether it moves matters here, so the unit's motion state is read from the line.
        plugin_.dome().dapiIsGotoComplete(&complete);
        const WireWitness::Exchange* state = witness.last("MSTATE");
        if (state == nullptr || state->number <= mark || !state->answered || !replyHoldsNumber(state->reply)) {
            outcome.problem = "the unit took the STOP but gave no readable answer when asked whether it moves";
            return outcome;
        }
        const int code = std::atoi(state->reply.c_str());
        // 0 and 3 are the unit's codes for standing still.
        if (code != 0 && code != 3) continue;
        outcome.confirmed = true;
        double el = 0.0;
        outcome.azimuthRead = readAzimuth(outcome.azimuth, el);
        return outcome;
    }
    outcome.problem = "the unit took the STOP but still reports motion";
    return outcome;
}

void ZorviIndiDome::finishRotation() {
    const Rotation done = rotation_;
    const std::string name = rotationName();
    // Where the dome must stand now; an unpark ends wherever the dome was.
    std::optional<double> target;
    if (done == Rotation::Goto) target = gotoTarget_;
    if (done == Rotation::Park) target = PositionsN[1].value;
    if (done == Rotation::Home) target = PositionsN[0].value;
    // Read anew: line noise in the poll's own reading counts as azimuth 0.0, which lies at the
    // target of many a goto.
    double az = DomeAbsPosN[0].value;
    double el = 0.0;
    const bool read = readAzimuth(az, el);
    if (target && !read) {
        failRotation(name + " failed: the plug-in called it complete, but the unit gave no number for its azimuth");
        return;
    }
    if (target && azimuthDistance(az, *target) > kArrivalToleranceDegrees) {
        DomeAbsPosN[0].value = az;
        failRotation(name + " failed: the plug-in called it complete, but the dome is at azimuth " + azimuthText(az) +
                     ", not at " + azimuthText(*target));
        return;
    }
    rotation_ = Rotation::None;
    if (read) DomeAbsPosN[0].value = az;
    switch (done) {
        case Rotation::Goto:
            setDomeState(DOME_SYNCED);
            DomeAbsPosNP.s = IPS_OK;
            IDSetNumber(&DomeAbsPosNP, "Arrived at azimuth %.1f.", az);
            break;
        case Rotation::Home:
            IDSetNumber(&DomeAbsPosNP, nullptr);
            HomeSP.s = IPS_OK;
            IUResetSwitch(&HomeSP);
            setDomeState(DOME_IDLE);
            IDSetSwitch(&HomeSP, "At home, azimuth %.1f.", az);
            break;
        case Rotation::Park:
            IDSetNumber(&DomeAbsPosNP, nullptr);
            SetParked(true);
            break;
        case Rotation::Unpark: SetParked(false); break;
        case Rotation::None: break;
    }
}

void ZorviIndiDome::failRotation(const std::string& what, bool stop) {
    const Rotation failed = rotation_;
    rotation_ = Rotation::None;
    // A motion that went wrong may still be under way: it is stopped, and the user hears whether
    // that held.
    std::string message = what;
    if (stop) {
        const StopOutcome outcome = stopDome();
        if (outcome.azimuthRead) DomeAbsPosN[0].value = outcome.azimuth;
        if (outcome.confirmed)
            message += outcome.azimuthRead ? "; stopped at azimuth " + azimuthText(outcome.azimuth) : "; stopped";
        else
            message += "; the dome may still be moving (" + outcome.problem + ")";
    } else {
        message += "; the dome may still be moving";
    }
    // The base class's motion switches end with the motion; the Alert below says how it ended.
    setDomeState(DOME_IDLE);
    switch (failed) {
        case Rotation::Goto:
            DomeAbsPosNP.s = IPS_ALERT;
            IDSetNumber(&DomeAbsPosNP, "%s", message.c_str());
            break;
        case Rotation::Home:
            HomeSP.s = IPS_ALERT;
            IUResetSwitch(&HomeSP);
            IDSetSwitch(&HomeSP, "%s", message.c_str());
            break;
        case Rotation::Park:
        case Rotation::Unpark:
            ParkSP.s = IPS_ALERT;
            IDSetSwitch(&ParkSP, "%s", message.c_str());
            break;
        case Rotation::None: break;
    }
}

void ZorviIndiDome::failShutter(const std::string& message) {
    shutterMotion_ = ShutterMotion::None;
    // The shutter's last known state stays as it was, so the poll does not cover the Alert with
    // an Ok of its own before anyone has seen it.
    DomeShutterSP.s = IPS_ALERT;
    IDSetSwitch(&DomeShutterSP, "%s", message.c_str());
}

void ZorviIndiDome::showShutter(ShutterState state, IPState propertyState, const char* message) {
    m_ShutterState = state;
    IUResetSwitch(&DomeShutterSP);
    if (state == SHUTTER_OPENED) DomeShutterS[SHUTTER_OPEN].s = ISS_ON;
    if (state == SHUTTER_CLOSED) DomeShutterS[SHUTTER_CLOSE].s = ISS_ON;
    DomeShutterSP.s = propertyState;
    if (message != nullptr)
        IDSetSwitch(&DomeShutterSP, "%s", message);
    else
        IDSetSwitch(&DomeShutterSP, nullptr);
}

bool ZorviIndiDome::unitGone() {
    if (!plugin_.watch().wentAway) return false;
    const std::string message = "The unit went away (" + plugin_.portName() + " closed); disconnected";
    if (rotation_ != Rotation::None) failRotation(rotationName() + " failed: " + message, false);
    if (shutterMotion_ != ShutterMotion::None) failShutter("The shutter motion failed: " + message);
    plugin_.dome().terminateLink();
    rotation_ = Rotation::None;
    shutterMotion_ = ShutterMotion::None;
    LOGF_ERROR("%s.", message.c_str());
    setConnected(false, IPS_ALERT, message.c_str());
    updateProperties();
    return true;
}

bool ZorviIndiDome::commandTaken(const std::string& what, const std::function<int()>& command) {
    plugin_.watch().newRound();
    const int code = command();
    if (unitGone()) return false;
    if (code != HostResult::Ok) {
        LOGF_ERROR("%s", failure(what, code).c_str());
        return false;
    }
    return true;
}

IPState ZorviIndiDome::MoveAbs(double requested) {
    // What goes on the wire, and so what the arrival is judged against: 360 is 0.0.
    const double az = wireAzimuth(requested);
    if (!commandTaken("Goto " + azimuthText(az), [&] { return plugin_.dome().dapiGotoAzEl(az, 0.0); }))
        return IPS_ALERT;
    rotation_ = Rotation::Goto;
    gotoTarget_ = az;
    return IPS_BUSY;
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

IPState ZorviIndiDome::Park() {
    // The plug-in closes the shutter and then sends the dome to its park azimuth.
    return startWithShutter(
        "Park", [&] { return plugin_.dome().dapiPark(); }, Rotation::Park, ShutterMotion::Close);
}

IPState ZorviIndiDome::UnPark() {
    // The plug-in opens the shutter and unparks at once.
    return startWithShutter(
        "Unpark", [&] { return plugin_.dome().dapiUnpark(); }, Rotation::Unpark, ShutterMotion::Open);
}

IPState ZorviIndiDome::startWithShutter(const std::string& what, const std::function<int()>& command, Rotation rotation,
                                        ShutterMotion shutter) {
    if (!commandTaken(what, command)) return IPS_ALERT;
    rotation_ = rotation;
    shutterMotion_ = shutter;
    DomeShutterSP.s = IPS_BUSY;
    IDSetSwitch(&DomeShutterSP, nullptr);
    return IPS_BUSY;
}

IPState ZorviIndiDome::ControlShutter(ShutterOperation operation) {
    const bool opening = operation == SHUTTER_OPEN;
    if (!commandTaken(opening ? "Opening the shutter" : "Closing the shutter",
                      [&] { return opening ? plugin_.dome().dapiOpen() : plugin_.dome().dapiClose(); }))
        return IPS_ALERT;
    shutterMotion_ = opening ? ShutterMotion::Open : ShutterMotion::Close;
    return IPS_BUSY;
}

bool ZorviIndiDome::Abort() {
    plugin_.watch().newRound();
    const StopOutcome outcome = stopDome();
    if (unitGone()) return false;
    const bool rotating = rotation_ != Rotation::None;
    if (rotation_ == Rotation::Home) {
        HomeSP.s = IPS_IDLE;
        IUResetSwitch(&HomeSP);
        IDSetSwitch(&HomeSP, nullptr);
    }
    if (rotation_ == Rotation::Park || rotation_ == Rotation::Unpark) {
        ParkSP.s = IPS_IDLE;
        IDSetSwitch(&ParkSP, nullptr);
    }
    if (shutterMotion_ != ShutterMotion::None) {
        DomeShutterSP.s = IPS_IDLE;
        IDSetSwitch(&DomeShutterSP, nullptr);
    }
    rotation_ = Rotation::None;
    shutterMotion_ = ShutterMotion::None;
    setDomeState(DOME_IDLE);
    if (rotating) DomeAbsPosNP.s = IPS_IDLE;
    if (outcome.azimuthRead) DomeAbsPosN[0].value = outcome.azimuth;
    if (!outcome.confirmed) {
        std::string message = "The stop is not confirmed: " + outcome.problem;
        if (plugin_.watch().unitSilent()) message += " within the 5 s reply time-out";
        DomeAbsPosNP.s = IPS_ALERT;
        IDSetNumber(&DomeAbsPosNP, "%s; the dome may still be moving.", message.c_str());
        return false;
    }
    if (rotating && outcome.azimuthRead)
        IDSetNumber(&DomeAbsPosNP, "Stopped at azimuth %.1f.", outcome.azimuth);
    else
        IDSetNumber(&DomeAbsPosNP, rotating ? "Stopped." : nullptr);
    return true;
}

bool ZorviIndiDome::Sync(double requested) {
    const double az = wireAzimuth(requested);
    if (!commandTaken("Sync to " + azimuthText(az), [&] { return plugin_.dome().dapiSync(az, 0.0); })) return false;
    pollPosition();
    LOGF_INFO("Synced: the dome's azimuth is now %.1f.", az);
    return true;
}

bool ZorviIndiDome::findHome() {
    plugin_.watch().newRound();
    const int code = plugin_.dome().dapiFindHome();
    if (unitGone()) return false;
    IUResetSwitch(&HomeSP);
    if (code != HostResult::Ok) {
        HomeSP.s = IPS_ALERT;
        IDSetSwitch(&HomeSP, "%s", failure("Find home", code).c_str());
        return false;
    }
    rotation_ = Rotation::Home;
    HomeS[0].s = ISS_ON;
    HomeSP.s = IPS_BUSY;
    IDSetSwitch(&HomeSP, "Finding home.");
    return true;
}

DomeSettings ZorviIndiDome::shownSettings() const {
    DomeSettings settings;
    settings.homeAzimuth = PositionsN[0].value;
    settings.parkAzimuth = PositionsN[1].value;
    settings.logEvents = EventLogS[0].s == ISS_ON;
    return settings;
}

bool ZorviIndiDome::storeSettings(const DomeSettings& settings) {
    if (!plugin_.loaded()) return false;
    plugin_.watch().newRound();
    const int code = plugin_.applySettings(settings);
    if (unitGone()) return false;
    if (code != HostResult::Ok) {
        std::string message = failure("Storing the settings in " + plugin_.settingsPath(), code);
        if (!plugin_.settingsError().empty()) message += " (" + plugin_.settingsError() + ")";
        PositionsNP.s = IPS_ALERT;
        EventLogSP.s = IPS_ALERT;
        IDSetNumber(&PositionsNP, "%s", message.c_str());
        IDSetSwitch(&EventLogSP, nullptr);
        return false;
    }
    // While linked the dialog sent the azimuths to the unit without looking at its answer: ask
    // the unit what it holds now.
    if (isConnected()) {
        double home = 0.0;
        double park = 0.0;
        const int readBack = plugin_.dialogAzimuths(home, park);
        if (readBack != HostResult::Ok || plugin_.watch().unitSilent() || !sameAzimuth(home, settings.homeAzimuth) ||
            !sameAzimuth(park, settings.parkAzimuth)) {
            std::string unit;
            if (readBack != HostResult::Ok)
                unit = "reading them back from the unit " + failure("", readBack).substr(1);
            else if (plugin_.watch().unitSilent())
                unit = "the unit did not answer within the 5 s reply time-out when asked what it holds";
            else
                unit = "the unit holds home " + azimuthText(home) + " and park " + azimuthText(park);
            PositionsNP.s = IPS_ALERT;
            IDSetNumber(&PositionsNP, "Stored in %s, but %s.", plugin_.settingsPath().c_str(), unit.c_str());
            EventLogSP.s = IPS_OK;
            IDSetSwitch(&EventLogSP, nullptr);
            return false;
        }
    }
    PositionsNP.s = IPS_OK;
    EventLogSP.s = IPS_OK;
    IDSetNumber(&PositionsNP, "Stored in %s%s.", plugin_.settingsPath().c_str(),
                isConnected() ? " and sent to the unit" : "");
    IDSetSwitch(&EventLogSP, nullptr);
    return true;
}

bool ZorviIndiDome::ISNewText(const char* dev, const char* name, char* texts[], char* names[], int n) {
    if (dev != nullptr && std::strcmp(dev, getDeviceName()) == 0 && std::strcmp(name, PortTP.name) == 0) {
        IUUpdateText(&PortTP, texts, names, n);
        if (!plugin_.loaded()) {
            PortTP.s = IPS_ALERT;
            IDSetText(&PortTP, "The plug-in cannot be loaded: %s", loadError_.c_str());
            return true;
        }
        if (!plugin_.setPortName(PortT[0].text)) {
            IUSaveText(&PortT[0], plugin_.portName().c_str());
            PortTP.s = IPS_ALERT;
            // The refused text itself may be too long for a message.
            std::string reason = plugin_.settingsError();
            if (reason.empty()) reason = "the plug-in did not take it";
            IDSetText(&PortTP, "The port was not stored in %s: %s; the link keeps using %s.",
                      plugin_.settingsPath().c_str(), reason.c_str(), PortT[0].text);
            return true;
        }
        PortTP.s = IPS_OK;
        IDSetText(&PortTP, "Port %s stored%s.", PortT[0].text, isConnected() ? "; used from the next link" : "");
        return true;
    }
    return INDI::Dome::ISNewText(dev, name, texts, names, n);
}

bool ZorviIndiDome::ISNewNumber(const char* dev, const char* name, double values[], char* names[], int n) {
    if (dev != nullptr && std::strcmp(dev, getDeviceName()) == 0 && std::strcmp(name, PositionsNP.name) == 0) {
        const DomeSettings before = shownSettings();
        if (IUUpdateNumber(&PositionsNP, values, names, n) != 0) {
            PositionsNP.s = IPS_ALERT;
            IDSetNumber(&PositionsNP, "Azimuths run from 0 to 360.");
            return true;
        }
        if (!storeSettings(shownSettings()) && !isConnected()) {
            PositionsN[0].value = before.homeAzimuth;
            PositionsN[1].value = before.parkAzimuth;
        }
        return true;
    }
    return INDI::Dome::ISNewNumber(dev, name, values, names, n);
}

bool ZorviIndiDome::ISNewSwitch(const char* dev, const char* name, ISState* states, char* names[], int n) {
    if (dev != nullptr && std::strcmp(dev, getDeviceName()) == 0) {
        if (std::strcmp(name, HomeSP.name) == 0) {
            IUUpdateSwitch(&HomeSP, states, names, n);
            if (HomeS[0].s == ISS_ON) findHome();
            return true;
        }
        if (std::strcmp(name, EventLogSP.name) == 0) {
            IUUpdateSwitch(&EventLogSP, states, names, n);
            storeSettings(shownSettings());
            return true;
        }
    }
    return INDI::Dome::ISNewSwitch(dev, name, states, names, n);
}
