#include "zorvictl/conformance.h"

#include <cmath>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <utility>

#include "contract/hostcodes.h"
#include "contract/zorviversion.h"
#include "host/domedriverinterface.h"
#include "hostcore/wirewitness.h"
#include "zorvictl/domesession.h"
#include "zorvictl/motionpoller.h"
#include "zorvictl/polltiming.h"
#include "zorvictl/progressprinter.h"
#include "zorvictl/record.h"

namespace {

std::string text(const char* format, double a = 0.0, double b = 0.0, double c = 0.0) {
    char line[200];
    std::snprintf(line, sizeof line, format, a, b, c);
    return line;
}

// Keeps the azimuths a motion passed through, to tell the short way round from the long one.
class PathSink : public ProgressSink {
public:
    void sample(const ProgressSample& sample) override { azimuths.push_back(sample.azimuth); }
    void finish() override {}
    std::vector<double> azimuths;
};

// How often the abort test looks whether the dome has begun to turn, and how long it waits.
const double kWatchSeconds = 0.05;
const double kStartTurningSeconds = 10.0;

const char* resultWord(const ConformRow& row) {
    if (row.skipped) return "skipped";
    return row.passed ? "pass" : "fail";
}

}  // namespace

struct Conformance::Step {
    std::string name;
    std::function<void(ConformRow&)> run;
};

Conformance::Conformance(DomeSession& session, const ConformOptions& options, std::FILE* out, std::FILE* err)
    : session_(session), options_(options), out_(out), err_(err) {}

