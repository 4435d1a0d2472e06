/*
 * Puts a linked dome through a fixed sequence of tests, judges and times each, and turns the rows
 * into a table or records, a summary and an exit status. run starts runSteps, where step gives
 * each check a fresh row, then keeps and prints it. Once endStatus is set, later steps are still
 * listed but skipped, so nothing more is sent to the dome. Whole motions go through runMotion,
 * which also gathers the start times that the closing "motion starts" test judges, so that test
 * has to stay last.
 */
#include "zorvictl/conformance.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <utility>

#include "contract/hostcodes.h"
#include "contract/zorviversion.h"
#include "hostcore/azimuth.h"
#include "hostcore/domesync.h"
#include "hostcore/hosteddome.h"
#include "hostcore/motionrunner.h"
#include "hostcore/polltimer.h"
#include "zorvictl/domesession.h"
#include "zorvictl/exitstatus.h"
#include "zorvictl/record.h"

namespace {

using Cause = MotionOutcome::Cause;

// The arguments are passed as doubles, so a format may hold only floating-point conversions such
// as %g or %.1f; %d would be undefined. An int given here is converted first, so 5 prints as "5"
// with %g. Surplus arguments are ignored, and text beyond 199 characters is cut off.
std::string text(const char* format, double a = 0.0, double b = 0.0, double c = 0.0) {
    char line[200];
    std::snprintf(line, sizeof line, format, a, b, c);
    return line;
}

// Keeps the azimuths a motion passed through, to tell the short way round from the long one.
class PathSink : public ProgressListener {
public:
    // Samples are only ever appended, and finish clears nothing, so one sink handed to two motions
    // holds both paths in order. checkGotoAcrossNorth relies on that.
    void sample(const MotionProgress& progress) override { azimuths.push_back(progress.reading.position.azimuth); }
    void finish() override {}
    std::vector<double> azimuths;
};

// How often the abort test looks whether the dome has begun to turn, and how long it waits.
const double watchSeconds = 0.05;
const double startTurningSeconds = 10.0;

const char* resultWord(const ConformRow& row) {
    // Asked first because a skipped row also has passed == false and would otherwise read as a
    // failure.
    if (row.skipped) return "skipped";
    return row.passed ? "pass" : "fail";
}

// What a motion's row says of how it ended.
std::string outcomeDetail(const MotionOutcome& outcome, const Motion& motion, double timeoutSeconds) {
    switch (outcome.cause) {
        case Cause::None: {
            const double az = outcome.position.azimuth;
            // Motions with a known target report how far off they ended. Those without one, such
            // as a park whose azimuth the host does not know, fall through to the plain azimuth
            // below.
            if (motion.azimuth()) return text("at azimuth %.1f, %.1f off", az, azimuthDistance(az, *motion.azimuth()));
            const bool shutterAlone = motion.kind() == MotionKind::Open || motion.kind() == MotionKind::Close;
            if (shutterAlone) return text("elevation %.1f", outcome.position.elevation);
            return text("at azimuth %.1f", az);
        }
        case Cause::Missed: return "reported complete, but " + outcome.missed;
        case Cause::TimedOut: return text("not complete within %g s", timeoutSeconds);
        case Cause::StopAsked: return "interrupted";
        case Cause::StartFailed:
        case Cause::PollFailed:
            // A zero code means the driver reported no error number, so the finding's words are
            // all there is to tell. Otherwise the code is described and the finding added in
            // brackets if there is one.
            if (outcome.hostCode == 0) return outcome.finding.words;
            return describeHostCode(outcome.hostCode) +
                   (outcome.finding.found() ? " (" + outcome.finding.words + ")" : std::string());
        default: return outcome.reason();
    }
}

}  // namespace

// The options are copied but the session is held by reference, so the session must outlive this
// object.
Conformance::Conformance(DomeSession& session, const ConformOptions& options, std::FILE* out, std::FILE* err)
    : session(session), options(options), out(out), err(err),
      supervisor(session.host().dome(), session.host().line(), session.timer(),
                 StopConfirmation{4, options.pollSeconds}) {}

