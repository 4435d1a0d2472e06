#pragma once

#include <cstdio>
#include <string>

// One look at the dome during a motion, as the host sees it.
struct ProgressSample {
    double elapsed = 0.0;  // seconds since the motion was started
    double azimuth = 0.0;
    double elevation = 0.0;  // 90 with the shutter open, 0 closed: all a host learns of it
    std::string target;      // what the motion is heading for: "123.4", "park", "shutter open"
};

class ProgressSink {
public:
    virtual ~ProgressSink() = default;
    virtual void sample(const ProgressSample& sample) = 0;
    // The motion is over; whatever the sink keeps on screen is finished off.
    virtual void finish() = 0;
};

// Prints motion progress. On a terminal one line is redrawn in place; into a file or a pipe a
// plain line goes out at most once a second, each with its time, so a log stays readable.
class ProgressPrinter : public ProgressSink {
public:
    ProgressPrinter(std::FILE* out, bool liveLine);
    void sample(const ProgressSample& sample) override;
    void finish() override;

    static std::string format(const ProgressSample& sample);

private:
    std::FILE* out_;
    bool liveLine_;
    bool lineOpen_ = false;
    std::size_t lastWidth_ = 0;
    double lastPrinted_ = -1.0;
    std::string pending_;  // the latest plain line not yet printed
};

// The host's view of the shutter: only the elevation tells it.
const char* shutterFromElevation(double elevation);
