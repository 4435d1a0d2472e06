// The conformance run against the simulator on its pseudo-terminal, with simulated time sped up
// so the whole run takes seconds: every row passes on a sound unit, and line noise that makes
// the driver believe a goto arrived makes exactly that goto's row fail.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "hostkit/posixserialport.h"
#include "sim/ptyserver.h"
#include "tests/zorvictl/e2ehost.h"
#include "zorvictl/conformance.h"
#include "zorvictl/domesession.h"
#include "zorvictl/options.h"
#include "zorvictl/progressprinter.h"
#include "zorvictl/zorvictlapp.h"

namespace {

using zorvisim::DomeConfig;
using zorvisim::DomeModel;

class ConformRun : public ::testing::Test {
protected:
    void SetUp() override {
        config.startAzimuth = 0.0;
        config.homeAzimuth = 0.0;
        config.parkAzimuth = 180.0;
        model = std::make_unique<DomeModel>(config, clock);
        zorvisim::PtyOptions ptyOptions;
        ptyOptions.onExchange = [this](const std::string& command, const std::string& reply) {
            if (command == noisyAfter) model->setGarbage(2);
            std::lock_guard<std::mutex> lock(seenMutex);
            seen.push_back(command);
            if (noiseAt.armed(command, reply)) {
                model->setGarbage(1);
                noisyFrom = seen.size();
            }
        };
        server = std::make_unique<zorvisim::PtyServer>(*model, ptyOptions);
        ASSERT_TRUE(server->start(path, error)) << error;
        ASSERT_TRUE(driver.create(new PosixSerialPort(), error)) << error;
        driver.serialParams().setPortName(path.c_str());
        session = std::make_unique<DomeSession>(driver.hosted(), timer, noStop, progress, 180.0, out, err);
        session->setKnownPositions(config.parkAzimuth, config.homeAzimuth);
        options.pollSeconds = 0.2;
        options.reportPath = ::testing::TempDir() + "zorvi-conform-" +
                             ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".json";
    }

    void TearDown() override {
        // The unit's thread records into `seen`, which is destroyed before the server is.
        if (server) server->stop();
        std::fclose(out);
        std::fclose(err);
        std::remove(options.reportPath.c_str());
    }

    int conform() {
        if (session->link() != ExitOk) return -1;
        Conformance run(*session, options, out, err);
        const int status = run.run();
        rows = run.rows();
        session->unlink();
        return status;
    }

    const ConformRow* row(const std::string& test) const {
        for (const ConformRow& r : rows)
            if (r.test == test) return &r;
        return nullptr;
    }