void Conformance::runSteps() {
    step("link", [this](ConformRow& row) { checkLink(row); });
    step("state reads", [this](ConformRow& row) { checkStateReads(row); });
    for (int azimuth = 45; azimuth <= 360; azimuth += 45) {
        // The remainder turns the last round, 360, into 0, so the targets are 45, 90 and so on to
        // 315, then 0. Ending at north matters: the test across north starts from there.
        const double target = azimuth % 360;
        step(text("goto %g", target), [this, target](ConformRow& row) { checkGoto(row, target); });
    }
    step("goto across north", [this](ConformRow& row) { checkGotoAcrossNorth(row); });
    step("abort during a goto", [this](ConformRow& row) { checkAbortDuringGoto(row); });
    step("sync", [this](ConformRow& row) { checkSync(row); });
    step("find home", [this](ConformRow& row) { checkFindHome(row); });
    step("park", [this](ConformRow& row) { checkPark(row); });
    step("unpark", [this](ConformRow& row) { checkMotion(row, Motion::unpark()); });
    step("shutter open", [this](ConformRow& row) { checkMotion(row, Motion::openShutter()); });
    step("shutter close", [this](ConformRow& row) { checkMotion(row, Motion::closeShutter()); });
    // Sends nothing and judges what the earlier motions left in starts and slowestStart, so a
    // motion test added after it would not be counted.
    step("motion starts", [this](ConformRow& row) { checkMotionStarts(row); });
}

void Conformance::step(const std::string& name, const std::function<void(ConformRow&)>& check) {
    ConformRow row;
    row.test = name;
    // A stop request is looked at before each test. The check for zero keeps an earlier reason: an
    // unconfirmed stop must not be replaced by a mere interruption.
    if (endStatus == 0 && session.stopRequest().requested()) endRun(ExitInterrupted);
    if (endStatus != 0) {
        row.skipped = true;
        row.detail = endStatus == ExitMayBeMoving ? "not run: the dome may still be moving" : "not run";
    } else {
        // The row starts out as not passed, so a check that returns early counts as failed without
        // having to say so.
        check(row);
    }
    results.push_back(row);
    print(row);
}

MotionOutcome Conformance::runMotion(ConformRow& row, const Motion& motion, ProgressListener* path) {
    PathSink ownPath;
    MotionRunner runner(supervisor, session.host().line(), session.timer(), session.stopRequest(),
                        options.motionTimeoutSeconds, options.pollSeconds);
    const MotionOutcome outcome = runner.run(motion, path ? *path : ownPath);
    // Added rather than assigned, because a row may cover two motions, as the one across north
    // does.
    row.seconds += outcome.seconds;
    slowestStart = std::max(slowestStart, outcome.startSeconds);
    ++starts;
    std::string detail = outcomeDetail(outcome, motion, options.motionTimeoutSeconds);
    // Order matters here: an interrupted motion first sets ExitInterrupted, and an unconfirmed
    // STOP below then overrides it with the graver ExitMayBeMoving.
    if (outcome.cause == Cause::StopAsked) endRun(ExitInterrupted);
    if (outcome.stop.sent && outcome.stop.confirmed) {
        detail += text("; stopped at azimuth %.1f", outcome.position.azimuth);
    } else if (outcome.stop.sent) {
        detail += "; STOP not confirmed: " + outcome.stop.problem;
        endRun(ExitMayBeMoving);
    }
    // Arriving is not enough. With the default limit of 1 s, a goto that reaches its target but
    // took 1.2 s to start fails, and its detail says "started in 1.20 s (limit 1 s)".
    const bool slowStart = outcome.startSeconds > options.startLimitSeconds;
    if (slowStart || outcome.arrived())
        detail += text("; started in %.2f s", outcome.startSeconds) +
                  (slowStart ? text(" (limit %g s)", options.startLimitSeconds) : "");
    row.detail += (row.detail.empty() ? "" : "; ") + detail;
    // Replaces the verdict of any earlier motion in the same row, so a caller that runs two must
    // check the first before starting the second.
    row.passed = outcome.arrived() && !slowStart;
    return outcome;
}

bool Conformance::readPosition(Position& position, std::string* why) {
    const PositionRead read = supervisor.position().read();
    // On failure the caller's position is left untouched, and the reason is given only if a place
    // for it was passed.
    if (!read.fresh) {
        if (why) *why = read.problem;
        return false;
    }
    position = read.position;
    return true;
}

