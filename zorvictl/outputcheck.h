#pragma once

#include <atomic>
#include <cstdio>
#include <string>

#include "hostcore/polltimer.h"
#include "zorvictl/outputformat.h"

// Whether everything zorvictl wrote reached its standard output, its standard error and its
// event log file. A run whose output fails is not a run anybody watches: it is stopped as for a
// Ctrl-C (a motion under way gets its STOP first) and ends with ExitOutputFailed, never with a
// silent 0. Asked as the run's stop request, so the motion runner sees a failed output between
// two polls just as it sees a signal; the signals' own request stays what the waits wake on.
class OutputCheck : public StopRequest {
public:
    OutputCheck(const StopRequest& signals, std::FILE* out, std::FILE* err) : signals(signals), out(out), err(err) {}

    bool requested() const override { return signals.requested() || failed(); }
    bool waitForRequest(double seconds) const override { return signals.waitForRequest(seconds); }

    // The event log file refused a line, for `reason` (an errno); from any thread the driver logs on.
    void eventLogFailed(const std::string& path, int reason);
    bool failed() const;

    // Flushes both streams and, when an output failed, says which on whatever still works (in kv
    // and json also as an error record, when standard output still works); answers the status
    // the run ends with: `status` as it is when everything was written, after a signal (whose
    // own status stands) or when the dome may still be moving, else ExitOutputFailed.
    int finish(int status, OutputFormat format);

private:
    const StopRequest& signals;
    std::FILE* out;
    std::FILE* err;
    std::atomic<int> logError{0};
    std::string logPath;  // written once, before logError is set
};

// A standard stream that is closed when zorvictl starts (`zorvictl status >&-`): its writes could
// only fail, and its number could be taken by the simulator's terminal or the port, so the run is
// refused before anything is opened. Says so on the other stream when that one is open; answers
// ExitOutputFailed then, ExitOk when both are open.
int refuseClosedOutputs();
