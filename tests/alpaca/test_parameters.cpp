// ClientID and ClientTransactionID, parameter names and their case, and values that do not parse.

#include <algorithm>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/alpaca/serverfixture.h"

namespace {

// `echoed` is compared only when the status is 200; the rows with 400 carry a 0 that is not looked
// at.
struct IdCase {
    const char* method;
    const char* parameters;  // GET: the query string; PUT: the form body
    long status;
    std::uint32_t echoed;  // ClientTransactionID in a 200 answer
};

class ClientNumbers : public ServerTest, public ::testing::WithParamInterface<IdCase> {};

TEST_P(ClientNumbers, AreReadAsTheStandardAsks) {
    const IdCase& c = GetParam();
    // azimuth and abortslew take no arguments of their own, so a 400 can only come from the two
    // numbers under test.
    const bool isGet = std::string(c.method) == "GET";
    const auto reply = isGet ? client->get(std::string("/api/v1/dome/0/azimuth?") + c.parameters)
                             : client->put("/api/v1/dome/0/abortslew", c.parameters);
    ASSERT_EQ(reply.status, c.status) << c.method << " " << c.parameters << ": " << reply.body;
    if (c.status == 200) {
        EXPECT_EQ(reply.json()["ClientTransactionID"], c.echoed) << c.parameters;
    } else {
        // A request that cannot be read gets plain text, not the JSON answer with an ErrorNumber.
        EXPECT_EQ(reply.contentType, "text/plain; charset=utf-8");
        EXPECT_EQ(dome.commands().size(), 0u) << "a request that cannot be read never reaches the device";
    }
}

// The limit is that of 32 unsigned bits: 4294967295 is echoed and 4294967296 refused. In a form
// body "+" stands for a space, so "+%20" is two blanks. A name in the wrong case is not checked at
// all in a PUT, which is why "CLIENTTRANSACTIONID=-1" is a 200 with 0.
INSTANTIATE_TEST_SUITE_P(
    GetAndPut, ClientNumbers,
    ::testing::Values(
        // Missing is 0; in a GET's query any casing names them.
        IdCase{"GET", "", 200, 0}, IdCase{"GET", "ClientTransactionID=5", 200, 5},
        IdCase{"GET", "clienttransactionid=7", 200, 7}, IdCase{"GET", "CLIENTTRANSACTIONID=8&clientid=1", 200, 8},
        IdCase{"GET", "ClientTransactionID=4294967295&ClientID=4294967295", 200, 4294967295u},
        IdCase{"GET", "ClientTransactionID=007", 200, 7},
        // Empty, blank, negative, not a number, too large: unreadable.
        IdCase{"GET", "ClientTransactionID=", 400, 0}, IdCase{"GET", "ClientTransactionID", 400, 0},
        IdCase{"GET", "ClientTransactionID=%20", 400, 0}, IdCase{"GET", "ClientTransactionID=-1", 400, 0},
        IdCase{"GET", "ClientTransactionID=abc", 400, 0}, IdCase{"GET", "ClientTransactionID=1.5", 400, 0},
        IdCase{"GET", "ClientTransactionID=4294967296", 400, 0}, IdCase{"GET", "clientid=-1", 400, 0},
        IdCase{"GET", "ClientID=", 400, 0}, IdCase{"GET", "ClientID=99999999999", 400, 0},
        // In a PUT's body only the standard's spelling names them; another is an unknown parameter.
        IdCase{"PUT", "ClientTransactionID=5&ClientID=9", 200, 5}, IdCase{"PUT", "clienttransactionid=5", 200, 0},
        IdCase{"PUT", "ClientTransactionId=6", 200, 0}, IdCase{"PUT", "clientid=abc", 200, 0},
        IdCase{"PUT", "CLIENTTRANSACTIONID=-1", 200, 0}, IdCase{"PUT", "ClientID=abc", 400, 0},
        IdCase{"PUT", "ClientTransactionID=", 400, 0}, IdCase{"PUT", "ClientTransactionID=+%20", 400, 0},
        IdCase{"PUT", "ClientTransactionID=-3", 400, 0}, IdCase{"PUT", "ClientTransactionID=4294967296", 400, 0},
        IdCase{"PUT", "ClientID=1&ClientTransactionID=x", 400, 0}));

TEST_F(ServerTest, APutReadsItsNumbersFromItsBodyNotItsQuery) {
    // The query says 9 and the body has no ClientTransactionID. An answer of 9 would mean that the
    // query was read; 0 is the value for a missing number.
    const auto reply = client->send("PUT", "/api/v1/dome/0/abortslew?ClientTransactionID=9", "ClientID=1",
                                    {"Content-Type: application/x-www-form-urlencoded"});
    ASSERT_EQ(reply.status, 200);
    EXPECT_EQ(reply.json()["ClientTransactionID"], 0);
}

struct ArgumentCase {
    const char* member;
    const char* form;
    long status;
};

class Arguments : public ServerTest, public ::testing::WithParamInterface<ArgumentCase> {};

TEST_P(Arguments, ThatAreMissingOrUnreadableAre400) {
    const ArgumentCase& c = GetParam();
    const auto reply = client->put(std::string("/api/v1/dome/0/") + c.member, c.form);
    EXPECT_EQ(reply.status, c.status) << c.member << " " << c.form << ": " << reply.body;
    // For a 200 only the status counts here. The JSON may still hold an error number, which other
    // tests look at.
    if (c.status == 400) {
        EXPECT_EQ(reply.contentType, "text/plain; charset=utf-8");
        EXPECT_EQ(dome.commands().size(), 0u);
    }
}

// Parameters are checked before capabilities: "Altitude=high" and a commandblind without Raw are
// 400 although this dome implements neither member. With readable values the same members answer
// 200 and NotImplemented.
INSTANTIATE_TEST_SUITE_P(
    PutBodies, Arguments,
    ::testing::Values(
        ArgumentCase{"slewtoazimuth", "Azimuth=10", 200}, ArgumentCase{"slewtoazimuth", "Azimuth=10&Foo=bar", 200},
        // A required name in another casing is missing.
        ArgumentCase{"slewtoazimuth", "azimuth=10", 400}, ArgumentCase{"slewtoazimuth", "AZIMUTH=10", 400},
        ArgumentCase{"slewtoazimuth", "", 400}, ArgumentCase{"connected", "connected=True", 400},
        ArgumentCase{"slaved", "slaved=False", 400}, ArgumentCase{"action", "Action=x", 400},
        ArgumentCase{"action", "action=x&parameters=", 400}, ArgumentCase{"commandblind", "Command=x", 400},
        // Values that are not of their type.
        ArgumentCase{"slewtoazimuth", "Azimuth=abc", 400}, ArgumentCase{"slewtoazimuth", "Azimuth=", 400},
        ArgumentCase{"slewtoazimuth", "Azimuth", 400}, ArgumentCase{"slewtoazimuth", "Azimuth=12,5", 400},
        ArgumentCase{"slewtoazimuth", "Azimuth=%20", 400}, ArgumentCase{"synctoazimuth", "Azimuth=0x10", 400},
        ArgumentCase{"slewtoaltitude", "Altitude=high", 400}, ArgumentCase{"slaved", "Slaved=maybe", 400},
        ArgumentCase{"slaved", "Slaved=", 400}, ArgumentCase{"slaved", "Slaved=1", 400},
        ArgumentCase{"connected", "Connected=yes", 400}, ArgumentCase{"commandbool", "Command=x&Raw=2", 400},
        // Booleans in any case.
        ArgumentCase{"connected", "Connected=true", 200}, ArgumentCase{"connected", "Connected=TRUE", 200},
        ArgumentCase{"connected", "Connected=tRuE", 200}, ArgumentCase{"slaved", "Slaved=FALSE", 200}));

// The azimuth is kept as text because the spelling is part of the case: "NaN", "nan" and "1e999"
// must go out exactly as written.
struct RangeCase {
    const char* member;
    const char* azimuth;
};

class OutOfRange : public ServerTest, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(OutOfRange, IsInvalidValueAndNeverReachesTheDevice) {
    const auto reply =
        client->put(std::string("/api/v1/dome/0/") + GetParam().member, std::string("Azimuth=") + GetParam().azimuth);
    // These texts are readable as numbers, so they are not a 400 like "abc". The request succeeds
    // and the JSON says InvalidValue, 0x401.
    ASSERT_EQ(reply.status, 200) << reply.body;
    const auto json = reply.json();
    EXPECT_EQ(json["ErrorNumber"], 0x401) << GetParam().azimuth;
    EXPECT_NE(json["ErrorMessage"].get<std::string>(), "");
    EXPECT_EQ(dome.commands().size(), 0u) << GetParam().azimuth;
}

// Pairs 2 members with 11 texts, 22 cases in all. The rows keep bare pointers, which is sound
// because string literals live as long as the program.
std::vector<RangeCase> outOfRange() {
    std::vector<RangeCase> cases;
    for (const char* member : {"slewtoazimuth", "synctoazimuth"})
        for (const char* azimuth :
             {"360", "360.0000001", "-0.1", "-1", "720", "NaN", "nan", "inf", "-inf", "Infinity", "1e999"})
            cases.push_back({member, azimuth});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Azimuths, OutOfRange, ::testing::ValuesIn(outOfRange()));

TEST_F(ServerTest, AzimuthsAtTheEdgesOfTheRangeReachTheDevice) {
    // The range takes in 0 and leaves out 360. "-0" equals 0, so it passes the check, and it keeps
    // its sign on the way to the device; "1e2" arrives as 100.
    for (const char* azimuth : {"0", "-0", "359.9999", "1e2", "0.0"})
        EXPECT_EQ(client->put("/api/v1/dome/0/slewtoazimuth", std::string("Azimuth=") + azimuth).json()["ErrorNumber"],
                  0)
            << azimuth;
    EXPECT_EQ(dome.commands(),
              (std::vector<std::string>{"slewToAzimuth 0", "slewToAzimuth -0", "slewToAzimuth 359.9999",
                                        "slewToAzimuth 100", "slewToAzimuth 0"}));
}

TEST_F(ServerTest, ServerTransactionNumbersCountUpFromOneOncePerAnswer) {
    EXPECT_EQ(client->get("/api/v1/dome/0/azimuth").json()["ServerTransactionID"], 1);
    EXPECT_EQ(client->get("/api/v1/dome/0/nosuchmember").status, 404);  // no JSON answer, no number
    EXPECT_EQ(client->put("/api/v1/dome/0/abortslew", "").json()["ServerTransactionID"], 2);
    // The management API and the device's members draw from the same counter.
    EXPECT_EQ(client->get("/management/apiversions").json()["ServerTransactionID"], 3);
    dome.setLinked(false);
    // A NotConnected error is a JSON answer as well, so it uses up a number.
    EXPECT_EQ(client->get("/api/v1/dome/0/azimuth").json()["ServerTransactionID"], 4);
}

TEST_F(ServerTest, ServerTransactionNumbersStayUniqueUnderConcurrentClients) {
    constexpr int clients = 8;
    constexpr int requests = 40;
    // Sized before the threads start and not resized after. Each thread appends only to its own
    // inner vector, so no lock is needed.
    std::vector<std::vector<std::uint32_t>> seen(clients);
    std::vector<std::thread> threads;
    for (int i = 0; i < clients; ++i) {
        threads.emplace_back([&, i] {
            // Each thread has a client of its own, so the server is all they share.
            HttpClient own(port());
            for (int r = 0; r < requests; ++r) {
                // Requests 0, 4, 8 and so on up to 36 are PUTs, 10 of each client's 40, so that
                // reads and commands compete for numbers.
                const bool put = r % 4 == 0;
                const auto reply = put ? own.put("/api/v1/dome/0/abortslew", "") : own.get("/api/v1/dome/0/azimuth");
                const auto json = reply.json();
                // A reply that is not a JSON object is left out here and shows up below as a total
                // under 320. No gtest check is made inside the thread.
                if (json.is_object()) seen[i].push_back(json["ServerTransactionID"].get<std::uint32_t>());
            }
        });
    }
    // Every thread must have ended before `seen` is read; join() also makes their writes visible
    // here.
    for (auto& thread : threads) thread.join();
    std::set<std::uint32_t> all;
    for (const auto& numbers : seen) {
        // A client waits for each answer before it asks again, so its own numbers must rise.
        // is_sorted lets equal neighbours pass; those are caught by the size of the set below.
        EXPECT_TRUE(std::is_sorted(numbers.begin(), numbers.end())) << "one client's numbers only go up";
        all.insert(numbers.begin(), numbers.end());
    }
    // A set drops duplicates, so 8 × 40 = 320 entries means that no number was given twice and no
    // answer is missing.
    ASSERT_EQ(all.size(), static_cast<std::size_t>(clients * requests));
    EXPECT_EQ(*all.begin(), 1u);
    // With 320 different numbers, a lowest of 1 and a highest of 320 leave no room for a gap.
    EXPECT_EQ(*all.rbegin(), static_cast<std::uint32_t>(clients * requests));
}

}  // namespace
