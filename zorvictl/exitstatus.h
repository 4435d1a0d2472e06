#pragma once

// Exit statuses of zorvictl, as its --help and docs/zorvictl.md list them.
enum ExitStatus {
    ExitOk = 0,
    ExitFailed = 1,  // the driver answered a nonzero host code, or a motion ended off its target
    ExitUsage = 2,
    ExitTimedOut = 3,       // a motion did not complete in time (and was stopped)
    ExitStartup = 4,        // the simulator or the plug-in could not be started
    ExitMayBeMoving = 5,    // a motion went wrong and its STOP was not confirmed: the dome may still be moving
    ExitOutputFailed = 6,   // standard output, standard error or the event log file could not be written
    ExitInterrupted = 130,  // Ctrl-C (as shells report it), SIGTERM, SIGHUP, SIGPIPE
};
