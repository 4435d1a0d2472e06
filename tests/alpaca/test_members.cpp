// The dome's members: NotConnected, NotImplemented and the capabilities, answers from the one
// state snapshot, and the device's own failures passed on.

#include <clocale>
#include <string>

#include <gtest/gtest.h>

#include "alpaca/domemembers.h"
#include "tests/alpaca/serverfixture.h"

namespace {

using alpaca::AlpacaCodes;
using alpaca::DriverError;

// Gives each kind of argument a body that parses, so that a member's answer is about the
// connection or the capability and not a 400 for its parameters.
std::string argumentsFor(alpaca::ArgumentForm form) {
    switch (form) {
        case alpaca::ArgumentForm::None: return "";
        case alpaca::ArgumentForm::Azimuth: return "Azimuth=10";
        case alpaca::ArgumentForm::Altitude: return "Altitude=10";
        case alpaca::ArgumentForm::Connected: return "Connected=True";
        case alpaca::ArgumentForm::Slaved: return "Slaved=False";
        case alpaca::ArgumentForm::Action: return "Action=x&Parameters=";
        case alpaca::ArgumentForm::Command: return "Command=x&Raw=False";
    }
    // Reached only by a value that is none of the enumerators. A new ArgumentForm needs its own
    // case above, or its members would be called with an empty body.
    return "";
}

class Members : public ServerTest {
protected:
    nlohmann::json call(const alpaca::MemberSpec& member) {
        const std::string path = std::string("/api/v1/dome/0/") + member.name;
        const auto reply =
            member.verb == alpaca::Verb::Get ? client->get(path) : client->put(path, argumentsFor(member.argument));
        // EXPECT and not ASSERT, since ASSERT returns without a value and cannot be used in a
        // function that returns one. The status is 200 even for a refused member, as errors travel
        // in the JSON's ErrorNumber.
        EXPECT_EQ(reply.status, 200) << path;
        return reply.json();
    }
    // Unlike call(), these two do not check the HTTP status; tests that care about it use the
    // client directly.
    nlohmann::json get(const std::string& member) { return client->get("/api/v1/dome/0/" + member).json(); }
    nlohmann::json put(const std::string& member, const std::string& form = "") {
        return client->put("/api/v1/dome/0/" + member, form).json();
    }
};

TEST_F(Members, OfTheDomeAreNotConnectedWhileDisconnectedAndNeverReachTheDevice) {
    dome.setLinked(false);
    // The loop runs over the driver's own member table, so a member added there is tested here
    // without a new line.
    for (const alpaca::MemberSpec& member : alpaca::domeMemberTable()) {
        // These answer NotImplemented with or without a connection, so they would not give the
        // NotConnected expected below. ThisDomeDoesNotHaveAreNotImplementedConnectedOrNot covers
        // them.
        const bool notImplemented =
            member.gate == alpaca::Gate::NoAltitudeMotion || member.gate == alpaca::Gate::NoRawCommands ||
            member.gate == alpaca::Gate::ReportsAltitude || member.argument == alpaca::ArgumentForm::Action;
        // A PUT to either of these would link the dome and spoil the rest of the loop.
        // "disconnect" may stay, as the dome is already unlinked.
        if (notImplemented || std::string(member.name) == "connected" || std::string(member.name) == "connect")
            continue;
        const auto json = call(member);
        if (member.needsConnection) {
            EXPECT_EQ(json["ErrorNumber"], AlpacaCodes::NotConnected) << member.name;
            // An error answer carries no Value at all, so a client cannot take a default for a
            // reading.
            EXPECT_FALSE(json.contains("Value")) << member.name;
        } else {
            EXPECT_EQ(json["ErrorNumber"], 0) << member.name;
        }
    }
    // "disconnect" works without a connection and so is the one command passed on. Any other entry
    // would mean that a member got past the connection check.
    EXPECT_EQ(dome.commands(), std::vector<std::string>{"disconnect"});
}

TEST_F(Members, ThatWorkWhileDisconnectedAreTheConnectionAndTheFixedTexts) {
    dome.setLinked(false);
    EXPECT_EQ(get("connected")["Value"], false);
    EXPECT_EQ(get("connecting")["Value"], false);
    EXPECT_EQ(get("name")["Value"], "Zorvi Dome");
    EXPECT_EQ(get("description")["Value"], "Zorvi rotation drive unit");
    EXPECT_EQ(get("driverinfo")["Value"], "ZorviDome Alpaca driver");
    EXPECT_EQ(get("driverversion")["Value"], "1.31");
    EXPECT_EQ(get("interfaceversion")["Value"], 3);
    EXPECT_EQ(get("supportedactions")["Value"], nlohmann::json::array());
    EXPECT_EQ(put("connected", "Connected=True")["ErrorNumber"], 0);
    EXPECT_EQ(get("connected")["Value"], true);
    EXPECT_EQ(put("disconnect")["ErrorNumber"], 0);
    EXPECT_EQ(put("connect")["ErrorNumber"], 0);
    // Only the three PUTs are recorded, in the order sent; the reads before and between them leave
    // no command.
    EXPECT_EQ(dome.commands(), (std::vector<std::string>{"setConnected true", "disconnect", "connect"}));
}

TEST_F(Members, ThisDomeDoesNotHaveAreNotImplementedConnectedOrNot) {
    // The unlinked round shows the order of the checks: a member this dome lacks answers
    // NotImplemented even when NotConnected would also be true.
    for (bool linked : {true, false}) {
        dome.setLinked(linked);
        for (const auto& [member, form] :
             std::vector<std::pair<std::string, std::string>>{{"slewtoaltitude", "Altitude=45"},
                                                              {"slaved", "Slaved=True"},
                                                              {"commandblind", "Command=STOP&Raw=True"},
                                                              {"commandbool", "Command=STOP&Raw=False"},
                                                              {"commandstring", "Command=V&Raw=True"}}) {
            const auto json = put(member, form);
            EXPECT_EQ(json["ErrorNumber"], AlpacaCodes::NotImplemented) << member;
            EXPECT_NE(json["ErrorMessage"].get<std::string>(), "") << member;
        }
        const auto action = put("action", "Action=Open&Parameters=");
        // Actions have an error code of their own, and the message quotes the name that was asked
        // for.
        EXPECT_EQ(action["ErrorNumber"], AlpacaCodes::ActionNotImplemented);
        EXPECT_NE(action["ErrorMessage"].get<std::string>().find("\"Open\""), std::string::npos);
    }
    dome.setLinked(true);
    // Slaved=False asks for what is already so and succeeds, while Slaved=True was refused above.
    // Neither is passed to the device, as the empty command list at the end shows.
    EXPECT_EQ(put("slaved", "Slaved=False")["ErrorNumber"], 0);
    EXPECT_EQ(get("slaved")["Value"], false);
    EXPECT_EQ(get("canslave")["Value"], false);
    EXPECT_EQ(get("cansetaltitude")["Value"], false);
    EXPECT_EQ(get("altitude")["ErrorNumber"], AlpacaCodes::NotImplemented);
    EXPECT_EQ(dome.commands().size(), 0u);
}

// One row per guarded member. The pointer to member lets a single test body switch off whichever
// flag the row names; `deviceCall` is the exact text the fake dome records for the call.
struct CapabilityCase {
    bool alpaca::DomeCapabilities::*capability;
    const char* getter;
    const char* member;
    const char* form;
    const char* deviceCall;
};

// WithParamInterface adds the parameter alone. TestWithParam would bring in a second
// ::testing::Test base next to the one that comes through Members.
class Capabilities : public Members, public ::testing::WithParamInterface<CapabilityCase> {};

TEST_P(Capabilities, AreWhatTheDeviceSaysAndGuardTheirMembers) {
    const CapabilityCase& c = GetParam();
    EXPECT_EQ(get(c.getter)["Value"], true);
    EXPECT_EQ(put(c.member, c.form)["ErrorNumber"], 0);
    EXPECT_EQ(dome.commands(), std::vector<std::string>{c.deviceCall});

    // All the flags the table uses start as true and then only the row's own is cleared, so the
    // refusal can come from no other flag. The values follow the order of the fields in
    // DomeCapabilities.
    alpaca::DomeCapabilities can{true, true, true, true, true, true, false};
    can.*c.capability = false;
    dome.setCapabilities(can);
    EXPECT_EQ(get(c.getter)["Value"], false);
    const auto json = put(c.member, c.form);
    EXPECT_EQ(json["ErrorNumber"], AlpacaCodes::NotImplemented);
    EXPECT_NE(json["ErrorMessage"].get<std::string>().find("is False"), std::string::npos);
    // The count is still 1 from the call made while the capability was on.
    EXPECT_EQ(dome.commands().size(), 1u) << "a member the dome cannot do never reaches the device";
}

// Opening and closing the shutter share canSetShutter, so that flag has two rows. The azimuth rows
// also fix how the number arrives: "Azimuth=12.5" reaches the device as 12.5.
INSTANTIATE_TEST_SUITE_P(
    Each, Capabilities,
    ::testing::Values(
        CapabilityCase{&alpaca::DomeCapabilities::canFindHome, "canfindhome", "findhome", "", "findHome"},
        CapabilityCase{&alpaca::DomeCapabilities::canPark, "canpark", "park", "", "park"},
        CapabilityCase{&alpaca::DomeCapabilities::canSetAzimuth, "cansetazimuth", "slewtoazimuth", "Azimuth=12.5",
                       "slewToAzimuth 12.5"},
        CapabilityCase{&alpaca::DomeCapabilities::canSetPark, "cansetpark", "setpark", "", "setPark"},
        CapabilityCase{&alpaca::DomeCapabilities::canSetShutter, "cansetshutter", "openshutter", "", "openShutter"},
        CapabilityCase{&alpaca::DomeCapabilities::canSetShutter, "cansetshutter", "closeshutter", "", "closeShutter"},
        CapabilityCase{&alpaca::DomeCapabilities::canSyncAzimuth, "cansyncazimuth", "synctoazimuth", "Azimuth=0",
                       "syncToAzimuth 0"}));

TEST_F(Members, OfTheStateAllComeFromTheSnapshot) {
    alpaca::DomeState state;
    state.azimuth = 271.25;
    state.altitude = 90.0;
    state.atHome = true;
    state.atPark = false;
    state.slewing = true;
    state.shutter = alpaca::ShutterStatus::Opening;
    // Milliseconds since 1970: 1767225600 s is 2026-01-01T00:00:00Z, and the remaining 250 ms must
    // appear as ".250" in the TimeStamp below.
    state.readAt = std::chrono::system_clock::time_point(std::chrono::milliseconds(1767225600250));
    dome.setState(state);
    // The seventh flag has to be true for the altitude to be answered; the capability test above
    // leaves it false.
    dome.setCapabilities({true, true, true, true, true, true, true});
    EXPECT_EQ(get("azimuth")["Value"], 271.25);
    EXPECT_EQ(get("altitude")["Value"], 90.0);
    EXPECT_EQ(get("athome")["Value"], true);
    EXPECT_EQ(get("atpark")["Value"], false);
    EXPECT_EQ(get("slewing")["Value"], true);
    // The status travels as a number: Opening is 2, both here and inside devicestate.
    EXPECT_EQ(get("shutterstatus")["Value"], 2);

    const auto items = get("devicestate")["Value"];
    const auto expected = nlohmann::json::parse(R"([
        {"Name": "Altitude", "Value": 90.0}, {"Name": "AtHome", "Value": true}, {"Name": "AtPark", "Value": false},
        {"Name": "Azimuth", "Value": 271.25}, {"Name": "ShutterStatus", "Value": 2}, {"Name": "Slewing", "Value": true},
        {"Name": "TimeStamp", "Value": "2026-01-01T00:00:00.250Z"}])");
    // Arrays compare element by element, so the order of the items is checked along with their
    // names and values.
    EXPECT_EQ(items, expected);
}

