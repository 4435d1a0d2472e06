#pragma once

#include <gtest/gtest.h>

#include "src/zorvidome.h"
#include "tests/src/controller/fakeclock.h"
#include "tests/src/controller/zorvidomeprobe.h"
#include "tests/support/fakelogger.h"
#include "tests/support/fakeserial.h"

// The controller as the unit suites drive it: wired to a scripted port, a logger that keeps
// every line and a clock that moves only when the test moves it, and counted as connected
// without the handshake. Tests of an unlinked controller set `probe.connected()` back to false.
struct ConnectedController {
    ConnectedController() {
        dome.setSerial(&port);
        dome.setLogger(&log);
        probe.connected() = true;
    }
    ConnectedController(const ConnectedController&) = delete;
    ConnectedController& operator=(const ConnectedController&) = delete;

    FakeClock clock;
    FakeSerial port;
    FakeLogger log;
    CZorviDome dome{clock};
    CZorviDomeProbe probe{dome};
};

// The same as a GoogleTest fixture; parameterised suites mix ConnectedController in instead.
class ConnectedControllerTest : public ::testing::Test, protected ConnectedController {};
