/*
 * Turns one parsed request into one whole answer. Router::handle picks the route by the path: a
 * dome member, the management API or the setup page. deviceMember looks the member up by name and
 * verb, reads its arguments, and runs it only once openGate, checkConnected and checkRange have
 * let it through. A request wrong in its path, method or parameters gets a plain HTTP error, while
 * one that is understood but refused gets a JSON answer with the Alpaca error in it. The JSON
 * answers take their numbers from one shared ServerTransactions.
 */
#include "alpaca/router.h"

#include <fmt/format.h>

#include "alpaca/domemembers.h"
#include "alpaca/setuppage.h"
#include "alpaca/values.h"

namespace alpaca {

namespace {

constexpr const char* apiPrefix = "/api/";
constexpr const char* managementPrefix = "/management/";

// Empty parts are kept, so that handle can insist on an exact count: a path with a slash after the
// member has seven parts, the last one empty, and is refused. The parts point into the text of
// `path` and are good only as long as it is.
std::vector<std::string_view> splitPath(std::string_view path) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = path.find('/', start);
        parts.push_back(path.substr(start, slash == std::string_view::npos ? slash : slash - start));
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return parts;
}

// substr stops at the end of `text`, so a path shorter than the prefix just compares unequal.
bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// A device number as the standard writes one: decimal digits, no sign, no leading zero.
std::optional<unsigned long> deviceNumber(std::string_view text) {
    // Nine digits at most keep the number below 1,000,000,000, which fits even a 32-bit unsigned
    // long. "0" passes; "", "00" and "01" do not.
    if (text.empty() || text.size() > 9 || (text.size() > 1 && text.front() == '0')) return std::nullopt;
    unsigned long number = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        number = number * 10 + static_cast<unsigned long>(c - '0');
    }
    return number;
}

// HTTP methods are case sensitive, so the spelling must be exact. Any other method, HEAD and POST
// included, gives none, which deviceMember answers with a 405.
std::optional<Verb> verbOf(std::string_view method) {
    if (method == "GET") return Verb::Get;
    if (method == "PUT") return Verb::Put;
    return std::nullopt;
}

// HTTP wants a 405 to name the methods that do work in an Allow header. The message is made first,
// because `allow` is moved away after it.
HttpResponse methodNotAllowed(std::string_view path, std::string allow) {
    HttpResponse answer = plainAnswer(405, fmt::format("{} takes {} only", path, allow));
    answer.headers.emplace_back("Allow", std::move(allow));
    return answer;
}

// The request's parameters: a PUT's come in its form body with names exactly as spelled, a GET's
// in its query string with names in any case.
Parameters parametersOf(const HttpRequest& request) {
    if (request.method == "PUT") return Parameters(request.form, Parameters::Match::Exactly);
    return Parameters(request.query, Parameters::Match::IgnoringCase);
}

std::string missing(const char* name) {
    return fmt::format("the parameter {} is missing (a PUT's parameter names are case sensitive)", name);
}

// Reads the member's arguments into `arguments`; answers the reason for an HTTP 400 when one is
// missing or does not parse as its type, else an empty text.
std::string readArguments(ArgumentForm form, const Parameters& parameters, MemberArguments& arguments) {
    // A parameter of a type, read into `into`, or why not: missing, or not what `expected` says.
    auto typed = [&](const char* name, auto parse, const char* expected, auto& into) -> std::string {
        // A null pointer means the parameter is absent. One that is there but empty goes on to the
        // parser. `into` is written only after the parse has worked.
        const std::string* text = parameters.find(name);
        if (!text) return missing(name);
        const auto value = parse(*text);
        if (!value) return fmt::format("{} must be {}, not \"{}\"", name, expected, *text);
        into = *value;
        return {};
    };
    auto number = [&](const char* name) {
        return typed(name, parseNumber, "a number with a dot for its decimals", arguments.number);
    };
    auto boolean = [&](const char* name) { return typed(name, parseBoolean, "True or False", arguments.flag); };
    // Free text has nothing to parse: only its absence is an error, and an empty value is taken.
    auto text = [&](const char* name, std::string& into) -> std::string {
        const std::string* value = parameters.find(name);
        if (!value) return missing(name);
        into = *value;
        return {};
    };
    switch (form) {
        case ArgumentForm::None: return {};
        case ArgumentForm::Azimuth: return number("Azimuth");
        case ArgumentForm::Altitude: return number("Altitude");
        case ArgumentForm::Connected: return boolean("Connected");
        case ArgumentForm::Slaved: return boolean("Slaved");
        case ArgumentForm::Action: {
            // Both parameters must be there; a missing Action is reported before missing
            // Parameters.
            std::string reason = text("Action", arguments.name);
            return reason.empty() ? text("Parameters", arguments.text) : reason;
        }
        case ArgumentForm::Command: {
            std::string reason = text("Command", arguments.name);
            return reason.empty() ? boolean("Raw") : reason;
        }
    }
    return {};
}