TEST_F(Members, LeaveOutAnAltitudeNotKnown) {
    // The dome can report an altitude but its state holds none. That is a different answer from a
    // dome that cannot: ValueNotSet instead of NotImplemented, and no Altitude item in
    // devicestate.
    dome.setCapabilities({true, true, true, true, true, true, true});
    const auto items = get("devicestate")["Value"];
    ASSERT_TRUE(items.is_array());
    for (const auto& item : items) EXPECT_NE(item["Name"], "Altitude");
    EXPECT_EQ(get("altitude")["ErrorNumber"], AlpacaCodes::ValueNotSet);
}

TEST_F(Members, OfTheStateAnswerItsErrorWhenThereIsNoStateFitToAnswer) {
    dome.failState(alpaca::driverError(DriverError::StateTooOld, "last read 12.0 s ago, 5.0 s allowed"));
    // devicestate is in the list because it fails as a whole: it gives the error and not a list
    // with items left out.
    for (const char* member : {"azimuth", "athome", "atpark", "slewing", "shutterstatus", "devicestate"}) {
        const auto json = get(member);
        // The number is written out rather than taken from DriverError, so that renumbering the
        // enum cannot go unnoticed by clients that rely on it.
        EXPECT_EQ(json["ErrorNumber"], 0x508) << member;
        EXPECT_EQ(json["ErrorMessage"], "the dome's state is older than allowed: last read 12.0 s ago, 5.0 s allowed");
        EXPECT_FALSE(json.contains("Value")) << member;
    }
}

