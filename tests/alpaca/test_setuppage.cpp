// The setup page over HTTP: what it shows, what a submitted form changes, and what it refuses.

#include <string>

#include <gtest/gtest.h>

#include "alpaca/setuppage.h"
#include "tests/alpaca/serverfixture.h"

namespace {

// Requests and submits the setup page over HTTP and looks for exact pieces of HTML in the answer.
// Each test first puts the fixture's dome into a state, with settings, texts, a refused port or a
// failure, and then reads the page or posts a form. What the page says is compared with what the
// dome was told, through its list of commands and its stored settings. The last test calls the
// escaping function directly, without a server.
class SetupPage : public ServerTest {
protected:
    // Expects the form already percent-encoded. A refused value also comes back with status 200
    // and its note in the page, so these checks hold for refusals too.
    std::string submit(const std::string& form) {
        const auto reply = client->post("/setup/v1/dome/0/setup", form);
        EXPECT_EQ(reply.status, 200);
        EXPECT_EQ(reply.contentType, "text/html; charset=utf-8");
        return reply.body;
    }
    static bool has(const std::string& page, const std::string& text) { return page.find(text) != std::string::npos; }
};

TEST_F(SetupPage, ShowsTheSettingsAsStoredAtBothAddresses) {
    dome.setSettings({"/dev/ttyUSB3", 12.5, 270.0, true});
    for (const char* path : {"/setup", "/setup/v1/dome/0/setup"}) {
        const auto reply = client->get(path);
        ASSERT_EQ(reply.status, 200);
        EXPECT_EQ(reply.contentType, "text/html; charset=utf-8");
        EXPECT_TRUE(has(reply.body, R"(name="PortName" value="/dev/ttyUSB3")")) << reply.body;
        EXPECT_TRUE(has(reply.body, R"(name="HomeAzimuth" value="12.5")"));
        // Numbers are shown in their short form: 270.0 becomes 270, not 270.0.
        EXPECT_TRUE(has(reply.body, R"(name="ParkAzimuth" value="270")"));
        EXPECT_TRUE(has(reply.body, R"(name="EventLog" value="on" checked>)"));
        EXPECT_TRUE(has(reply.body, R"(<form method="post" action="/setup/v1/dome/0/setup">)"));
        EXPECT_TRUE(has(reply.body, "<span id=\"connection\">connected</span>"));
    }
}

TEST_F(SetupPage, UsesNoExternalAssets) {
    const std::string page = client->get("/setup").body;
    // A plain search of the whole page, so even an address in visible text would fail.
    for (const char* outside : {"<script", "<link", "<img", "src=", "http://", "https://", "@import"})
        EXPECT_FALSE(has(page, outside)) << outside;
}

TEST_F(SetupPage, EscapesStoredAndEnteredTexts) {
    // Unescaped, the leading quote and bracket would end the value attribute and let the script
    // element into the page.
    dome.setSettings({"\"><script>alert(1)</script>&'", 0.0, 180.0, false});
    dome.setTexts({"<b>Dome</b>", "A & B", "info", "1.31"});
    const std::string page = client->get("/setup").body;
    EXPECT_FALSE(has(page, "<script>"));
    EXPECT_FALSE(has(page, "<b>"));
    EXPECT_TRUE(has(page, "value=\"&quot;&gt;&lt;script&gt;alert(1)&lt;/script&gt;&amp;&#39;\""));
    EXPECT_TRUE(has(page, "<h1>&lt;b&gt;Dome&lt;/b&gt;</h1>"));
    EXPECT_TRUE(has(page, "A &amp; B"));

    // HomeAzimuth decodes to <i>, which is no number, so the note has to quote it back. The
    // quotation marks around it are escaped as well.
    const std::string refused = submit("PortName=%3Cimg+src%3Dx%3E&HomeAzimuth=%3Ci%3E&ParkAzimuth=180");
    EXPECT_FALSE(has(refused, "<img"));
    EXPECT_FALSE(has(refused, "<i>"));
    EXPECT_TRUE(has(refused, "Not changed (&quot;&lt;i&gt;&quot;): that is not a number of degrees"));
}

TEST_F(SetupPage, StoresWhatChangedAndShowsIt) {
    const std::string page = submit("PortName=%2Fdev%2FttyACM0&HomeAzimuth=90.5&ParkAzimuth=180&EventLog=on");
    // ParkAzimuth is sent as 180, the value already stored, so no command is issued for it.
    EXPECT_EQ(dome.commands(),
              (std::vector<std::string>{"setPortName /dev/ttyACM0", "setHomeAzimuth 90.5", "setEventLog true"}));
    EXPECT_TRUE(has(page, R"(name="PortName" value="/dev/ttyACM0")")) << page;
    EXPECT_TRUE(has(page, R"(name="HomeAzimuth" value="90.5")"));
    EXPECT_TRUE(has(page, R"(<p class="saved" id="HomeAzimuth-note">Saved.</p>)"));
    EXPECT_FALSE(has(page, "ParkAzimuth-note")) << "an unchanged value is not written";
    EXPECT_TRUE(has(page, "checked>"));

    // An unticked box is not sent at all: the log goes off. A typed decimal comma is a decimal.
    submit("PortName=%2Fdev%2FttyACM0&HomeAzimuth=90.5&ParkAzimuth=45%2C5");
    EXPECT_EQ(dome.storedSettings().eventLog, false);
    // %2C is a comma, so 45,5 is stored as 45.5. parseNumber refuses a comma, so the page has to
    // deal with it before or beside that call.
    EXPECT_EQ(dome.storedSettings().parkAzimuth, 45.5);
}

TEST_F(SetupPage, ShowsTheDevicesOwnWordsForARefusal) {
    dome.refusePort("/dev/busy", "port busy: in use by another program");
    const std::string page = submit("PortName=%2Fdev%2Fbusy&HomeAzimuth=0&ParkAzimuth=180");
    EXPECT_TRUE(has(page, "Not changed (&quot;/dev/busy&quot;): the setting was not stored: port busy: in use by "
                          "another program"))
        << page;
    // The field goes back to the stored port; the refused text appears only in the note.
    EXPECT_TRUE(has(page, R"(name="PortName" value="/dev/ttyUSB0")")) << "the stored port is shown";
}

TEST_F(SetupPage, RefusesAzimuthsOutOfRangeWithoutAskingTheDevice) {
    // "nan" and "1e999" do parse as numbers and fail on the range, as 360 and -1 do; "abc" and the
    // empty text fail earlier, as no numbers.
    for (const char* azimuth : {"360", "-1", "abc", "", "nan", "1e999"}) {
        const std::string page =
            submit(std::string("PortName=%2Fdev%2FttyUSB0&HomeAzimuth=") + azimuth + "&ParkAzimuth=180");
        EXPECT_TRUE(has(page, R"(<p class="refused" id="HomeAzimuth-note">)")) << azimuth;
        EXPECT_TRUE(has(page, R"(name="HomeAzimuth" value="0")")) << azimuth;
    }
    // Counted over all six submissions. Port and park azimuth are sent as stored, so a command
    // here could only come from a refused azimuth or a needless write.
    EXPECT_EQ(dome.commands().size(), 0u);
}

TEST_F(SetupPage, SaysWhenTheSettingsCannotBeRead) {
    dome.fail("settings", alpaca::driverError(alpaca::DriverError::PluginFailed, "not loaded"));
    EXPECT_TRUE(has(client->get("/setup").body, "The settings could not be read: the dome plug-in failed: not loaded"));
    // Without readable settings there is nothing to compare the form with, so not even the port is
    // written.
    EXPECT_TRUE(has(submit("PortName=x"), "Nothing was changed"));
    EXPECT_EQ(dome.commands().size(), 0u);
}

TEST(EscapeHtml, ReplacesTheFiveSpecialCharacters) {
    // The ampersand must not be replaced after the others: "&lt;" would turn into "&amp;lt;".
    EXPECT_EQ(alpaca::escapeHtml(R"(<a href="x">&'</a>)"), "&lt;a href=&quot;x&quot;&gt;&amp;&#39;&lt;/a&gt;");
    EXPECT_EQ(alpaca::escapeHtml("plain /dev/ttyUSB0 ü"), "plain /dev/ttyUSB0 ü");
}

}  // namespace