bool Conformance::runSteps() {
    MotionPoller& base = session_.poller();
    DomeDriverInterface& dome = session_.dome();
    PollTimer& timer = base.timer();
    const StopRequest& stop = base.stopRequest();
    double slowestStart = 0.0;
    int starts = 0;

    // Runs one motion of the run as the conformance run judges it; false when the run must end.
    auto motion = [&](ConformRow& row, Motion m, PathSink* path = nullptr) -> MotionResult {
        PathSink ownPath;
        MotionPoller poller(dome, timer, stop, path ? *path : ownPath, options_.motionTimeoutSeconds,
                            options_.pollSeconds);
        poller.setWitness(base.witness());
        double startSeconds = 0.0;
        auto start = m.start;
        m.start = [&, start] {
            const double t0 = timer.now();
            const int code = start();
            startSeconds = timer.now() - t0;
            return code;
        };
        MotionResult r = poller.run(m);
        row.seconds += r.seconds;
        slowestStart = std::max(slowestStart, startSeconds);
        ++starts;
        std::string detail;
        switch (r.outcome) {
            case MotionResult::Outcome::Completed:
                if (m.azimuth)
                    detail = text("at azimuth %.1f, %.1f off", r.azimuth, azimuthDistance(r.azimuth, *m.azimuth));
                else if (m.elevation)
                    detail = text("elevation %.1f", r.elevation);
                else
                    detail = text("at azimuth %.1f", r.azimuth);
                break;
            case MotionResult::Outcome::Missed: detail = "reported complete, but " + r.missed; break;
            case MotionResult::Outcome::Failed:
                detail = describeHostCode(r.hostCode) + (r.detail.empty() ? "" : " (" + r.detail + ")");
                break;
            case MotionResult::Outcome::TimedOut:
                detail = text("not complete within %g s", options_.motionTimeoutSeconds);
                break;
            case MotionResult::Outcome::Interrupted:
                detail = "interrupted";
                endStatus_ = ExitInterrupted;
                break;
        }
        if (r.stop.sent) {
            if (r.stop.confirmed) {
                detail += text("; stopped at azimuth %.1f", r.azimuth);
            } else {
                detail += "; STOP not confirmed: " + r.stop.problem;
                endStatus_ = ExitMayBeMoving;
            }
        }
        const bool slowStart = startSeconds > options_.startLimitSeconds;
        if (slowStart || r.outcome == MotionResult::Outcome::Completed)
            detail += text("; started in %.2f s", startSeconds) +
                      (slowStart ? text(" (limit %g s)", options_.startLimitSeconds) : "");
        row.detail += (row.detail.empty() ? "" : "; ") + detail;
        row.passed = r.outcome == MotionResult::Outcome::Completed && !slowStart;
        return r;
    };

    // Reads the azimuth and elevation as a test that builds on them needs them: false when the
    // read failed, or when the unit's reply held no number, which the driver reads as 0.0 and
    // which a test must not take for where the dome is. `why` says which, for the row.
    auto readAzEl = [&](double& az, double& el, std::string* why) -> bool {
        WireWitness* witness = base.witness();
        const std::size_t mark = witness ? witness->exchanges() : 0;
        const int code = dome.dapiGetAzEl(&az, &el);
        if (code != 0) {
            if (why) *why = describeHostCode(code);
            return false;
        }
        const WireWitness::Exchange* angle = witness ? witness->last("ANGLE") : nullptr;
        if (witness && !(angle && angle->number > mark && angle->answered && replyHoldsNumber(angle->reply))) {
            if (why) *why = "the unit did not answer the azimuth read with a number";
            return false;
        }
        return true;
    };

    std::vector<Step> steps;
    steps.push_back({"link", [&](ConformRow& row) {
                         row.seconds = session_.linkSeconds();
                         row.passed = session_.linked() && row.seconds <= options_.linkLimitSeconds;
                         row.detail = text("linked in %.2f s (limit %g s)", row.seconds, options_.linkLimitSeconds);
                     }});
    steps.push_back({"state reads", [&](ConformRow& row) {
                         const int reads = 5;
                         double slowest = 0.0;
                         bool answered = true;
                         for (int i = 0; i < reads; ++i) {
                             double az = 0.0, el = 0.0;
                             const double t0 = timer.now();
                             const bool read = readAzEl(az, el, nullptr);
                             const double took = timer.now() - t0;
                             row.seconds += took;
                             slowest = std::max(slowest, took);
                             if (!read) answered = false;
                         }
                         row.passed = answered && slowest <= options_.readLimitSeconds;
                         row.detail = text("%g azimuth and elevation reads, the slowest %.3f s (limit %g s)", reads,
                                           slowest, options_.readLimitSeconds) +
                                      (answered ? "" : "; the unit did not answer every azimuth read with a number");
                     }});
    for (int azimuth = 45; azimuth <= 360; azimuth += 45) {
        const double target = azimuth % 360;
        steps.push_back(
            {text("goto %g", target), [&, target](ConformRow& row) { motion(row, session_.gotoMotion(target)); }});
    }
    steps.push_back({"goto across north", [&](ConformRow& row) {
                         PathSink path;
                         MotionResult west = motion(row, session_.gotoMotion(340.0), &path);
                         if (!row.passed || endStatus_ != 0) return;
                         MotionResult east = motion(row, session_.gotoMotion(20.0), &path);
                         double farthest = 0.0;
                         for (double az : path.azimuths) farthest = std::max(farthest, azimuthDistance(az, 0.0));
                         // 0 to 340 to 20 the short way never strays more than 20 degrees from north.
                         if (row.passed && farthest > 30.0) {
                             row.passed = false;
                             row.detail += text("; went the long way round (%.1f from north)", farthest);
                         }
                         (void)west;
                         (void)east;
                     }});
    steps.push_back({"abort during a goto", [&](ConformRow& row) {
                         double from = 0.0, el = 0.0;
                         std::string why;
                         if (!readAzEl(from, el, &why)) {
                             row.detail = "the azimuth before the goto could not be read: " + why;
                             return;
                         }
                         const double target = std::fmod(from + 180.0, 360.0);
                         const double t0 = timer.now();
                         int code = dome.dapiGotoAzEl(target, 0.0);
                         if (code != 0) {
                             row.detail = "the goto did not start: " + describeHostCode(code);
                             return;
                         }
                         // Stopped as soon as it is seen turning, so also a fast dome is caught on its way.
                         double seen = from;
                         while (azimuthDistance(seen, from) < 1.0 && timer.now() - t0 < kStartTurningSeconds) {
                             timer.sleep(kWatchSeconds);
                             dome.dapiGetAzEl(&seen, &el);
                         }
                         double stoppedAt = from;
                         const StopReport report = base.stopDome(&stoppedAt);
                         if (!report.confirmed) {
                             row.detail = "STOP not confirmed: " + report.problem;
                             endStatus_ = ExitMayBeMoving;
                             row.seconds = timer.now() - t0;
                             return;
                         }
                         timer.sleep(2.0 * options_.pollSeconds);
                         double later = stoppedAt;
                         dome.dapiGetAzEl(&later, &el);
                         row.seconds = timer.now() - t0;
                         const bool still = azimuthDistance(later, stoppedAt) <= 0.2;
                         const bool short_ = azimuthDistance(stoppedAt, target) > kArrivalToleranceDegrees;
                         row.passed = still && short_;
                         row.detail =
                             text("stopped at azimuth %.1f on the way from %.1f to %.1f", stoppedAt, from, target) +
                             (still ? "" : text("; it went on to %.1f", later)) +
                             (short_ ? "" : "; it was not stopped short of its target");
                     }});
    steps.push_back({"sync", [&](ConformRow& row) {
                         double az = 0.0, el = 0.0;
                         std::string why;
                         // Without the azimuth the unit believes now, there is nothing to sync back to.
                         if (!readAzEl(az, el, &why)) {
                             row.detail = "the azimuth before the sync could not be read: " + why;
                             return;
                         }
                         const double declared = std::fmod(std::round(az * 10.0) / 10.0 + 10.0, 360.0);
                         const double t0 = timer.now();
                         int code = dome.dapiSync(declared, 0.0);
                         double read = -1.0;
                         if (code == 0) dome.dapiGetAzEl(&read, &el);
                         // Put the unit's belief back where it was, so the rest of the night is not 10 degrees off.
                         const int back = dome.dapiSync(std::round(az * 10.0) / 10.0, 0.0);
                         row.seconds = timer.now() - t0;
                         row.passed = code == 0 && back == 0 && azimuthDistance(read, declared) <= 0.1;
                         row.detail = code != 0 ? "sync failed: " + describeHostCode(code)
                                                : text("synced to %.1f, read back %.1f, synced back to %.1f", declared,
                                                       read, std::round(az * 10.0) / 10.0);
                         if (code == 0 && back != 0) row.detail += "; the sync back failed: " + describeHostCode(back);
                     }});
    steps.push_back({"find home", [&](ConformRow& row) {
                         const Motion m = session_.homeMotion();
                         motion(row, m);
                         if (!m.azimuth) row.detail += " (home azimuth unknown to the host: not compared)";
                     }});
    steps.push_back({"park", [&](ConformRow& row) {
                         const Motion m = session_.parkMotion();
                         motion(row, m);
                         if (!m.azimuth) row.detail += " (park azimuth unknown to the host: not compared)";
                     }});
    steps.push_back({"unpark", [&](ConformRow& row) { motion(row, session_.unparkMotion()); }});
    steps.push_back({"shutter open", [&](ConformRow& row) { motion(row, session_.openMotion()); }});
    steps.push_back({"shutter close", [&](ConformRow& row) { motion(row, session_.closeMotion()); }});
    steps.push_back({"motion starts", [&](ConformRow& row) {
                         row.passed = starts > 0 && slowestStart <= options_.startLimitSeconds;
                         row.seconds = slowestStart;
                         row.detail = text("%g starts, the slowest %.2f s (limit %g s)", starts, slowestStart,
                                           options_.startLimitSeconds);
                     }});

    for (Step& step : steps) {
        ConformRow row;
        row.test = step.name;
        if (endStatus_ == 0 && stop.requested()) endStatus_ = ExitInterrupted;
        if (endStatus_ != 0) {
            row.skipped = true;
            row.detail = endStatus_ == ExitMayBeMoving ? "not run: the dome may still be moving" : "not run";
        } else {
            step.run(row);
        }
        rows_.push_back(row);
        print(row);
    }
    return endStatus_ == 0;
}

