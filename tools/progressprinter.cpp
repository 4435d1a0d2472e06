/*
 * Turns samples of a running motion into text lines, either redrawn in place or thinned out for a
 * log. The caller sends a stream of sample calls and then one finish, which completes the output
 * and resets the state, so the same printer can serve the next motion.
 */
#include "progressprinter.h"

#include <cstdio>

const char* shutterFromElevation(double elevation) { return elevation >= 45.0 ? "open" : "closed"; }

ProgressPrinter::ProgressPrinter(std::FILE* out, bool liveLine) : out_(out), liveLine_(liveLine) {}

std::string ProgressPrinter::format(const ProgressSample& sample) {
    char line[160];
    std::snprintf(line, sizeof line, "%6.1f s  azimuth %5.1f  target %-14s  shutter %s", sample.elapsed, sample.azimuth,
                  sample.target.c_str(), shutterFromElevation(sample.elevation));
    return line;
}

void ProgressPrinter::sample(const ProgressSample& sample) {
    std::string text = format(sample);
    if (liveLine_) {
        // Pad over what is left of a longer previous line.
        std::size_t width = text.size();
        // After a line of 60 characters, one of 55 gets 5 spaces. The width was taken before
        // padding, so the next line is compared with 55.
        if (width < lastWidth_) text.append(lastWidth_ - width, ' ');
        lastWidth_ = width;
        std::fprintf(out_, "\r  %s", text.c_str());
        std::fflush(out_);
        lineOpen_ = true;
        return;
    }
    // The -1.0 start value lets the first sample through. With samples at 0.0, 0.4, 0.8 and 1.1 s,
    // those at 0.0 and 1.1 are printed, and 0.8 replaces 0.4 as the pending line until 1.1 clears
    // it.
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