void Conformance::checkLink(ConformRow& row) {
    // Makes no link of its own: it judges the time the session measured when it linked, before
    // this run began.
    row.seconds = session.linkSeconds();
    row.passed = session.linked() && row.seconds <= options.linkLimitSeconds;
    row.detail = text("linked in %.2f s (limit %g s)", row.seconds, options.linkLimitSeconds);
}

void Conformance::checkStateReads(ConformRow& row) {
    const int reads = 5;
    double slowest = 0.0;
    bool answered = true;
    PollTimer& timer = session.timer();
    for (int i = 0; i < reads; ++i) {
        Position position;
        const double t0 = timer.now();
        const bool read = readPosition(position, nullptr);
        const double took = timer.now() - t0;
        row.seconds += took;
        slowest = std::max(slowest, took);
        if (!read) answered = false;
    }
    // The slowest read decides, not the average: with a limit of 0.1 s, four reads of 0.05 s and
    // one of 0.12 s fail. The row's time is the sum of all five, failed ones included.
    row.passed = answered && slowest <= options.readLimitSeconds;
    row.detail = text("%g azimuth and elevation reads, the slowest %.3f s (limit %g s)", reads, slowest,
                      options.readLimitSeconds) +
                 (answered ? "" : "; the unit did not answer every azimuth read with a number");
}

void Conformance::checkGoto(ConformRow& row, double target) { runMotion(row, Motion::gotoAzimuth(target)); }

void Conformance::checkGotoAcrossNorth(ConformRow& row) {
    PathSink path;
    runMotion(row, Motion::gotoAzimuth(340.0), &path);
    // The second leg starts only from a confirmed arrival at 340. Going on after a failure would
    // let the second motion overwrite the first one's verdict.
    if (!row.passed || endStatus != 0) return;
    runMotion(row, Motion::gotoAzimuth(20.0), &path);
    double farthest = 0.0;
    // Both legs are measured, the first beginning at the 0 left by the last plain goto. The short
    // way gives at most about 20 degrees from north, while the long way from 340 to 20 passes 180;
    // the limit of 30 lies between.
    for (double az : path.azimuths) farthest = std::max(farthest, azimuthDistance(az, 0.0));
    // 0 to 340 to 20 the short way never strays more than 20 degrees from north.
    if (row.passed && farthest > 30.0) {
        row.passed = false;
        row.detail += text("; went the long way round (%.1f from north)", farthest);
    }
}

bool Conformance::readBefore(ConformRow& row, const char* what, Position& position) {
    std::string why;
    if (readPosition(position, &why)) return true;
    // The row's passed flag is still false here, so the caller can simply return and the test
    // counts as failed.
    row.detail = std::string("the azimuth before the ") + what + " could not be read: " + why;
    return false;
}

void Conformance::checkAbortDuringGoto(ConformRow& row) {
    Position from;
    if (!readBefore(row, "goto", from)) return;
    PollTimer& timer = session.timer();
    // The opposite side gives the longest way to turn and so the most time to catch the dome
    // moving. From 270 the sum is 450, which wraps to 90.
    const double target = std::fmod(from.azimuth + 180.0, 360.0);
    const double t0 = timer.now();
    // Started on the supervisor directly, because MotionRunner would wait for the arrival and this
    // test has to stop the dome midway. This start is therefore not counted in starts or
    // slowestStart. A returned value means the start failed.
    if (std::optional<MotionOutcome> failed = supervisor.start(Motion::gotoAzimuth(target))) {
        row.detail = "the goto did not start: " + describeHostCode(failed->hostCode);
        if (failed->stop.sent && !failed->stop.confirmed) endRun(ExitMayBeMoving);
        return;
    }
    // Stopped as soon as it is seen turning, so also a fast dome is caught on its way.
    double seen = from.azimuth;
    // Ends once the dome has turned by 1 degree or after 10 s without that. STOP is sent in both
    // cases, so the goto is never left running.
    while (azimuthDistance(seen, from.azimuth) < 1.0 && timer.now() - t0 < startTurningSeconds) {
        timer.sleep(watchSeconds);
        const PositionRead look = supervisor.position().read();
        // A failed look keeps the last azimuth seen, so a value that was not read cannot pass for
        // movement.
        if (look.hostCode == 0) seen = look.position.azimuth;
    }
    const StopReport report = supervisor.stop().report;
    const double stoppedAt = report.azimuth.value_or(from.azimuth);
    if (!report.confirmed) {
        row.detail = "STOP not confirmed: " + report.problem;
        endRun(ExitMayBeMoving);
        row.seconds = timer.now() - t0;
        return;
    }
    // Waits two poll periods, 1 s by default, so that a dome which merely reported a stop has time
    // to show that it is still turning.
    timer.sleep(2.0 * options.pollSeconds);
    const PositionRead afterwards = supervisor.position().read();
    const double later = afterwards.hostCode == 0 ? afterwards.position.azimuth : stoppedAt;
    row.seconds = timer.now() - t0;
    const bool still = azimuthDistance(later, stoppedAt) <= 0.2;
    const bool stoppedShort = !arrivedAt(stoppedAt, target);
    // Standing still does not prove an abort by itself: a dome that had already reached its target
    // would stand still too, so it must also have stopped short.
    row.passed = still && stoppedShort;
    row.detail = text("stopped at azimuth %.1f on the way from %.1f to %.1f", stoppedAt, from.azimuth, target) +
                 (still ? "" : text("; it went on to %.1f", later)) +
                 (stoppedShort ? "" : "; it was not stopped short of its target");
}

