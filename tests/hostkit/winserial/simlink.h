#pragma once

// The simulated drive unit as this suite reaches it from inside wine. scripts/ports.sh serves
// the native zorvi-sim twice, on a pseudo-terminal linked to a COM port of the wine prefix and on
// a TCP port, and tells each through three variables under one prefix:
//   PREFIX          the port name to open ("COM5", "tcp://127.0.0.1:40123")
//   PREFIX_CONTROL  the Windows path of the FIFO the simulator reads its control lines from
//   PREFIX_LOG      the Windows path of the file it answers them in, a line each
// Without them (the suite run on its own) the tests that need the unit skip.

#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "hostkit/winserialport.h"
#include "tests/hostkit/portchecks.h"

class SimLink {
public:
    static std::optional<SimLink> fromEnvironment(const std::string& prefix) {
        const char* port = std::getenv(prefix.c_str());
        const char* control = std::getenv((prefix + "_CONTROL").c_str());
        const char* log = std::getenv((prefix + "_LOG").c_str());
        if (port == nullptr || control == nullptr || log == nullptr) return std::nullopt;
        return SimLink(port, control, log);
    }

    const std::string& port() const { return portName; }

    // Hands the simulator one control line ("silent 1", "vanish") and waits until it has
    // answered it, so the next exchange meets the unit as the line left it.
    bool control(const std::string& line) const {
        const std::size_t before = answers();
        HANDLE fifo = ::CreateFileA(controlPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
        if (fifo == INVALID_HANDLE_VALUE) return false;
        const std::string text = line + "\n";
        DWORD written = 0;
        const BOOL ok = ::WriteFile(fifo, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        ::CloseHandle(fifo);
        if (!ok || written != text.size()) return false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (answers() <= before) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    // Opens `port` on the unit, retrying for a while: after a "reappear" the unit serves a new
    // pseudo-terminal, and ports.sh links the COM port to it a moment later.
    int open(WinSerialPort& port, const std::string& name) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        for (;;) {
            const int rc = port.open(name.c_str(), 115200, SerXInterface::ParityNone, "-DTR_CONTROL 1");
            if (rc != WinSerialPort::OpenFailed || std::chrono::steady_clock::now() > deadline) return rc;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    int open(WinSerialPort& port) const { return open(port, portName); }

private:
    SimLink(std::string port, std::string control, std::string log)
        : portName(std::move(port)), controlPath(std::move(control)), logPath(std::move(log)) {}

    // The lines the simulator has written to its log so far.
    std::size_t answers() const {
        HANDLE file =
            ::CreateFileA(logPath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          nullptr, OPEN_EXISTING, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE) return 0;
        std::size_t lines = 0;
        char chunk[4096];
        DWORD n = 0;
        while (::ReadFile(file, chunk, sizeof chunk, &n, nullptr) && n != 0) {
            for (DWORD i = 0; i < n; ++i)
                if (chunk[i] == '\n') ++lines;
        }
        ::CloseHandle(file);
        return lines;
    }

    std::string portName;
    std::string controlPath;
    std::string logPath;
};

// One command as the driver sends it: purge, write, flush, then the reply read byte by byte.
inline std::string exchange(WinSerialPort& port, const std::string& command, unsigned long timeoutMs = 2000) {
    port.purge();
    unsigned long written = 0;
    const auto length = static_cast<unsigned long>(command.size());
    if (port.write(command.data(), length, written) != 0 || written != length) return "(not sent)";
    port.flush();
    return readLine(port, timeoutMs);
}