TEST_F(Members, PassTheDevicesFailuresOnInAlpacaNumbers) {
    dome.fail("slewToAzimuth", alpaca::driverError(DriverError::UnitSilent, "no reply to GO"));
    dome.fail("abortSlew", alpaca::driverError(DriverError::StopUnconfirmed));
    // This failure has an Alpaca number already, so it passes through as it is.
    dome.fail("park", {AlpacaCodes::InvalidOperation, "a calibration holds the dome"});
    // 206 lies outside the numbers Alpaca allows for errors. It is answered as 0xFFF, and the
    // message keeps the 206 so that the cause is not lost.
    dome.fail("findHome", {206, "host code 206"});
    // With an empty message the text has to come from the number, so the client still gets words.
    dome.fail("openShutter", {0x501, ""});
    // 1280 is 0x500. The message is the error's fixed text, a colon and the detail; abortSlew's
    // error below has no detail and so gives the fixed text alone.
    EXPECT_EQ(put("slewtoazimuth", "Azimuth=10"),
              nlohmann::json::parse(R"({"ClientTransactionID": 0, "ServerTransactionID": 1, "ErrorNumber": 1280,
                                        "ErrorMessage": "the drive unit did not answer: no reply to GO"})"));
    EXPECT_EQ(put("abortslew")["ErrorMessage"], "the stop was not confirmed: the dome may still be moving");
    EXPECT_EQ(put("park")["ErrorNumber"], AlpacaCodes::InvalidOperation);
    const auto outside = put("findhome");
    EXPECT_EQ(outside["ErrorNumber"], 0xFFF);
    EXPECT_NE(outside["ErrorMessage"].get<std::string>().find("206"), std::string::npos);
    EXPECT_EQ(put("openshutter")["ErrorMessage"], "the drive unit refused the command");
}

