/*
 * Lists the serial ports to offer, with the lasting names under serial/by-id ahead of the kernel's
 * own. The first pass records which device each link leads to, and the second uses that record to
 * leave out devices already listed.
 */
#include "indi/serialports.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>

namespace fs = std::filesystem;

namespace {

bool kernelSerialName(const std::string& name) {
    // rfind() from position 0 can match only at the start, so this tests for a prefix.
    for (const char* prefix : {"ttyUSB", "ttyACM", "cu.usb", "cu.KeySerial"})
        if (name.rfind(prefix, 0) == 0) return true;
    return false;
}

std::vector<std::string> sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

std::vector<std::string> SerialPorts::find() const {
    std::error_code error;
    std::vector<std::string> stable;
    std::set<fs::path> covered;  // the kernel devices a stable name stands for
    // With the error code, a missing directory gives an empty loop, not an exception.
    for (const fs::directory_entry& entry : fs::directory_iterator(fs::path(dir) / "serial" / "by-id", error)) {
        const fs::path target = fs::canonical(entry.path(), error);
        if (error) continue;  // a link to a device that has gone
        stable.push_back(entry.path().string());
        covered.insert(target);
    }
    std::vector<std::string> kernel;
    error.clear();
    for (const fs::directory_entry& entry : fs::directory_iterator(dir, error)) {
        if (!kernelSerialName(entry.path().filename().string())) continue;
        const fs::path device = fs::canonical(entry.path(), error);
        // If a by-id link leads to ttyUSB0, ttyUSB0 is skipped here.
        if (error || covered.count(device) != 0) continue;
        kernel.push_back(entry.path().string());
    }
    std::vector<std::string> all = sorted(std::move(stable));
    // Each group is sorted separately, so by-id names stay in front.
    for (std::string& name : sorted(std::move(kernel))) all.push_back(std::move(name));
    return all;
}
