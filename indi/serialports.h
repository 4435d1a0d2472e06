#pragma once

#include <string>
#include <vector>

// The serial devices of this machine a user may pick the unit's port from. Where udev gives a
// device a stable name (/dev/serial/by-id/usb-FTDI_...-if00-port0) that name is offered in place
// of the kernel's, which moves when adapters are plugged in another order; adapters without one
// (and platforms without udev) are offered by their kernel names (ttyUSB*, ttyACM*, macOS cu.*).
class SerialPorts {
public:
    // `deviceDir` is the device folder ("/dev"); another one is for tests.
    explicit SerialPorts(std::string deviceDir = "/dev") : dir(std::move(deviceDir)) {}

    // Stable names first, then the remaining kernel names, each group sorted.
    std::vector<std::string> find() const;

private:
    std::string dir;
};
