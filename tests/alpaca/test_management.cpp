// The management API, and the UniqueID kept from one start to the next.

#include <string>

#include <gtest/gtest.h>

#include "alpaca/serversettings.h"
#include "tests/alpaca/serverfixture.h"

namespace {

TEST_F(ServerTest, ManagementTellsTheApiVersionsAndWhoServes) {
    // The whole object is compared, so an extra or missing field fails too. The server's number is
    // 1 because this is the first answer of a fresh server.
    EXPECT_EQ(client->get("/management/apiversions?ClientTransactionID=4").json(),
              nlohmann::json::parse(R"({"Value": [1], "ClientTransactionID": 4, "ServerTransactionID": 1,
                                        "ErrorNumber": 0, "ErrorMessage": ""})"));
    const auto description = client->get("/management/v1/description").json()["Value"];
    EXPECT_EQ(description, nlohmann::json::parse(R"({"ServerName": "ZorviDome Alpaca server",
        "Manufacturer": "ZorviDome", "ManufacturerVersion": "1.31", "Location": ""})"));
    // In a query the lower-case name still counts as ClientTransactionID, so its unreadable value
    // is refused and not passed over as an unknown parameter.
    EXPECT_EQ(client->get("/management/apiversions?clienttransactionid=abc").status, 400);
}

TEST_F(ServerTest, ConfiguredDevicesListTheDomeWithAStableUniqueId) {
    const auto devices = client->get("/management/v1/configureddevices").json()["Value"];
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0]["DeviceName"], "Zorvi Dome");
    EXPECT_EQ(devices[0]["DeviceType"], "Dome");
    EXPECT_EQ(devices[0]["DeviceNumber"], 0);
    const std::string id = devices[0]["UniqueID"];
    EXPECT_TRUE(alpaca::isUuid(id)) << id;
    // The identifier served is also the one stored, which is what the restart below depends on.
    EXPECT_EQ(settings.read(alpaca::uniqueIdKey), id);

    // A restart with the same settings keeps it.
    ASSERT_EQ(start(), "");
    EXPECT_EQ(client->get("/management/v1/configureddevices").json()["Value"][0]["UniqueID"], id);
    // After start() the fixture's server() is asked again, so the identifier in the answer and the
    // one the new server holds are both compared with the old one.
    EXPECT_EQ(server().uniqueId(), id);
}

TEST(UniqueId, IsARandomVersion4UuidMadeOnce) {
    const std::string a = alpaca::randomUuid();
    const std::string b = alpaca::randomUuid();
    EXPECT_NE(a, b);
    for (const std::string& id : {a, b}) {
        ASSERT_TRUE(alpaca::isUuid(id)) << id;
        // Index 14 is the first digit of the third group (8 digits, a hyphen, 4 digits, a hyphen),
        // where a UUID carries its version.
        EXPECT_EQ(id[14], '4') << id;
        // Index 19 opens the fourth group (14 + 4 digits + a hyphen). The variant fixes its top
        // two bits to 10, which leaves 8, 9, a or b; the search is in lower case, so the digit
        // must be too.
        EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos) << id;
    }
    alpaca::MemorySettings settings;
    std::string warning;
    const std::string kept = alpaca::keptUniqueId(settings, warning);
    // The second call gets the same settings object and must find what the first one stored. A
    // fresh random value would differ.
    EXPECT_EQ(alpaca::keptUniqueId(settings, warning), kept);
    EXPECT_EQ(warning, "");
}

TEST(UniqueId, ReplacesAStoredTextThatIsNoUuid) {
    alpaca::MemorySettings settings;
    // The last two are near misses: one has 11 digits in its last group where 12 belong, the other
    // has 12 characters there but ends in "g", which is no hex digit.
    for (const char* stored :
         {"", "not-a-uuid", "3f2c8d4e-0000-4000-8000-00000000000", "3f2c8d4e-0000-4000-8000-00000000000g"}) {
        settings.write(alpaca::uniqueIdKey, stored);
        std::string warning;
        const std::string id = alpaca::keptUniqueId(settings, warning);
        EXPECT_TRUE(alpaca::isUuid(id)) << stored;
        EXPECT_EQ(settings.read(alpaca::uniqueIdKey), id) << stored;
    }
    settings.write(alpaca::uniqueIdKey, "3F2C8D4E-0000-4000-8000-0000000000AB");
    std::string warning;
    // Capital hex digits are valid, and the text comes back as stored. Changing its case would
    // alter an identifier already given to clients.
    EXPECT_EQ(alpaca::keptUniqueId(settings, warning), "3F2C8D4E-0000-4000-8000-0000000000AB");
}

class RefusingSettings : public alpaca::ServerSettings {
public:
    // With nothing to read, keptUniqueId() has to make a new identifier, and the text returned by
    // write() then tells it that storing failed.
    std::optional<std::string> read(std::string_view) override { return std::nullopt; }
    std::string write(std::string_view, std::string_view) override { return "the settings file is read-only"; }
};

TEST(UniqueId, ThatCannotBeKeptStillServesAndSaysWhy) {
    RefusingSettings settings;
    std::string warning;
    const std::string id = alpaca::keptUniqueId(settings, warning);
    EXPECT_TRUE(alpaca::isUuid(id));
    EXPECT_NE(warning.find("the settings file is read-only"), std::string::npos) << warning;
    // The warning has to hold the identifier as well as the reason, so that the one in use can be
    // seen although it was not stored.
    EXPECT_NE(warning.find(id), std::string::npos) << warning;
}

}  // namespace
