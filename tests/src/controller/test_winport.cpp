// The controller linking through the Windows serial service to the native simulated unit, under
// wine, over a COM port and over TCP. scripts/ports.sh mingw serves the unit; without it the cases
// skip.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "hostkit/winserialport.h"
#include "src/zorvidome.h"
#include "tests/hostkit/winserial/simlink.h"

namespace {

class ControllerOverWindowsPort : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        sim = SimLink::fromEnvironment(GetParam());
        if (!sim) GTEST_SKIP() << GetParam() << " is not set: scripts/ports.sh mingw serves the unit";
        // A test before may have left the unit gone or a fault set.
        ASSERT_TRUE(sim->control("reappear"));
        ASSERT_TRUE(sim->control("clear"));
    }

    std::optional<SimLink> sim;
    WinSerialPort port;
};

TEST_P(ControllerOverWindowsPort, LinksAndReadsTheUnit) {
    CZorviDome dome;
    dome.setSerial(&port);
    ASSERT_EQ(dome.Connect(sim->port().c_str()), 0) << port.lastErrorReason();
    char version[16] = {};
    EXPECT_EQ(dome.getFirmwareVersion(version, sizeof version), 0);
    EXPECT_STREQ(version, "2.31");
    double azimuth = -1.0;
    EXPECT_EQ(dome.getDomeAz(azimuth), 0);
    EXPECT_DOUBLE_EQ(azimuth, 0.0);
    dome.Disconnect();
}

INSTANTIATE_TEST_SUITE_P(Transports, ControllerOverWindowsPort, ::testing::Values("ZORVI_SIM_COM", "ZORVI_SIM_TCP"),
                         [](const ::testing::TestParamInfo<const char*>& param) {
                             return std::string(param.param) == "ZORVI_SIM_COM" ? "Com" : "Tcp";
                         });

}  // namespace
