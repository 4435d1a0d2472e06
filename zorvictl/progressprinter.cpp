/*
 * Sends each motion sample out as a record in kv and json, or as one text line that is either
 * redrawn in place or rate-limited. The text path carries state from sample to sample, so finish()
 * has to follow the last one: it ends the open line or prints the held-back one, then clears that
 * state.
 */
#include "zorvictl/progressprinter.h"

#include <cstdio>

#include "hostcore/shutterview.h"
#include "zorvictl/record.h"

ProgressPrinter::ProgressPrinter(std::FILE* out, bool liveLine, OutputFormat format)
    : out(out), liveLine(liveLine), outputFormat(format) {}

std::string ProgressPrinter::line(const MotionProgress& progress) {
    char text[160];
    std::snprintf(text, sizeof text, "%6.1f s  azimuth %5.1f  target %-14s  shutter %s", progress.elapsed,
                  progress.reading.position.azimuth, progress.target.c_str(), shutterText(progress.shutter));
    return text;
}

void ProgressPrinter::sample(const MotionProgress& progress) {
    if (outputFormat != OutputFormat::Text) {
        Record("progress")
            .number("elapsed", progress.elapsed, 1)
            .number("azimuth", progress.reading.position.azimuth, 1)
            .number("elevation", progress.reading.position.elevation, 1)
            .text("target", progress.target)
            .text("shutter", shutterWord(progress.shutter))
            .flag("complete", progress.complete)
            .print(out, outputFormat);
        return;
    }
    printLine(line(progress), progress.elapsed);
}

void ProgressPrinter::printLine(const std::string& text, double elapsed) {
    if (liveLine) {
        // Pad over what is left of a longer previous line.
        std::string padded = text;
        // After a line of 62 characters, one of 60 gets two blanks. The width kept is the unpadded
        // one, as those blanks have already wiped the rest.
        if (text.size() < lastWidth) padded.append(lastWidth - text.size(), ' ');
        lastWidth = text.size();
        std::fprintf(out, "\r  %s", padded.c_str());
        std::fflush(out);
        lineOpen = true;
        return;
    }
    // A negative lastPrinted lets the first sample out at once. With samples at 0.0, 0.6 and 1.2
    // s, the second is only held in pending and the third is printed.
    if (lastPrinted < 0.0 || elapsed - lastPrinted >= 1.0) {
        std::fprintf(out, "  %s\n", text.c_str());
        std::fflush(out);
        lastPrinted = elapsed;
        pending.clear();
    } else {
        pending = text;
    }
}

void ProgressPrinter::finish() {
    if (liveLine) {
        if (lineOpen) std::fputc('\n', out);
    } else if (!pending.empty()) {
        // The last look, where the motion ended, is always shown.
        std::fprintf(out, "  %s\n", pending.c_str());
    }
    std::fflush(out);
    lineOpen = false;
    lastWidth = 0;
    // Without this, a next motion whose elapsed time starts low would have its first lines held
    // back.
    lastPrinted = -1.0;
    pending.clear();
}