// NotImplemented when the member's gate is shut; a success otherwise.
AlpacaResult openGate(const MemberSpec& member, const MemberArguments& arguments, DomeDevice& device) {
    auto refused = [&](const char* what) {
        return reservedError(AlpacaCodes::NotImplemented, fmt::format("this dome {}", what));
    };
    // The device is asked for its capabilities only when the gate depends on them, so the other
    // members do not fail because that question did. A new gate that needs no capability belongs
    // in this list.
    const bool needsCapabilities = member.gate != Gate::Always && member.gate != Gate::NoAltitudeMotion &&
                                   member.gate != Gate::NoRawCommands && member.gate != Gate::SlavedFalseOnly;
    DomeCapabilities can;
    if (needsCapabilities) {
        const AlpacaValue<DomeCapabilities> capabilities = device.capabilities();
        // Not knowing is not the same as not being able: the device's own error is passed on, and
        // the default-made `can` is not judged.
        if (!capabilities.result.ok()) return capabilities.result;
        can = capabilities.value;
    }
    switch (member.gate) {
        case Gate::Always: return {};
        case Gate::NoAltitudeMotion: return refused("cannot move its shutter to an altitude (CanSetAltitude is False)");
        case Gate::NoRawCommands: return refused("takes no raw commands");
        case Gate::CanFindHome:
            return can.canFindHome ? AlpacaResult{} : refused("cannot find home (CanFindHome is False)");
        case Gate::CanPark: return can.canPark ? AlpacaResult{} : refused("cannot park (CanPark is False)");
        case Gate::CanSetAzimuth:
            return can.canSetAzimuth ? AlpacaResult{} : refused("cannot turn to an azimuth (CanSetAzimuth is False)");
        case Gate::CanSetPark:
            return can.canSetPark ? AlpacaResult{} : refused("cannot set its park azimuth (CanSetPark is False)");
        case Gate::CanSetShutter:
            return can.canSetShutter ? AlpacaResult{} : refused("cannot move its shutter (CanSetShutter is False)");
        case Gate::CanSyncAzimuth:
            return can.canSyncAzimuth ? AlpacaResult{} : refused("cannot sync its azimuth (CanSyncAzimuth is False)");
        case Gate::ReportsAltitude:
            return can.reportsAltitude ? AlpacaResult{} : refused("does not know its shutter's altitude");
        case Gate::SlavedFalseOnly:
            // Slaved=False asks for nothing the dome lacks and passes; Slaved=True is refused.
            // This is why the arguments must be read before the gate is tried.
            return arguments.flag ? refused("does not follow a mount by itself (CanSlave is False)") : AlpacaResult{};
    }
    return {};
}

// If the device cannot tell, its own error is answered; NotConnected means that it did answer, and
// said no.
AlpacaResult checkConnected(DomeDevice& device) {
    const AlpacaValue<bool> connected = device.connected();
    if (!connected.result.ok()) return connected.result;
    if (!connected.value)
        return reservedError(AlpacaCodes::NotConnected,
                             "the dome is not connected: PUT Connected=True or Connect to connect it first");
    return {};
}

// Only the azimuth has its range checked here; the other argument forms pass.
AlpacaResult checkRange(ArgumentForm form, const MemberArguments& arguments) {
    if (form == ArgumentForm::Azimuth && !validAzimuth(arguments.number))
        return reservedError(
            AlpacaCodes::InvalidValue,
            fmt::format("Azimuth must be from 0 up to but not including 360 degrees, not {}", arguments.number));
    return {};
}

}  // namespace

// `device` is a reference, so the dome must outlive the Router.
Router::Router(DomeDevice& dome, ServerDescription about, std::string id)
    : device(dome), description(std::move(about)), uniqueId(std::move(id)),
      setupPage(std::make_unique<SetupPage>(dome)) {}

// Defined here because the header only declares SetupPage, and unique_ptr needs the whole type to
// delete it.
Router::~Router() = default;

