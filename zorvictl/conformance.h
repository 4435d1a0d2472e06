#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "hostcore/motionsupervisor.h"

class DomeSession;
class ProgressListener;
struct Position;

// What `zorvictl conform` is asked to do.
struct ConformOptions {
    double motionTimeoutSeconds = 240.0;  // each motion of the run
    double pollSeconds = 0.5;             // between completion polls
    double linkLimitSeconds = 5.0;
    double readLimitSeconds = 0.1;   // one azimuth and elevation read
    double startLimitSeconds = 1.0;  // one motion's start operation
    // Where --format=json writes the whole report; empty: "zorvictl-conform.json" in the
    // current folder.
    std::string reportPath;
};

// One row of the conformance report.
struct ConformRow {
    std::string test;
    bool passed = false;
    bool skipped = false;  // not run, because the run had to end before it
    double seconds = 0.0;
    std::string detail;
};

// A conformance run for a dome's owner: the dome put through every operation a host uses, each
// result checked by the host itself (a goto really ends at its target, an abort really stops
// the dome), each timed against what a host may expect. Runs on a linked session, prints a
// table (or, for kv and json, one record a row and a report file), and answers ExitOk only when
// every test passed. A motion whose stop cannot be confirmed ends the run at once: the dome may
// be moving, and nothing more is sent.
class Conformance {
public:
    Conformance(DomeSession& session, const ConformOptions& options, std::FILE* out, std::FILE* err);
    int run();
    const std::vector<ConformRow>& rows() const { return results; }

private:
    // The run's outline: one row a step, in this order.
    void runSteps();
    void step(const std::string& name, const std::function<void(ConformRow&)>& check);

    void checkLink(ConformRow& row);
    void checkStateReads(ConformRow& row);
    void checkGoto(ConformRow& row, double target);
    void checkGotoAcrossNorth(ConformRow& row);
    void checkAbortDuringGoto(ConformRow& row);
    void checkSync(ConformRow& row);
    void checkFindHome(ConformRow& row);
    void checkPark(ConformRow& row);
    void checkMotion(ConformRow& row, const Motion& motion);
    void checkMotionStarts(ConformRow& row);

    // Runs one motion as the run judges it, into `row`; the path its looks went through is
    // handed to `path` when given.
    MotionOutcome runMotion(ConformRow& row, const Motion& motion, ProgressListener* path = nullptr);
    // The azimuth and elevation as a test that builds on them needs them: false when the read
    // failed or held no number, which the driver reads as 0.0 and which a test must not take for
    // where the dome is. `why` says which, for the row.
    bool readPosition(Position& position, std::string* why);
    // The same for a test that starts from where the dome is; false, with the row saying why,
    // when it cannot start.
    bool readBefore(ConformRow& row, const char* what, Position& position);
    // Ends the run with `status` at the next step.
    void endRun(int status) { endStatus = status; }

    void print(const ConformRow& row);
    bool writeReport(std::string& path);
    void printSummary(int passed, int& status);

    DomeSession& session;
    ConformOptions options;
    std::FILE* out;
    std::FILE* err;
    // The run's own, so every stop it confirms is polled at the run's own period.
    MotionSupervisor supervisor;
    std::vector<ConformRow> results;
    double slowestStart = 0.0;
    int starts = 0;
    int endStatus = 0;  // set when the run had to end early
};
