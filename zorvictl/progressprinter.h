#pragma once

#include <cstdio>
#include <string>

#include "zorvictl/outputformat.h"

// The shutter as far as the host can see it. The driver hands the host an elevation only (90
// with the shutter known to be open, else 0), so "closed" and "part-way" are known only from a
// close or an open the host itself followed to its end or stopped; an elevation of 0 alone says
// no more than "not open" (Unknown).
enum class ShutterView {
    Open,
    Closed,
    Opening,
    Closing,
    PartWay,
    Unknown
};

// "open", "closed", "opening", "closing", "part-way", "unknown": the value in kv and json.
const char* shutterWord(ShutterView view);
// For a person: as shutterWord, but "not open" for Unknown, which is all the host knows then.
const char* shutterText(ShutterView view);
// The view from the elevation, with what the host already knows of the shutter (`known`)
// filling in what an elevation of 0 cannot tell.
ShutterView shutterSeen(double elevation, ShutterView known = ShutterView::Unknown);

// One look at the dome during a motion, as the host sees it.
struct ProgressSample {
    double elapsed = 0.0;  // seconds since the motion was started
    double azimuth = 0.0;
    double elevation = 0.0;  // 90 with the shutter open, 0 otherwise: all a host learns of it
    std::string target;      // what the motion is heading for: "123.4", "park", "shutter open"
    ShutterView shutter = ShutterView::Unknown;
    bool complete = false;  // the driver called the motion complete at this look
};

class ProgressSink {
public:
    virtual ~ProgressSink() = default;
    virtual void sample(const ProgressSample& sample) = 0;
    // The motion is over; whatever the sink keeps on screen is finished off.
    virtual void finish() = 0;
    // How the samples are to be printed, for a sink that prints them.
    virtual void setFormat(OutputFormat) {}
};

// Prints motion progress. As text: on a terminal one line is redrawn in place; into a file or a
// pipe a plain line goes out at most once a second, each with its time, so a log stays readable.
// As kv or json every look is one record ("progress"), for a script that follows the motion.
class ProgressPrinter : public ProgressSink {
public:
    ProgressPrinter(std::FILE* out, bool liveLine, OutputFormat format = OutputFormat::Text);
    void sample(const ProgressSample& sample) override;
    void finish() override;
    void setFormat(OutputFormat format) override { format_ = format; }

    static std::string format(const ProgressSample& sample);

private:
    std::FILE* out_;
    bool liveLine_;
    OutputFormat format_;
    bool lineOpen_ = false;
    std::size_t lastWidth_ = 0;
    double lastPrinted_ = -1.0;
    std::string pending_;  // the latest plain line not yet printed
};
