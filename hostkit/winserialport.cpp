#include "hostkit/winserialport.h"

#include <cctype>

#include <windows.h>

#include "hostkit/winlinesettings.h"

namespace {

constexpr const char* deviceNamespace = "\\\\.\\";

// "COM" and a number, in any case: a name for the device namespace.
bool isComName(const std::string& name) {
    if (name.size() < 4) return false;
    for (std::size_t i = 0; i < 3; ++i) {
        if (std::toupper(static_cast<unsigned char>(name[i])) != "COM"[i]) return false;
    }
    for (std::size_t i = 3; i < name.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(name[i]))) return false;
    }
    return true;
}

}  // namespace

WinSerialPort::~WinSerialPort() { close(); }

std::string WinSerialPort::devicePath(const std::string& portName) {
    return isComName(portName) ? deviceNamespace + portName : portName;
}

int WinSerialPort::openDevice(const char* portName, unsigned long baudRate, Parity parity, const char* settings) {
    DCB wanted{};
    if (const int refused = WinLineSettings::make(wanted, baudRate, parity, settings, wanted); refused != NoError)
        return openFailed(portName, refused, describe(refused));

    // No sharing: Windows answers a second opener of a COM port "access denied", a held file
    // "sharing violation"; both mean another program has it. (Wine ignores the sharing mode
    // of a COM port and lets a second opener in: there it is not exclusive.)
    HANDLE handle = ::CreateFileA(devicePath(portName).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                  0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION)
            return openFailed(portName, PortBusy, busyReason);
        return openFailed(portName, OpenFailed, WinSystem::message(error));
    }
    auto fail = [&](int code, const std::string& reason) {
        ::CloseHandle(handle);
        return openFailed(portName, code, reason);
    };
    // A disk file or a character device that has no line settings (NUL, the console).
    DCB current{};
    current.DCBlength = sizeof current;
    if (::GetFileType(handle) != FILE_TYPE_CHAR || !::GetCommState(handle, &current))
        return fail(NotATty, "not a serial device");
    if (WinLineSettings::make(current, baudRate, parity, settings, wanted) != NoError ||
        !::SetCommState(handle, &wanted))
        return fail(ConfigureFailed, WinSystem::message(::GetLastError()));
    if (line.attachComm(handle) != NoError) return fail(ConfigureFailed, line.reasonFor(ConfigureFailed));

    wireTrace.event("open %s at %lu baud", portName, baudRate);
    return NoError;
}

int WinSerialPort::openTcp(const char* portName) {
    if (winsock.error() != 0)
        return openFailed(portName, OpenFailed, WinSystem::message(static_cast<unsigned long>(winsock.error())));
    return SerialPortBase::openTcp(portName);
}