TEST_F(Members, ConnectionChecksFailWithTheDevicesWords) {
    // The failure is set on the connection check itself, not on a member. Members that need a
    // connection run that check first, so azimuth and park answer its error, and park is not sent
    // on.
    dome.fail("connected", alpaca::driverError(DriverError::PluginFailed, "libZorviDome.so: cannot open"));
    EXPECT_EQ(get("connected")["ErrorNumber"], 0x50D);
    EXPECT_EQ(get("azimuth")["ErrorNumber"], 0x50D);
    EXPECT_EQ(put("park")["ErrorNumber"], 0x50D);
    EXPECT_EQ(dome.commands().size(), 0u);
}

TEST_F(Members, AnswerInvalidUtf8FromTheDeviceAsReplacementCharacters) {
    // The bytes 0xFF and 0xFE never occur in UTF-8, and JSON text must be valid UTF-8. Each one
    // becomes U+FFFD, which is EF BF BD in the expected text.
    dome.fail("park", alpaca::driverError(DriverError::UnitNoise, "got \xff\xfe"));
    const auto reply = client->put("/api/v1/dome/0/park", "");
    ASSERT_EQ(reply.status, 200);
    const auto json = reply.json();
    ASSERT_TRUE(json.is_object()) << reply.body;
    EXPECT_EQ(json["ErrorMessage"], "the drive unit answered with noise, not a reply: got \xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST_F(Members, WriteNumbersWithADotAndReadThemSoUnderADecimalCommaLocale) {
    // Copied into a string because the pointer setlocale() returns may be overwritten by the next
    // call.
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "de_DE.UTF-8 is not installed (scripts/setup.sh)";
    // C functions such as strtod follow setlocale(), while C++ streams made from now on take the
    // global std::locale. Both are switched, so a locale-dependent conversion of either kind would
    // show.
    const std::locale savedCpp = std::locale::global(std::locale("de_DE.UTF-8"));
    const auto azimuth = client->get("/api/v1/dome/0/azimuth");
    const auto slew = put("slewtoazimuth", "Azimuth=12.5");
    const auto comma = client->put("/api/v1/dome/0/slewtoazimuth", "Azimuth=12,5");
    const auto page = client->get("/setup");
    // Restored before the checks, so that neither they nor later tests run under the German
    // locale. The C locale goes last, because std::locale::global() may set it too.
    std::locale::global(savedCpp);
    std::setlocale(LC_ALL, saved.c_str());
    // The comma after 123.4 is part of the search: it rules out further digits, such as
    // 123.40000000000001.
    EXPECT_NE(azimuth.body.find("\"Value\":123.4,"), std::string::npos) << azimuth.body;
    EXPECT_EQ(slew["ErrorNumber"], 0);
    // Under this locale a locale-aware parser would take "12,5" as a number and stop at the dot in
    // "12.5". The one recorded command shows that the dot was read and the comma refused.
    EXPECT_EQ(comma.status, 400);
    EXPECT_EQ(dome.commands(), std::vector<std::string>{"slewToAzimuth 12.5"});
    EXPECT_NE(page.body.find("value=\"180\""), std::string::npos);
}

}  // namespace
