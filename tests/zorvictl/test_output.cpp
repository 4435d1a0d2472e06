// What zorvictl prints for a script: status, info, the progress of a motion and its result, and
// errors, as kv lines or one JSON object a line, with the shutter as far as the host can see it.
// In process, with the poller's time stepped.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "sim/faults.h"
#include "sim/inprocessport.h"
#include "tests/zorvictl/e2ehost.h"
#include "zorvictl/domesession.h"
#include "zorvictl/progressprinter.h"

namespace {

using zorvisim::DomeConfig;
using zorvisim::DomeModel;
using zorvisim::ManualClock;

// What was written since the last drain; the file is emptied for the next.
std::string drain(std::FILE* file) {
    // Text still in the stream's buffer has to reach the file before it is read back. The rewind
    // belongs with the truncation: if the position stayed where it was, the next write would leave
    // a gap of zero bytes at the start.
    std::fflush(file);
    std::string text = contents(file);
    std::rewind(file);
    (void)!ftruncate(fileno(file), 0);
    return text;
}

// Splits at line feeds and parses each piece. A last line without a line feed still counts, and a
// blank line is a failure, since empty text is not JSON.
std::vector<nlohmann::json> jsonLines(const std::string& text) {
    std::vector<nlohmann::json> objects;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        EXPECT_TRUE(nlohmann::json::accept(line)) << "not one JSON object: " << line;
        // A bad line is recorded as a failure above and then skipped, so parse does not throw and
        // the remaining lines are still read.
        if (nlohmann::json::accept(line)) objects.push_back(nlohmann::json::parse(line));
        at = end + 1;
    }
    return objects;
}

// A session on the real plug-in, whose port leads to a simulated unit in the same process.
// Standard output and error are replaced by two temporary files, which the tests read back with
// drain.
class Output : public ::testing::Test {
protected:
    // The order matters: the configuration is set before the model is built from it, the driver
    // gets its port and port name before the session links, and the session must be linked before
    // a test uses it.
    void SetUp() override {
        config.startAzimuth = 10.0;
        model = std::make_unique<DomeModel>(config, clock);
        std::string error;
        ASSERT_TRUE(driver.create(new zorvisim::InProcessPort(*model), error)) << error;
        driver.serialParams().setPortName("/dev/zorvi-sim");
        session = std::make_unique<DomeSession>(driver.hosted(), timer, stop, printer, 180.0, out, err);
        ASSERT_EQ(session->link(), ExitOk);
        // Whatever linking printed is thrown away, so a test sees only the output of its own
        // calls.
        drain(out);
    }
    // Closing a tmpfile also deletes it. The session and the printer still exist at this point, so
    // neither may write from its destructor.
    void TearDown() override {
        std::fclose(out);
        std::fclose(err);
    }
    void useFormat(OutputFormat format) { session->setFormat(format); }

    // Declaration order counts: the timer is built from the clock, the stop from the timer, the
    // printer from the output file. Members are destroyed in reverse, so the session goes before
    // everything it was given.
    ManualClock clock;
    DomeConfig config;
    std::unique_ptr<DomeModel> model;
    PluginDriver driver;
    SteppedTimer timer{clock};
    StopAt stop{timer};
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    ProgressPrinter printer{out, false};
    std::unique_ptr<DomeSession> session;
};

// The text is compared whole because scripts depend on field order and on the one decimal; once
// parsed, 10 and 10.0 would compare equal. The azimuth is the start position from SetUp, and the
// shutter is unknown because this session has not moved it.
TEST_F(Output, StatusAsKvAndJsonWithTheSameFields) {
    useFormat(OutputFormat::Kv);
    ASSERT_EQ(session->status(), ExitOk);
    EXPECT_EQ(drain(out), "status.azimuth=10.0\nstatus.elevation=0.0\nstatus.shutter=unknown\n");
    useFormat(OutputFormat::Json);
    ASSERT_EQ(session->status(), ExitOk);
    EXPECT_EQ(drain(out), "{\"kind\":\"status\",\"azimuth\":10.0,\"elevation\":0.0,\"shutter\":\"unknown\"}\n");
}

