// Paths, their case and the verbs: what reaches a member and what is refused with a 4xx.

#include <string>

#include <gtest/gtest.h>

#include "alpaca/domemembers.h"
#include "tests/alpaca/serverfixture.h"

namespace {

// Sends real HTTP requests to the server that the fixture runs and checks the status, the content
// type and the Allow header of what comes back. A table of method, path and expected status feeds
// one parameterised body, which runs once per row. The tests after it use the fixture directly:
// one takes its paths and verbs from the server's own member table, so a new member is covered
// without a new row here, and the last one counts connections.
struct RouteCase {
    const char* method;
    const char* path;
    long status;
};

// WithParamInterface rather than TestWithParam, because ServerTest already brings in testing::Test
// and a second copy of that base would be ambiguous.
class Routes : public ServerTest, public ::testing::WithParamInterface<RouteCase> {};

TEST_P(Routes, AnswerWithTheirStatus) {
    const RouteCase& route = GetParam();
    const auto reply = client->send(route.method, route.path, "");
    ASSERT_EQ(reply.failure, "");
    EXPECT_EQ(reply.status, route.status) << route.method << " " << route.path << ": " << reply.body;
    // Rows expecting 405 are checked on their status alone; the other refusals must explain
    // themselves in plain text.
    if (route.status >= 400 && route.status != 405) {
        EXPECT_EQ(reply.contentType, "text/plain; charset=utf-8");
    }
    // rfind with position 0 is a prefix test: "/setup/v1/dome/0/setup" gives 0 and is left out,
    // "/management/apiversions" gives npos and must be JSON.
    if (route.status == 200 && std::string(route.path).rfind("/setup", 0) != 0) {
        EXPECT_EQ(reply.contentType, "application/json");
    }
}

// Device 99999 is a readable number without a device, so 404, while 4294967296 is 2^32, one more
// than 32 unsigned bits hold, so 400. "00" is refused as well, although it consists of digits.
INSTANTIATE_TEST_SUITE_P(
    PathsAndVerbs, Routes,
    ::testing::Values(
        RouteCase{"GET", "/api/v1/dome/0/azimuth", 200},
        // Every part of the path is lower case and compared as it is.
        RouteCase{"GET", "/api/v1/Dome/0/azimuth", 404}, RouteCase{"GET", "/api/V1/dome/0/azimuth", 404},
        RouteCase{"GET", "/api/v1/dome/0/Azimuth", 404}, RouteCase{"GET", "/API/v1/dome/0/azimuth", 404},
        RouteCase{"GET", "/api/v2/dome/0/azimuth", 404},
        // Device numbers: not a number is unreadable, a number without a device is not found.
        RouteCase{"GET", "/api/v1/dome/-1/azimuth", 400}, RouteCase{"GET", "/api/v1/dome/A/azimuth", 400},
        RouteCase{"GET", "/api/v1/dome/00/azimuth", 400}, RouteCase{"GET", "/api/v1/dome//azimuth", 400},
        RouteCase{"GET", "/api/v1/dome/99999/azimuth", 404}, RouteCase{"GET", "/api/v1/dome/1/azimuth", 404},
        RouteCase{"GET", "/api/v1/dome/4294967296/azimuth", 400},
        // Unknown members and device types, and paths of another shape.
        RouteCase{"GET", "/api/v1/dome/0/nosuchmember", 404}, RouteCase{"GET", "/api/v1/telescope/0/azimuth", 404},
        RouteCase{"GET", "/api/v1/dome/0/", 404}, RouteCase{"GET", "/api/v1/dome/0/azimuth/", 404},
        RouteCase{"GET", "/api/v1/dome/0", 404}, RouteCase{"GET", "/", 404}, RouteCase{"GET", "/favicon.ico", 404},
        // A member refuses the verb it does not take, and every verb but GET and PUT.
        RouteCase{"PUT", "/api/v1/dome/0/azimuth", 405}, RouteCase{"GET", "/api/v1/dome/0/abortslew", 405},
        RouteCase{"POST", "/api/v1/dome/0/abortslew", 405}, RouteCase{"DELETE", "/api/v1/dome/0/azimuth", 405},
        RouteCase{"HEAD", "/api/v1/dome/0/azimuth", 405}, RouteCase{"OPTIONS", "/api/v1/dome/0/azimuth", 405},
        RouteCase{"PATCH", "/api/v1/dome/0/slewtoazimuth", 405},
        // Management and setup.
        RouteCase{"GET", "/management/apiversions", 200}, RouteCase{"GET", "/management/v1/description", 200},
        RouteCase{"GET", "/management/v1/configureddevices", 200}, RouteCase{"GET", "/Management/apiversions", 404},
        RouteCase{"GET", "/management/v1/Description", 404}, RouteCase{"GET", "/management/v2/description", 404},
        RouteCase{"PUT", "/management/apiversions", 405}, RouteCase{"GET", "/setup", 200},
        RouteCase{"GET", "/setup/v1/dome/0/setup", 200}, RouteCase{"GET", "/Setup", 404},
        RouteCase{"GET", "/setup/v1/dome/1/setup", 404}, RouteCase{"DELETE", "/setup", 405}));

TEST_F(ServerTest, AWrongVerbSaysWhichOneTheMemberTakes) {
    EXPECT_EQ(client->put("/api/v1/dome/0/azimuth", "").headers["allow"], "GET");
    EXPECT_EQ(client->get("/api/v1/dome/0/slewtoazimuth").headers["allow"], "PUT");
    // A member that takes both verbs lists both; the text is compared whole, so the order and the
    // separator count.
    EXPECT_EQ(client->send("DELETE", "/api/v1/dome/0/connected", "").headers["allow"], "GET, PUT");
}

TEST_F(ServerTest, EveryMemberAnswersItsVerbWithJsonAndRefusesTheOther) {
    for (const alpaca::MemberSpec& member : alpaca::domeMemberTable()) {
        const std::string path = std::string("/api/v1/dome/0/") + member.name;
        const char* arguments = "";
        // There is no default: an ArgumentForm without a case here would be sent with an empty
        // body.
        switch (member.argument) {
            case alpaca::ArgumentForm::None: break;
            case alpaca::ArgumentForm::Azimuth: arguments = "Azimuth=10"; break;
            case alpaca::ArgumentForm::Altitude: arguments = "Altitude=10"; break;
            case alpaca::ArgumentForm::Connected: arguments = "Connected=True"; break;
            case alpaca::ArgumentForm::Slaved: arguments = "Slaved=False"; break;
            case alpaca::ArgumentForm::Action: arguments = "Action=x&Parameters="; break;
            case alpaca::ArgumentForm::Command: arguments = "Command=x&Raw=False"; break;
        }
        const bool isGet = member.verb == alpaca::Verb::Get;
        const auto reply = isGet ? client->get(path) : client->put(path, arguments);
        // A failure reported by the device still comes with status 200; it shows in ErrorNumber,
        // not in the HTTP status.
        EXPECT_EQ(reply.status, 200) << path << ": " << reply.body;
        EXPECT_EQ(reply.contentType, "application/json") << path;
        const auto json = reply.json();
        ASSERT_TRUE(json.is_object()) << path << ": " << reply.body;
        EXPECT_TRUE(json.contains("ErrorNumber")) << path;
        // Value is there exactly when a GET succeeded: a PUT has none, and neither has a GET with
        // a nonzero ErrorNumber.
        EXPECT_EQ(json.contains("Value"), isGet && json["ErrorNumber"] == 0) << path << ": " << reply.body;

        const alpaca::Verb other = isGet ? alpaca::Verb::Put : alpaca::Verb::Get;
        // A name listed under both verbs, such as connected, has no wrong one to try between GET
        // and PUT.
        if (!alpaca::findMember(member.name, other)) {
            const auto wrong = isGet ? client->put(path, "") : client->get(path);
            EXPECT_EQ(wrong.status, 405) << path;
        }
    }
}

TEST_F(ServerTest, KeepsOneConnectionForManyRequests) {
    for (int i = 0; i < 20; ++i) ASSERT_EQ(client->get("/api/v1/dome/0/azimuth").status, 200);
    ASSERT_EQ(client->put("/api/v1/dome/0/abortslew", "").status, 200);
    // A refusal in the middle must not close the connection; the GET after it has to arrive over
    // the same one, the 23rd request in all.
    ASSERT_EQ(client->get("/api/v1/dome/0/nosuchmember").status, 404);
    ASSERT_EQ(client->get("/api/v1/dome/0/azimuth").status, 200);
    EXPECT_EQ(client->connectionsOpened(), 1);
}

}  // namespace
