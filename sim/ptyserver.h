#pragma once

#include <string>

#include "sim/linkserver.h"

namespace zorvisim {

using PtyOptions = LinkOptions;

// Serves a DomeModel on a pseudo-terminal: a driver opens the slave path as if it were the
// unit's serial port (start() gives its path). The terminal is raw, so a CR reaches either
// side as a CR.
class PtyServer : public LinkServer {
public:
    explicit PtyServer(DomeModel& dome, PtyOptions ptyOptions = {});

    // The device goes away as when its USB adapter is pulled: the master side is closed, so
    // the driver's next read or write on the slave fails.
    void vanish() { stop(); }
};

}  // namespace zorvisim