TEST_F(Output, InfoAsJsonHoldsEveryText) {
    useFormat(OutputFormat::Json);
    ASSERT_EQ(session->info(), ExitOk);
    const std::vector<nlohmann::json> objects = jsonLines(drain(out));
    ASSERT_EQ(objects.size(), 1u);
    const nlohmann::json& info = objects[0];
    EXPECT_EQ(info["kind"], "info");
    EXPECT_EQ(info["plugin"], "X2Dome ZorviDome");
    EXPECT_EQ(info["firmware_version"], "2.31");
    EXPECT_EQ(info["model"], config.model);
    // Only the presence of these fields is checked; their texts may change freely.
    for (const char* key : {"device", "device_long", "description", "driver", "driver_version"})
        EXPECT_TRUE(info.contains(key)) << key;
}

TEST_F(Output, AGotoIsOneProgressObjectALineAndAResult) {
    useFormat(OutputFormat::Json);
    ASSERT_EQ(session->gotoAzimuth(40.0), ExitOk);
    const std::vector<nlohmann::json> objects = jsonLines(drain(out));
    // Two progress objects and the result are the least the checks below need, as they index the
    // first two and treat the last apart.
    ASSERT_GE(objects.size(), 3u);
    for (std::size_t i = 0; i + 1 < objects.size(); ++i) {
        EXPECT_EQ(objects[i]["kind"], "progress");
        // The target is a string, the azimuth beside it a number.
        EXPECT_EQ(objects[i]["target"], "40.0");
    }
    EXPECT_GT(objects[1]["azimuth"].get<double>(), objects[0]["azimuth"].get<double>());
    const nlohmann::json& result = objects.back();
    EXPECT_EQ(result["kind"], "result");
    EXPECT_EQ(result["outcome"], "completed");
    EXPECT_EQ(result["azimuth"], 40.0);
    EXPECT_EQ(result["azimuth_checked"], true);
    EXPECT_EQ(result["stop"], "none");
    EXPECT_EQ(result["exit"], 0);
}

TEST_F(Output, AFailureIsAnErrorObjectWithTheHostCodeAndItsMeaning) {
    useFormat(OutputFormat::Json);
    // The link is cut on the driver directly, not through the session, so the goto meets the
    // failure when it calls the dome.
    driver.dome().terminateLink();
    EXPECT_EQ(session->gotoAzimuth(40.0), ExitFailed);
    const std::vector<nlohmann::json> objects = jsonLines(drain(out));
    ASSERT_FALSE(objects.empty());
    const nlohmann::json& error = objects.back();
    EXPECT_EQ(error["kind"], "error");
    EXPECT_EQ(error["host_code"], 215);
    EXPECT_EQ(error["meaning"], "not linked");
    EXPECT_TRUE(error.contains("reason"));
    EXPECT_EQ(error["exit"], 1);
    // The JSON format does not silence standard error: the same failure is also written there in
    // plain words.
    EXPECT_NE(drain(err).find("goto 40.0 failed: host code 215"), std::string::npos) << "the person reads it too";
}

// Noise outside motions is no value: the driver reads it as azimuth 0.0 and answers 0.
TEST_F(Output, StatusWithLineNoiseIsAnErrorNotAzimuthZero) {
    useFormat(OutputFormat::Json);
    model->setGarbage(zorvisim::untilCleared);
    EXPECT_EQ(session->status(), ExitFailed);
    const std::string data = drain(out);
    EXPECT_EQ(data.find("\"kind\":\"status\""), std::string::npos) << data;
    const std::vector<nlohmann::json> objects = jsonLines(data);
    // Exactly one object: the error takes the place of the status and does not follow a partial
    // one.
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(objects[0]["kind"], "error");
    EXPECT_EQ(objects[0]["message"], "status failed: the unit did not answer the azimuth read with a number");
    EXPECT_EQ(objects[0]["exit"], 1);
}