void Conformance::checkSync(ConformRow& row) {
    Position here;
    // Without the azimuth the unit believes now, there is nothing to sync back to.
    if (!readBefore(row, "sync", here)) return;
    HostedDome& host = session.host();
    // Rounded to a tenth of a degree, then moved by 10 with a wrap at 360: 123.46 becomes 123.5
    // and is declared as 133.5, and 355 is declared as 5.
    const double believed = std::round(here.azimuth * 10.0) / 10.0;
    const double declared = std::fmod(believed + 10.0, 360.0);
    const double t0 = session.timer().now();
    const int code = syncAzimuth(host.dome(), host.line(), declared).hostCode;
    // Stays at -1 when the sync fails, but is then neither compared nor shown, since both uses
    // below look at the code first.
    double read = -1.0;
    if (code == 0) read = supervisor.position().read().position.azimuth;
    // Put the unit's belief back where it was, so the rest of the night is not 10 degrees off.
    const int back = syncAzimuth(host.dome(), host.line(), believed).hostCode;
    row.seconds = session.timer().now() - t0;
    // The sync back counts as well: a unit that took the first sync but refused the second fails,
    // and the row names that second error.
    row.passed = code == 0 && back == 0 && azimuthDistance(read, declared) <= 0.1;
    row.detail = code != 0 ? "sync failed: " + describeHostCode(code)
                           : text("synced to %.1f, read back %.1f, synced back to %.1f", declared, read, believed);
    if (code == 0 && back != 0) row.detail += "; the sync back failed: " + describeHostCode(back);
}

void Conformance::checkFindHome(ConformRow& row) {
    const Motion home = session.homeMotion();
    runMotion(row, home);
    // Comes after runMotion because that builds the row's detail. Without a known azimuth the pass
    // rests on the completion alone, and the row says so.
    if (!home.azimuth()) row.detail += " (home azimuth unknown to the host: not compared)";
}

void Conformance::checkPark(ConformRow& row) {
    const Motion park = session.parkMotion();
    runMotion(row, park);
    if (!park.azimuth()) row.detail += " (park azimuth unknown to the host: not compared)";
}

void Conformance::checkMotion(ConformRow& row, const Motion& motion) { runMotion(row, motion); }

void Conformance::checkMotionStarts(ConformRow& row) {
    // Without the count, a run in which no motion was started would pass with a slowest start of 0
    // s.
    row.passed = starts > 0 && slowestStart <= options.startLimitSeconds;
    row.seconds = slowestStart;
    row.detail = text("%g starts, the slowest %.2f s (limit %g s)", starts, slowestStart, options.startLimitSeconds);
}

