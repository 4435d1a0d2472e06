#pragma once

#include <cstdio>
#include <string>
#include <vector>

class DomeSession;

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
    const std::vector<ConformRow>& rows() const { return rows_; }

private:
    struct Step;
    bool runSteps();
    void print(const ConformRow& row);
    void printTable();
    bool writeReport(std::string& path);

    DomeSession& session_;
    ConformOptions options_;
    std::FILE* out_;
    std::FILE* err_;
    std::vector<ConformRow> rows_;
    int endStatus_ = 0;  // set when the run had to end early
};