HttpResponse Router::handle(const HttpRequest& request) {
    const std::string_view path = request.path;
    if (startsWith(path, apiPrefix)) {
        const auto parts = splitPath(path);  // "", "api", "v1", type, number, member
        // The count is tested first, so that parts[2] here and parts[3] to parts[5] below are sure
        // to exist.
        if (parts.size() != 6 || parts[2] != "v1")
            return plainAnswer(404, fmt::format("no such Alpaca path: {} (API v1 is /api/v1/dome/0/MEMBER)", path));
        if (parts[3] != "dome")
            return plainAnswer(404, fmt::format("no device type \"{}\" here: this server serves dome 0", parts[3]));
        // A text that is no device number makes the request malformed, while a proper number of
        // another device is merely not found: "-1" gets a 400, "1" a 404.
        const auto number = deviceNumber(parts[4]);
        if (!number)
            return plainAnswer(400,
                               fmt::format("the device number must be a whole number such as 0, not \"{}\"", parts[4]));
        if (*number != 0)
            return plainAnswer(404, fmt::format("there is no dome {} here: this server serves dome 0", *number));
        return deviceMember(request, parts[5]);
    }
    if (startsWith(path, managementPrefix))
        return management(request, path.substr(std::string_view(managementPrefix).size()));
    if (path == "/setup" || path == "/setup/v1/dome/0/setup") return setup(request);
    return plainAnswer(404,
                       fmt::format("nothing at {}: the dome is at /api/v1/dome/0/, its setup page at /setup", path));
}

HttpResponse Router::deviceMember(const HttpRequest& request, std::string_view memberName) {
    // An unknown name must be sorted out first: only a member that exists under another verb
    // should reach the 405 below.
    if (!isMember(memberName)) return plainAnswer(404, fmt::format("the dome has no member \"{}\"", memberName));
    const auto verb = verbOf(request.method);
    const MemberSpec* member = verb ? findMember(memberName, *verb) : nullptr;
    if (!member) {
        // Looked up in the member table, so the header tells what works: "GET", "PUT", or "GET,
        // PUT" for a member with both, when the method was, say, DELETE.
        std::string allow = findMember(memberName, Verb::Get) ? "GET" : "";
        if (findMember(memberName, Verb::Put)) allow += allow.empty() ? "PUT" : ", PUT";
        return methodNotAllowed(request.path, std::move(allow));
    }

    const Parameters parameters = parametersOf(request);
    const auto numbers = readClientNumbers(parameters);
    // readClientNumbers gives either the numbers or the reason they are wrong; with the reason
    // answered here, the std::get below cannot throw.
    if (const auto* reason = std::get_if<std::string>(&numbers)) return plainAnswer(400, *reason);
    const ClientNumbers client = std::get<ClientNumbers>(numbers);

    MemberArguments arguments;
    if (std::string reason = readArguments(member->argument, parameters, arguments); !reason.empty())
        return plainAnswer(400, std::move(reason));

    MemberOutcome outcome;
    // The first check to fail decides the answer. A member the dome lacks is NotImplemented even
    // while disconnected, and an Azimuth of 400 for a member that needs the connection is
    // NotConnected before it is InvalidValue.
    outcome.result = openGate(*member, arguments, device);
    if (outcome.result.ok() && member->needsConnection) outcome.result = checkConnected(device);
    if (outcome.result.ok()) outcome.result = checkRange(member->argument, arguments);
    if (outcome.result.ok()) outcome = member->run(device, arguments);
    // Refusals and successes both end here. The server's transaction number is taken last, so a
    // request turned down with a 400, 404 or 405 uses none.
    return jsonAnswer(sendable(outcome.result), outcome.value, client.clientTransactionId, transactions.next());
}

HttpResponse Router::management(const HttpRequest& request, std::string_view rest) {
    Json value;
    if (rest == "apiversions") {
        // A list even with a single version in it.
        value = Json::array({1});
    } else if (rest == "v1/description") {
        value = Json{{"ServerName", description.serverName},
                     {"Manufacturer", description.manufacturer},
                     {"ManufacturerVersion", description.manufacturerVersion},
                     {"Location", description.location}};
    } else if (rest == "v1/configureddevices") {
        const AlpacaValue<DeviceTexts> texts = device.texts();
        // The device is still listed when its texts cannot be read or its name is empty.
        const std::string name = texts.result.ok() && !texts.value.name.empty() ? texts.value.name : "Dome";
        value = Json::array(
            {Json{{"DeviceName", name}, {"DeviceType", "Dome"}, {"DeviceNumber", 0}, {"UniqueID", uniqueId}}});
    } else {
        return plainAnswer(404, fmt::format("no such management path: {}", request.path));
    }
    // Tested after the path, so an unknown path is a 404 with any method.
    if (request.method != "GET") return methodNotAllowed(request.path, "GET");
    const auto numbers = readClientNumbers(Parameters(request.query, Parameters::Match::IgnoringCase));
    if (const auto* reason = std::get_if<std::string>(&numbers)) return plainAnswer(400, *reason);
    return jsonAnswer({}, value, std::get<ClientNumbers>(numbers).clientTransactionId, transactions.next());
}

HttpResponse Router::setup(const HttpRequest& request) {
    if (request.method == "GET") return setupPage->show();
    if (request.method == "POST") return setupPage->change(Parameters(request.form, Parameters::Match::Exactly));
    return methodNotAllowed(request.path, "GET, POST");
}

}  // namespace alpaca
