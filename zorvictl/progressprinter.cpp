#include "zorvictl/progressprinter.h"

#include <cstdio>

#include "zorvictl/record.h"

const char* shutterWord(ShutterView view) {
    switch (view) {
        case ShutterView::Open: return "open";
        case ShutterView::Closed: return "closed";
        case ShutterView::Opening: return "opening";
        case ShutterView::Closing: return "closing";
        case ShutterView::PartWay: return "part-way";
        case ShutterView::Unknown: break;
    }
    return "unknown";
}

const char* shutterText(ShutterView view) { return view == ShutterView::Unknown ? "not open" : shutterWord(view); }

ShutterView shutterSeen(double elevation, ShutterView known) {
    if (elevation >= 45.0) return known == ShutterView::Closing ? ShutterView::Closing : ShutterView::Open;
    // An elevation of 0 contradicts only "open"; everything else the host knew still holds.
    return known == ShutterView::Open ? ShutterView::Unknown : known;
}

ProgressPrinter::ProgressPrinter(std::FILE* out, bool liveLine, OutputFormat format)
    : out_(out), liveLine_(liveLine), format_(format) {}

std::string ProgressPrinter::format(const ProgressSample& sample) {
    char line[160];
    std::snprintf(line, sizeof line, "%6.1f s  azimuth %5.1f  target %-14s  shutter %s", sample.elapsed, sample.azimuth,
                  sample.target.c_str(), shutterText(sample.shutter));
    return line;
}

void ProgressPrinter::sample(const ProgressSample& sample) {
    if (format_ != OutputFormat::Text) {
        Record("progress")
            .number("elapsed", sample.elapsed, 1)
            .number("azimuth", sample.azimuth, 1)
            .number("elevation", sample.elevation, 1)
            .text("target", sample.target)
            .text("shutter", shutterWord(sample.shutter))
            .flag("complete", sample.complete)
            .print(out_, format_);
        return;
    }
    std::string text = format(sample);
    if (liveLine_) {
        // Pad over what is left of a longer previous line.
        std::size_t width = text.size();
        if (width < lastWidth_) text.append(lastWidth_ - width, ' ');
        lastWidth_ = width;
        std::fprintf(out_, "\r  %s", text.c_str());
        std::fflush(out_);
        lineOpen_ = true;
        return;
    }
    if (lastPrinted_ < 0.0 || sample.elapsed - lastPrinted_ >= 1.0) {
        std::fprintf(out_, "  %s\n", text.c_str());
        std::fflush(out_);
        lastPrinted_ = sample.elapsed;
        pending_.clear();
    } else {
        pending_ = text;
    }
}

void ProgressPrinter::finish() {
    if (liveLine_) {
        if (lineOpen_) std::fputc('\n', out_);
    } else if (!pending_.empty()) {
        // The last look, where the motion ended, is always shown.
        std::fprintf(out_, "  %s\n", pending_.c_str());
    }
    std::fflush(out_);
    lineOpen_ = false;
    lastWidth_ = 0;
    lastPrinted_ = -1.0;
    pending_.clear();
}