TEST_F(Output, InfoShowsNoFirmwareVersionWhereTheUnitGaveNoNumber) {
    model->setGarbage(1);  // the version query, the only one info asks before the model
    ASSERT_EQ(session->info(), ExitOk);
    const std::string text = drain(out);
    // "0.00" is what noise would look like if it were taken for a version number.
    EXPECT_EQ(text.find("0.00"), std::string::npos) << text;
    EXPECT_NE(text.find("firmware version  unknown (the unit answered \"VER\" with "), std::string::npos) << text;
    useFormat(OutputFormat::Json);
    // The first info used up the one garbled reply, so it has to be set again for the JSON run.
    model->setGarbage(1);
    ASSERT_EQ(session->info(), ExitOk);
    const std::vector<nlohmann::json> objects = jsonLines(drain(out));
    ASSERT_EQ(objects.size(), 1u);
    // The field stays present and is null, so a script can tell an unknown version from a missing
    // field.
    EXPECT_TRUE(objects[0]["firmware_version"].is_null());
    EXPECT_EQ(objects[0]["model"], config.model);
}

// The shutter in status, after what the session saw happen to it.
struct ShutterCase {
    const char* label;
    // Gets the session to move the shutter, and the stop and the timer so that a case can break a
    // motion off part of the way.
    std::function<void(DomeSession&, StopAt&, const PollTimer&)> before;
    // The two wordings differ only while nothing has been seen: scripts read "unknown", a person
    // reads "not open".
    const char* word;  // kv and json
    const char* text;  // for a person
};

class ShutterSeen : public Output, public ::testing::WithParamInterface<ShutterCase> {};

TEST_P(ShutterSeen, StatusSaysOnlyWhatTheHostKnows) {
    GetParam().before(*session, stop, timer);
    // The motions above print too; their output is dropped so that only the status is searched.
    drain(out);
    ASSERT_EQ(session->status(), ExitOk);
    // The line feed in the pattern makes the word the end of its line. No format has been set yet,
    // so this is the text meant for a person.
    EXPECT_NE(drain(out).find(std::string("shutter    ") + GetParam().text + "\n"), std::string::npos);
    useFormat(OutputFormat::Kv);
    ASSERT_EQ(session->status(), ExitOk);
    EXPECT_NE(drain(out).find(std::string("status.shutter=") + GetParam().word + "\n"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Output, ShutterSeen,
    ::testing::Values(
        ShutterCase{"NothingSeenYet", [](DomeSession&, StopAt&, const PollTimer&) {}, "unknown", "not open"},
        ShutterCase{"Opened", [](DomeSession& s, StopAt&, const PollTimer&) { s.openShutter(); }, "open", "open"},
        ShutterCase{"Closed",
                    [](DomeSession& s, StopAt&, const PollTimer&) {
                        s.openShutter();
                        s.closeShutter();
                    },
                    "closed", "closed"},
        ShutterCase{"StoppedWhileClosing",
                    [](DomeSession& s, StopAt& stop, const PollTimer& timer) {
                        s.openShutter();
                        // The moment is worked out after the opening, because the opening itself
                        // moves the stepped time on. Five seconds being a quarter, a whole closing
                        // takes 20.
                        stop.at = timer.now() + 5.0;  // a quarter of the way
                        // Checked here because a closing that ran to its end would leave the
                        // shutter closed, and the case would no longer test a broken-off motion.
                        EXPECT_EQ(s.closeShutter(), ExitInterrupted);
                    },
                    "part-way", "part-way"}),
    [](const ::testing::TestParamInfo<ShutterCase>& info) { return std::string(info.param.label); });

}  // namespace
