#pragma once

#include <signal.h>

#include "hostcore/polltimer.h"

// Ctrl-C (SIGINT) and SIGTERM as zorvictl's stop request. The handler only raises a flag:
// stopping the dome means talking to the driver, which must not happen inside a signal handler. A
// signal handler can reach no object, so the flag itself lives in the process; this class only
// installs and reads it. A second signal ends the program at once. A broken pipe (SIGPIPE) asks
// for the same orderly stop, however often it comes.
class SignalStop : public StopRequest {
public:
    SignalStop();            // installs the handlers
    ~SignalStop() override;  // puts back the handlers that were there before
    SignalStop(const SignalStop&) = delete;
    SignalStop& operator=(const SignalStop&) = delete;
    bool requested() const override;

private:
    struct sigaction previousInt {};
    struct sigaction previousTerm {};
    struct sigaction previousPipe {};
};
