#pragma once

#include <string>

// Whether Qt can start its window platform here, found out in a child process. Qt gives up on a
// platform that cannot start (an unreachable DISPLAY, an unknown QT_QPA_PLATFORM) with a fatal
// error that aborts the whole process, by then perhaps linked to the dome; the child takes that
// fall instead and tells us what Qt said.
class QtPlatformProbe {
public:
    // How long a platform may take to come up before it counts as unable to (a display on a
    // network that swallows the connection would otherwise hang the run).
    static constexpr int patienceMs = 10000;

    // False with `reason` (Qt's first complaint, or what went wrong) when no QApplication can be
    // made. Call it with no QApplication in this process and, since it forks, before any thread
    // is started.
    static bool canStart(std::string& reason);
};