void Conformance::print(const ConformRow& row) {
    if (session.format() != OutputFormat::Text) {
        Record("conform")
            .text("test", row.test)
            .text("result", resultWord(row))
            .number("seconds", row.seconds, 2)
            .text("detail", row.detail)
            .print(out, session.format());
        return;
    }
    const char* word = row.skipped ? "skip" : row.passed ? "pass" : "FAIL";
    std::fprintf(out, "%-22s %-6s %8.2f s  %s\n", row.test.c_str(), word, row.seconds, row.detail.c_str());
    // Flushed after each row, so a long run shows its progress even when the output goes to a pipe
    // or a file.
    std::fflush(out);
}

bool Conformance::writeReport(std::string& path) {
    // Set before anything can fail, so the caller can name the file in its error message.
    path = options.reportPath.empty() ? "zorvictl-conform.json" : options.reportPath;
    nlohmann::json report;
    report["kind"] = "conform-report";
    report["zorvictl_version"] = ZorviVersion::Text;
    report["port"] = session.portName();
    report["motion_timeout_seconds"] = options.motionTimeoutSeconds;
    report["poll_seconds"] = options.pollSeconds;
    int passed = 0;
    int failed = 0;
    for (const ConformRow& row : results) {
        report["tests"].push_back(
            {{"test", row.test}, {"result", resultWord(row)}, {"seconds", row.seconds}, {"detail", row.detail}});
        if (row.passed) ++passed;
        if (!row.passed && !row.skipped) ++failed;
    }
    report["passed"] = passed;
    report["failed"] = failed;
    // Skipped tests count as neither passed nor failed, yet they prevent a pass. If the first 10
    // of the 19 tests pass and the run is then interrupted, the report says 10 passed, 0 failed
    // and result "fail".
    report["result"] = passed == static_cast<int>(results.size()) ? "pass" : "fail";
    std::ofstream file(path, std::ios::trunc);
    // Details can hold words from the driver. With the replace handler, bytes that are not valid
    // UTF-8 are substituted; the default handler would throw and lose the report.
    file << report.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
    // Closed before the check below, because buffered data may reach the disk only now, and a full
    // disk would show up here.
    file.close();
    return static_cast<bool>(file);
}

void Conformance::printSummary(int passed, int& status) {
    const bool allPassed = passed == static_cast<int>(results.size());
    const long long tests = static_cast<long long>(results.size());
    if (session.format() == OutputFormat::Text) std::fprintf(out, "%d of %zu tests passed\n", passed, results.size());
    if (session.format() == OutputFormat::Json) {
        std::string path;
        if (!writeReport(path)) {
            std::fprintf(err, "zorvictl: cannot write the conformance report %s\n", path.c_str());
            // Only a success is downgraded. An interrupted run or a dome that may be moving keeps
            // its own status, which matters more than the missing file. No summary record is
            // printed in this case.
            if (status == ExitOk) status = ExitFailed;
            return;
        }
        Record("conform_summary")
            .integer("passed", passed)
            .integer("tests", tests)
            .text("result", allPassed ? "pass" : "fail")
            .text("report", path)
            .print(out, OutputFormat::Json);
    } else if (session.format() == OutputFormat::Kv) {
        Record("conform_summary")
            .integer("passed", passed)
            .integer("tests", tests)
            .text("result", allPassed ? "pass" : "fail")
            .print(out, OutputFormat::Kv);
    }
}

int Conformance::run() {
    if (session.format() == OutputFormat::Text) {
        std::fprintf(out, "conformance run on %s: motions time out after %g s, polled every %g s\n",
                     session.portName().c_str(), options.motionTimeoutSeconds, options.pollSeconds);
        std::fprintf(out, "%-22s %-6s %10s  %s\n", "test", "result", "time", "detail");
        std::fflush(out);
    }
    runSteps();
    int passed = 0;
    for (const ConformRow& row : results)
        if (row.passed) ++passed;
    // A reason for ending early takes precedence over the count of passed tests, so an interrupted
    // run does not look like an ordinary failure.
    int status = endStatus != 0 ? endStatus : passed == static_cast<int>(results.size()) ? ExitOk : ExitFailed;
    printSummary(passed, status);
    // Goes to err, after the summary, so it is seen in every format and does not mix with the
    // records on out.
    if (status == ExitMayBeMoving)
        std::fprintf(err, "zorvictl: WARNING: THE DOME MAY STILL BE MOVING. The run was ended; watch the dome.\n");
    return status;
}
