#include "zorvictl/outputcheck.h"

#ifdef _WIN32
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstring>

#include "zorvictl/exitstatus.h"
#include "zorvictl/record.h"

void OutputCheck::eventLogFailed(const std::string& path, int reason) {
    if (logError.load() != 0) return;
    logPath = path;
    logError = reason != 0 ? reason : EIO;
}

bool OutputCheck::failed() const { return std::ferror(out) || std::ferror(err) || logError.load() != 0; }

int OutputCheck::finish(int status, OutputFormat format) {
    // A failed flush is the failure with its reason still in errno; one that failed earlier
    // left only the stream's error flag, and the data it could not write is gone.
    std::string outReason;
    if (std::fflush(out) != 0) outReason = std::strerror(errno);
    std::fflush(err);
    const bool outFailed = std::ferror(out) != 0;
    const bool errFailed = std::ferror(err) != 0;
    const int logFailure = logError.load();
    if (!outFailed && !errFailed && logFailure == 0) return status;
    // A signal's status stands: a reader that went away (SIGPIPE) fails standard output as a
    // matter of course, and says nothing new by it. So does the warning status.
    if (signals.requested() || status == ExitMayBeMoving) return status;

    std::string message;
    if (outFailed) message = "cannot write standard output" + (outReason.empty() ? "" : ": " + outReason);
    if (errFailed) message += std::string(message.empty() ? "" : "; ") + "cannot write standard error";
    if (logFailure != 0)
        message += std::string(message.empty() ? "" : "; ") + "cannot write the event log " + logPath + ": " +
                   std::strerror(logFailure);
    const std::string ends = "; the run was stopped";
    if (!errFailed) {
        std::fprintf(err, "zorvictl: %s%s\n", message.c_str(), ends.c_str());
        std::fflush(err);
    }
    if (!outFailed) {
        if (format != OutputFormat::Text)
            Record("error")
                .text("command", "output")
                .text("reason", "")
                .text("message", message + ends)
                .integer("exit", ExitOutputFailed)
                .print(out, format);
        else if (errFailed)
            std::fprintf(out, "zorvictl: %s%s\n", message.c_str(), ends.c_str());
        std::fflush(out);
    }
    return ExitOutputFailed;
}

namespace {

bool descriptorClosed(int fd) {
#ifdef _WIN32
    // The C runtime has no handle behind a descriptor the parent left closed.
    return _get_osfhandle(fd) == -1;
#else
    return fcntl(fd, F_GETFD) == -1 && errno == EBADF;
#endif
}

}  // namespace

int refuseClosedOutputs() {
    const bool outClosed = descriptorClosed(1);
    const bool errClosed = descriptorClosed(2);
    if (!outClosed && !errClosed) return ExitOk;
    if (!errClosed) std::fputs("zorvictl: standard output is closed; nothing was done\n", stderr);
    if (!outClosed) std::fputs("zorvictl: standard error is closed; nothing was done\n", stdout);
    return ExitOutputFailed;
}
