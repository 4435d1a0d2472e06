#pragma once

#include <cstdio>
#include <string>

#include "hostcore/motionrunner.h"
#include "zorvictl/outputformat.h"

// Where zorvictl's motions show their progress: the core's listener, in one of the output formats.
class ProgressSink : public ProgressListener {
public:
    // How the samples are to be printed, for a sink that prints them.
    virtual void setFormat(OutputFormat) {}
};

// Prints motion progress. As text: on a terminal one line is redrawn in place; into a file or a
// pipe a plain line goes out at most once a second, each with its time, so a log stays readable.
// As kv or json every look is one record ("progress"), for a script that follows the motion.
class ProgressPrinter : public ProgressSink {
public:
    ProgressPrinter(std::FILE* out, bool liveLine, OutputFormat format = OutputFormat::Text);
    void sample(const MotionProgress& progress) override;
    void finish() override;
    void setFormat(OutputFormat format) override { outputFormat = format; }

    // "   2.0 s  azimuth  90.0  target 90.0            shutter not open"
    static std::string line(const MotionProgress& progress);

private:
    void printLine(const std::string& text, double elapsed);

    std::FILE* out;
    bool liveLine;
    OutputFormat outputFormat;
    bool lineOpen = false;
    std::size_t lastWidth = 0;
    double lastPrinted = -1.0;
    std::string pending;  // the latest plain line not yet printed
};