    // Sixty times real time: a 36 s rotation in 0.6 s.
    zorvisim::ScaledClock clock{60.0};
    DomeConfig config;
    std::unique_ptr<DomeModel> model;
    std::unique_ptr<zorvisim::PtyServer> server;
    std::string path, error;
    std::string noisyAfter = "(none)";  // set before the run starts; read by the serving thread
    // One noisy reply at a point of the run that a command alone does not mark: once every mark
    // has gone by in order (a command, and the start of its reply when given), the reply after
    // the `reads`-th state read after them (its last query, SHUTTER) is noise. Set before the run starts.
    struct NoisePoint {
        std::vector<std::pair<std::string, std::string>> marks;
        int reads = 0;
        std::size_t passed = 0;
        bool armed(const std::string& command, const std::string& reply) {
            if (marks.empty()) return false;
            if (passed < marks.size()) {
                const auto& [want, answer] = marks[passed];
                if (command == want && reply.compare(0, answer.size(), answer) == 0) ++passed;
                return false;
            }
            return command == "SHUTTER" && --reads == 0;
        }
    } noiseAt;
    std::mutex seenMutex;
    std::vector<std::string> seen;  // every command the unit got, in order
    std::size_t noisyFrom = 0;      // in `seen`, the first command whose reply was the noise point's
    PluginDriver driver;
    SteadyPollTimer timer;
    ManualStop noStop;
    NoProgress progress;
    std::unique_ptr<DomeSession> session;
    ConformOptions options;
    std::vector<ConformRow> rows;
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
};

TEST_F(ConformRun, EveryTestPassesOnASoundUnitAndTheTableShowsEach) {
    EXPECT_EQ(conform(), ExitOk) << contents(out) << contents(err);
    const std::string table = contents(out);
    for (const char* test :
         {"link", "state reads", "goto 45", "goto 315", "goto 0", "goto across north", "abort during a goto", "sync",
          "find home", "park", "unpark", "shutter open", "shutter close", "motion starts"}) {
        SCOPED_TRACE(test);
        const ConformRow* r = row(test);
        ASSERT_NE(r, nullptr);
        EXPECT_TRUE(r->passed) << r->detail;
        EXPECT_NE(table.find(std::string(test)), std::string::npos);
    }
    EXPECT_EQ(rows.size(), 19u);
    EXPECT_NE(table.find("19 of 19 tests passed"), std::string::npos) << table;
    EXPECT_NE(row("goto 0")->detail.find("at azimuth 0.0, 0.0 off"), std::string::npos) << row("goto 0")->detail;
    EXPECT_FALSE(model->moving());
    EXPECT_EQ(model->shutterState(), 1) << "the run leaves the shutter closed";
}

TEST_F(ConformRun, NoiseThatFakesAnArrivalFailsThatGotoAndTheRunWithAJsonReport) {
    // The goto to 0 starts from 315; the two replies after its start, the first poll's motion
    // and azimuth queries, are noise that the driver reads as "idle at 0.0".
    noisyAfter = "GO 0.0";
    options.pollSeconds = 0.05;  // the first poll comes before the dome can have arrived
    session->setFormat(OutputFormat::Json);
    EXPECT_EQ(conform(), ExitFailed);
    const ConformRow* missed = row("goto 0");
    ASSERT_NE(missed, nullptr);
    EXPECT_FALSE(missed->passed);
    EXPECT_NE(missed->detail.find("reported complete, but the dome is at azimuth 3"), std::string::npos)
        << missed->detail;
    EXPECT_NE(missed->detail.find("not at 0.0; stopped at azimuth"), std::string::npos) << missed->detail;
    int failed = 0;
    for (const ConformRow& r : rows) failed += r.passed ? 0 : 1;
    EXPECT_EQ(failed, 1) << "the other tests still run, and pass";

    std::ifstream file(options.reportPath);
    ASSERT_TRUE(file) << options.reportPath;
    const nlohmann::json report = nlohmann::json::parse(file);
    EXPECT_EQ(report["result"], "fail");
    EXPECT_EQ(report["failed"], 1);
    EXPECT_EQ(report["tests"].size(), rows.size());
    bool found = false;
    for (const auto& test : report["tests"])
        if (test["test"] == "goto 0") found = test["result"] == "fail";
    EXPECT_TRUE(found);
    // One JSON object a line on the output: a row each and the summary.
    const std::string lines = contents(out);
    std::size_t objects = 0;
    for (std::size_t at = 0, next; at < lines.size(); at = next + 1) {
        next = lines.find('\n', at);
        if (next == std::string::npos) next = lines.size();
        if (next == at) continue;
        EXPECT_TRUE(nlohmann::json::accept(lines.substr(at, next - at))) << lines.substr(at, next - at);
        ++objects;
    }
    EXPECT_EQ(objects, rows.size() + 1);
}

// A test that starts from where the dome is must not start from a noisy read, which the driver
// takes for azimuth 0.0: the abort would aim at 180.0 from a wrong place, the sync would declare
// 10.0 and then "sync back" to 0.0, leaving the unit's belief wrong for the night.
struct NoisyStartCase {
    const char* test;
    std::vector<std::pair<std::string, std::string>> marks;  // up to the run's last state read before that test
    const char* reason;
    const char* neverSent;  // the command the noise would have sent
};

class ConformNoisyStart : public ConformRun, public ::testing::WithParamInterface<NoisyStartCase> {};

TEST_P(ConformNoisyStart, FailsThatRowWithAReasonAndSendsNothingFromTheNoise) {
    const NoisyStartCase& c = GetParam();
    noiseAt.marks = c.marks;
    noiseAt.reads = 2;
    EXPECT_EQ(conform(), ExitFailed) << contents(out);
    const ConformRow* r = row(c.test);
    ASSERT_NE(r, nullptr);
    EXPECT_FALSE(r->passed);
    EXPECT_NE(r->detail.find(c.reason), std::string::npos) << r->detail;
    int failed = 0;
    for (const ConformRow& each : rows) failed += each.passed ? 0 : 1;
    EXPECT_EQ(failed, 1) << "the other tests still run, and pass";
    std::lock_guard<std::mutex> lock(seenMutex);
    ASSERT_GT(noisyFrom, 0u) << "the noise point was reached";
    for (std::size_t i = noisyFrom; i < seen.size(); ++i) EXPECT_NE(seen[i], c.neverSent);
}

INSTANTIATE_TEST_SUITE_P(
    Tests, ConformNoisyStart,
    ::testing::Values(
        // "goto across north" ends at 20.0: its idle poll, its own reads, then the abort's read.
        NoisyStartCase{"abort during a goto",
                       {{"GO 20.0", ""}, {"MSTATE", "0"}},
                       "the azimuth before the goto could not be read: the unit did not answer the azimuth read "
                       "with a number",
                       "GO 180.0"},
        // The abort's STOP, its confirmation and its read of where the dome stopped, then the sync's read.
        NoisyStartCase{"sync",
                       {{"STOP", ""}},
                       "the azimuth before the sync could not be read: the unit did not answer the azimuth read "
                       "with a number",
                       "ANGLE K 10.0"}),
    [](const ::testing::TestParamInfo<NoisyStartCase>& info) { return info.param.test[0] == 'a' ? "Abort" : "Sync"; });

// The program as a user runs it, through its command line: `zorvictl --simulate --format=json
// conform`, with simulated time at a hundred times real time.
TEST(ConformCommand, RunsFromTheCommandLineAndWritesItsReport) {
    const std::string base = ::testing::TempDir() + "zorvictl-conform-command";
    const std::string config = base + ".ini";
    const std::string report = base + ".json";
    std::remove(report.c_str());
    ParseResult parsed =
        ArgumentParser().parse({"--plugin", ZORVI_PLUGIN_PATH, "--config", config, "--simulate", "--time-scale", "100",
                                "--format=json", "--report", report, "conform"});
    ASSERT_EQ(parsed.outcome, ParseResult::Outcome::Run) << parsed.error;
    ManualStop noStop;
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    EXPECT_EQ(runZorvictl(parsed.options, noStop, out, err), ExitOk) << contents(out) << contents(err);
    const std::string lines = contents(out);
    std::fclose(out);
    std::fclose(err);
    EXPECT_NE(lines.find("{\"kind\":\"conform_summary\",\"passed\":19,\"tests\":19,\"result\":\"pass\""),
              std::string::npos)
        << lines;
    std::ifstream file(report);
    ASSERT_TRUE(file) << report;
    EXPECT_EQ(nlohmann::json::parse(file)["result"], "pass");
    std::remove(report.c_str());
    std::remove(config.c_str());
}

}  // namespace