void Conformance::print(const ConformRow& row) {
    if (session_.format() != OutputFormat::Text) {
        Record("conform")
            .text("test", row.test)
            .text("result", resultWord(row))
            .number("seconds", row.seconds, 2)
            .text("detail", row.detail)
            .print(out_, session_.format());
        return;
    }
    const char* word = row.skipped ? "skip" : row.passed ? "pass" : "FAIL";
    std::fprintf(out_, "%-22s %-6s %8.2f s  %s\n", row.test.c_str(), word, row.seconds, row.detail.c_str());
    std::fflush(out_);
}

bool Conformance::writeReport(std::string& path) {
    path = options_.reportPath.empty() ? "zorvictl-conform.json" : options_.reportPath;
    nlohmann::json report;
    report["kind"] = "conform-report";
    report["zorvictl_version"] = ZorviVersion::Text;
    report["port"] = session_.portName();
    report["motion_timeout_seconds"] = options_.motionTimeoutSeconds;
    report["poll_seconds"] = options_.pollSeconds;
    int passed = 0;
    int failed = 0;
    for (const ConformRow& row : rows_) {
        report["tests"].push_back(
            {{"test", row.test}, {"result", resultWord(row)}, {"seconds", row.seconds}, {"detail", row.detail}});
        if (row.passed) ++passed;
        if (!row.passed && !row.skipped) ++failed;
    }
    report["passed"] = passed;
    report["failed"] = failed;
    report["result"] = passed == static_cast<int>(rows_.size()) ? "pass" : "fail";
    std::ofstream file(path, std::ios::trunc);
    file << report.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
    file.close();
    return static_cast<bool>(file);
}

