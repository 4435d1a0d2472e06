// The port list the driver offers, over a device folder made here.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "indi/serialports.h"
#include "tests/support/scratchfolder.h"

namespace {

namespace fs = std::filesystem;

class SerialPortsTest : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directories(dir / "serial" / "by-id"); }

    void device(const std::string& name) { std::ofstream(dir / name).put('\n'); }
    void stableName(const std::string& name, const std::string& device) {
        fs::create_symlink("../../" + device, dir / "serial" / "by-id" / name);
    }

    ScratchFolder scratch{"zorvi-dev"};
    fs::path dir = scratch.path();
};

TEST_F(SerialPortsTest, OffersStableNamesFirstAndKernelNamesOnlyForDevicesWithout) {
    for (const char* name : {"ttyUSB1", "ttyUSB0", "ttyACM0", "ttyS0", "tty1", "null"}) device(name);
    stableName("usb-FTDI_FT232R_A1-if00-port0", "ttyUSB1");
    // A link left behind by an adapter that has gone is no device.
    stableName("usb-Prolific_gone-if00-port0", "ttyUSB7");
    const std::vector<std::string> expected = {
        (dir / "serial/by-id/usb-FTDI_FT232R_A1-if00-port0").string(),
        (dir / "ttyACM0").string(),
        (dir / "ttyUSB0").string(),
    };
    EXPECT_EQ(SerialPorts(dir.string()).find(), expected);
}

TEST_F(SerialPortsTest, AFolderWithoutSerialDevicesOffersNone) {
    fs::remove_all(dir / "serial");
    device("tty0");
    EXPECT_TRUE(SerialPorts(dir.string()).find().empty());
    EXPECT_TRUE(SerialPorts((dir / "missing").string()).find().empty());
}

}  // namespace
