/*
 * Maps each Alpaca dome member, by path name and verb, to the call on DomeDevice that answers it.
 * findMember looks up a request's row; the row says which arguments to parse, which gate must hold
 * and whether a connection is needed, and its run pointer then makes the call and returns a
 * MemberOutcome. The run functions check neither gate nor connection nor range, so those rules
 * hold only if the caller applies the row's fields first. The functions keep no state of their
 * own: what they answer comes from the device, the arguments or a constant.
 */
#include "alpaca/domemembers.h"

#include <fmt/chrono.h>
#include <fmt/format.h>

namespace alpaca {

namespace {

// Wraps a result that has no value to go with it; commands and refusals both end here.
MemberOutcome done(AlpacaResult result) { return {std::move(result), std::nullopt}; }

// The value of one read of the device, or its failure.
template <typename T, typename Pick>
MemberOutcome picked(const AlpacaValue<T>& answer, Pick pick) {
    // The value is used only after the result proved ok, so a failed read cannot pass off a
    // default, such as azimuth 0.0, as a measured one. The failure goes on with its own number and
    // words.
    if (!answer.result.ok()) return {answer.result, std::nullopt};
    return {{}, Json(pick(answer.value))};
}

// The adaptors the table's rows are made of: a field of the state snapshot, of the fixed texts
// or of the capabilities; a value the device answers by itself; a command with or without an
// azimuth; a constant.
template <typename Field, Field DomeState::*Member>
MemberOutcome stateField(DomeDevice& device, const MemberArguments&) {
    // The member pointer is a template argument, so each row gets a plain function of its own.
    // MemberSpec::run is a bare function pointer and could not hold a lambda with captures.
    return picked(device.state(), [](const DomeState& state) { return state.*Member; });
}

template <std::string DeviceTexts::*Member>
MemberOutcome text(DomeDevice& device, const MemberArguments&) {
    return picked(device.texts(), [](const DeviceTexts& texts) { return texts.*Member; });
}

// The same fields stand behind gates such as Gate::CanPark. reportsAltitude has a gate but no row
// that reads it out.
template <bool DomeCapabilities::*Member>
MemberOutcome capability(DomeDevice& device, const MemberArguments&) {
    return picked(device.capabilities(), [](const DomeCapabilities& can) { return can.*Member; });
}

// connected and connecting ask the device directly, not through the snapshot, so they can still
// answer when state() has nothing fit to give.
template <AlpacaValue<bool> (DomeDevice::*Read)()>
MemberOutcome flag(DomeDevice& device, const MemberArguments&) {
    return picked((device.*Read)(), [](bool value) { return value; });
}

// For a motion, success means only that it has started; its end shows in later reads of the state.
// connect and disconnect likewise only start the change.
template <AlpacaResult (DomeDevice::*Call)()>
MemberOutcome command(DomeDevice& device, const MemberArguments&) {
    return done((device.*Call)());
}

// Passes the number on unchecked. The range belongs to ArgumentForm::Azimuth, so a row using this
// function must carry that form; with None it would send the default 0.0.
template <AlpacaResult (DomeDevice::*Call)(double)>
MemberOutcome azimuthCommand(DomeDevice& device, const MemberArguments& arguments) {
    return done((device.*Call)(arguments.number));
}

// Serves cansetaltitude, canslave and the GET of slaved without asking the device.
MemberOutcome constantFalse(DomeDevice&, const MemberArguments&) { return {{}, Json(false)}; }
// For the PUT of slaved, whose gate lets only Slaved=False through. That is what constantFalse
// already reports, so there is nothing to do or store.
MemberOutcome succeed(DomeDevice&, const MemberArguments&) { return done({}); }
// For the members whose gate never opens: the router answers them before this could be reached.
MemberOutcome notImplemented(DomeDevice&, const MemberArguments&) {
    return done(reservedError(AlpacaCodes::NotImplemented, "this dome does not have this member"));
}
// Version 3 of the dome interface is the one with connect, disconnect, connecting and devicestate,
// so the number and those rows belong together.
MemberOutcome interfaceVersion(DomeDevice&, const MemberArguments&) { return {{}, Json(3)}; }
// Kept in step with action, which refuses every name: an action added there has to be listed here.
MemberOutcome supportedActions(DomeDevice&, const MemberArguments&) { return {{}, Json::array()}; }

// Separate from stateField because the enum goes out as its number: Closing as 3, Error as 4.
MemberOutcome shutterStatus(DomeDevice& device, const MemberArguments&) {
    return picked(device.state(), [](const DomeState& state) { return static_cast<int>(state.shutter); });
}

// Synchronous, unlike the connect and disconnect rows, so it holds its thread until the link is
// made, ended or failed.
MemberOutcome setConnected(DomeDevice& device, const MemberArguments& arguments) {
    return done(device.setConnected(arguments.flag));
}

// One entry of devicestate, such as {"Name": "AtHome", "Value": false}.
Json stateItem(const char* name, Json value) { return Json{{"Name", name}, {"Value", std::move(value)}}; }

// All items come from a single state() call, so they describe one snapshot and TimeStamp holds for
// the whole list.
MemberOutcome deviceState(DomeDevice& device, const MemberArguments&) {
    return picked(device.state(), [](const DomeState& state) {
        Json items = Json::array();
        // An unknown altitude is left out of the list, where the altitude member answers
        // ValueNotSet.
        if (state.altitude) items.push_back(stateItem("Altitude", *state.altitude));
        items.push_back(stateItem("AtHome", state.atHome));
        items.push_back(stateItem("AtPark", state.atPark));
        items.push_back(stateItem("Azimuth", state.azimuth));
        items.push_back(stateItem("ShutterStatus", static_cast<int>(state.shutter)));
        items.push_back(stateItem("Slewing", state.slewing));
        items.push_back(stateItem("TimeStamp", isoUtc(state.readAt)));
        return items;
    });
}

// Does not use picked, because a state that was read well can still lack the altitude, and that
// has to become an error instead of a value.
MemberOutcome altitude(DomeDevice& device, const MemberArguments&) {
    const AlpacaValue<DomeState> state = device.state();
    if (!state.result.ok()) return {state.result, std::nullopt};
    if (!state.value.altitude)
        return done(reservedError(AlpacaCodes::ValueNotSet, "the shutter's altitude is not known yet"));
    return {{}, Json(*state.value.altitude)};
}

// The gate is Always, so requests do arrive here, and whatever name they carry is repeated in the
// refusal.
MemberOutcome action(DomeDevice&, const MemberArguments& arguments) {
    return done(
        reservedError(AlpacaCodes::ActionNotImplemented,
                      fmt::format("this dome has no action named \"{}\" (SupportedActions is empty)", arguments.name)));
}

}  // namespace

const std::vector<MemberSpec>& domeMemberTable() {
    using A = ArgumentForm;
    using G = Gate;
    using D = DomeDevice;
    // Built once, on the first call, and const from then on, so the row pointers findMember hands
    // out stay valid and threads can read the table without a lock.
    static const std::vector<MemberSpec> table{
        // The common members: the connection, the fixed texts and the actions work whatever the
        // connection; devicestate is the dome's state and needs it.
        {"action", Verb::Put, A::Action, G::Always, false, action},
        {"commandblind", Verb::Put, A::Command, G::NoRawCommands, false, notImplemented},
        {"commandbool", Verb::Put, A::Command, G::NoRawCommands, false, notImplemented},
        {"commandstring", Verb::Put, A::Command, G::NoRawCommands, false, notImplemented},
        {"connect", Verb::Put, A::None, G::Always, false, command<&D::connect>},
        {"connected", Verb::Get, A::None, G::Always, false, flag<&D::connected>},
        {"connected", Verb::Put, A::Connected, G::Always, false, setConnected},
        {"connecting", Verb::Get, A::None, G::Always, false, flag<&D::connecting>},
        {"description", Verb::Get, A::None, G::Always, false, text<&DeviceTexts::description>},
        {"devicestate", Verb::Get, A::None, G::Always, true, deviceState},
        {"disconnect", Verb::Put, A::None, G::Always, false, command<&D::disconnect>},
        {"driverinfo", Verb::Get, A::None, G::Always, false, text<&DeviceTexts::driverInfo>},
        {"driverversion", Verb::Get, A::None, G::Always, false, text<&DeviceTexts::driverVersion>},
        {"interfaceversion", Verb::Get, A::None, G::Always, false, interfaceVersion},
        {"name", Verb::Get, A::None, G::Always, false, text<&DeviceTexts::name>},
        {"supportedactions", Verb::Get, A::None, G::Always, false, supportedActions},

        // The dome's own members.
        {"altitude", Verb::Get, A::None, G::ReportsAltitude, true, altitude},
        {"athome", Verb::Get, A::None, G::Always, true, stateField<bool, &DomeState::atHome>},
        {"atpark", Verb::Get, A::None, G::Always, true, stateField<bool, &DomeState::atPark>},
        {"azimuth", Verb::Get, A::None, G::Always, true, stateField<double, &DomeState::azimuth>},
        {"canfindhome", Verb::Get, A::None, G::Always, true, capability<&DomeCapabilities::canFindHome>},
        {"canpark", Verb::Get, A::None, G::Always, true, capability<&DomeCapabilities::canPark>},
        {"cansetaltitude", Verb::Get, A::None, G::Always, true, constantFalse},
        {"cansetazimuth", Verb::Get, A::None, G::Always, true, capability<&DomeCapabilities::canSetAzimuth>},
        {"cansetpark", Verb::Get, A::None, G::Always, true, capability<&DomeCapabilities::canSetPark>},
        {"cansetshutter", Verb::Get, A::None, G::Always, true, capability<&DomeCapabilities::canSetShutter>},
        {"canslave", Verb::Get, A::None, G::Always, true, constantFalse},
        {"cansyncazimuth", Verb::Get, A::None, G::Always, true, capability<&DomeCapabilities::canSyncAzimuth>},
        {"shutterstatus", Verb::Get, A::None, G::Always, true, shutterStatus},
        {"slaved", Verb::Get, A::None, G::Always, true, constantFalse},
        {"slaved", Verb::Put, A::Slaved, G::SlavedFalseOnly, true, succeed},
        {"slewing", Verb::Get, A::None, G::Always, true, stateField<bool, &DomeState::slewing>},
        {"abortslew", Verb::Put, A::None, G::Always, true, command<&D::abortSlew>},
        {"closeshutter", Verb::Put, A::None, G::CanSetShutter, true, command<&D::closeShutter>},
        {"findhome", Verb::Put, A::None, G::CanFindHome, true, command<&D::findHome>},
        {"openshutter", Verb::Put, A::None, G::CanSetShutter, true, command<&D::openShutter>},
        {"park", Verb::Put, A::None, G::CanPark, true, command<&D::park>},
        {"setpark", Verb::Put, A::None, G::CanSetPark, true, command<&D::setPark>},
        {"slewtoaltitude", Verb::Put, A::Altitude, G::NoAltitudeMotion, true, notImplemented},
        {"slewtoazimuth", Verb::Put, A::Azimuth, G::CanSetAzimuth, true, azimuthCommand<&D::slewToAzimuth>},
        {"synctoazimuth", Verb::Put, A::Azimuth, G::CanSyncAzimuth, true, azimuthCommand<&D::syncToAzimuth>},
    };
    return table;
}

// Both parts must match, since connected and slaved have one row per verb. Names compare exactly:
// "slewing" is found, "Slewing" is not.
const MemberSpec* findMember(std::string_view name, Verb verb) {
    for (const MemberSpec& spec : domeMemberTable())
        if (spec.verb == verb && name == spec.name) return &spec;
    return nullptr;
}

// Tells a wrong verb from an unknown name: for a PUT of slewing, findMember gives null while this
// gives true.
bool isMember(std::string_view name) {
    for (const MemberSpec& spec : domeMemberTable())
        if (name == spec.name) return true;
    return false;
}

std::string isoUtc(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    const auto sinceEpoch = duration_cast<milliseconds>(time.time_since_epoch());
    auto seconds = duration_cast<std::chrono::seconds>(sinceEpoch);
    // duration_cast cuts toward zero, so -250 ms gives 0 seconds and would leave -250 as the
    // milliseconds. One step back to -1 leaves 750, and the time ends in 59.750Z. 1250 ms gives 1
    // and 250 without the step.
    if (seconds > sinceEpoch) seconds -= std::chrono::seconds(1);  // floor, for times before 1970
    const auto millis = (sinceEpoch - seconds).count();
    const std::tm utc = fmt::gmtime(static_cast<std::time_t>(seconds.count()));
    // The width of three keeps leading zeros: 5 ms must read .005, not .5.
    return fmt::format("{:%Y-%m-%dT%H:%M:%S}.{:03}Z", utc, millis);
}

}  // namespace alpaca