int Conformance::run() {
    if (session_.format() == OutputFormat::Text) {
        std::fprintf(out_, "conformance run on %s: motions time out after %g s, polled every %g s\n",
                     session_.portName().c_str(), options_.motionTimeoutSeconds, options_.pollSeconds);
        std::fprintf(out_, "%-22s %-6s %10s  %s\n", "test", "result", "time", "detail");
        std::fflush(out_);
    }
    runSteps();
    int passed = 0;
    for (const ConformRow& row : rows_)
        if (row.passed) ++passed;
    const bool allPassed = passed == static_cast<int>(rows_.size());
    if (session_.format() == OutputFormat::Text) {
        std::fprintf(out_, "%d of %zu tests passed\n", passed, rows_.size());
    }
    int status = endStatus_ != 0 ? endStatus_ : allPassed ? ExitOk : ExitFailed;
    if (session_.format() == OutputFormat::Json) {
        std::string path;
        if (!writeReport(path)) {
            std::fprintf(err_, "zorvictl: cannot write the conformance report %s\n", path.c_str());
            if (status == ExitOk) status = ExitFailed;
        } else {
            Record("conform_summary")
                .integer("passed", passed)
                .integer("tests", static_cast<long long>(rows_.size()))
                .text("result", allPassed ? "pass" : "fail")
                .text("report", path)
                .print(out_, OutputFormat::Json);
        }
    } else if (session_.format() == OutputFormat::Kv) {
        Record("conform_summary")
            .integer("passed", passed)
            .integer("tests", static_cast<long long>(rows_.size()))
            .text("result", allPassed ? "pass" : "fail")
            .print(out_, OutputFormat::Kv);
    }
    if (status == ExitMayBeMoving)
        std::fprintf(err_, "zorvictl: WARNING: THE DOME MAY STILL BE MOVING. The run was ended; watch the dome.\n");
    return status;
}
