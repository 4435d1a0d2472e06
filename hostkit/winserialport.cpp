#include "hostkit/winserialport.h"

#include <cctype>

#include <windows.h>

#include "hostkit/tcpendpoint.h"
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

WinSerialPort::WinSerialPort() { wireTrace.followEnvironment(); }

WinSerialPort::~WinSerialPort() { close(); }

std::string WinSerialPort::devicePath(const std::string& portName) {
    return isComName(portName) ? deviceNamespace + portName : portName;
}

int WinSerialPort::open(const char* portName, const unsigned long& baudRate, const Parity& parity,
                        const char* settings) {
    close();
    failureReason.clear();
    if (portName == nullptr) {
        failureReason = "no port name";
        return InvalidArgument;
    }
    const int result =
        TcpEndpoint::names(portName) ? openTcp(portName) : openComm(portName, baudRate, parity, settings);
    if (result != NoError) return result;
    name = portName;
    return NoError;
}

int WinSerialPort::openFailed(const char* portName, int code, const std::string& reason) {
    failureReason = reason;
    wireTrace.event("open %s failed: %s", portName, reason.c_str());
    return code;
}

int WinSerialPort::openComm(const char* portName, unsigned long baudRate, Parity parity, const char* settings) {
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
    TcpEndpoint::Address address;
    if (!TcpEndpoint::parse(portName, address)) return openFailed(portName, InvalidAddress, TcpEndpoint::addressForm);
    std::string reason;
    const TcpEndpoint::Socket socket = TcpEndpoint::connect(address, TcpEndpoint::connectTimeoutMs, reason);
    if (socket == TcpEndpoint::noSocket) return openFailed(portName, OpenFailed, reason);
    line.attachSocket(socket);
    wireTrace.event("open %s", portName);
    return NoError;
}

int WinSerialPort::close() {
    if (line.isOpen()) {
        line.close();
        wireTrace.event("close %s", name.c_str());
    }
    name.clear();
    return NoError;
}

int WinSerialPort::failed(const char* operation, int code) {
    failureReason = line.reasonFor(code);
    if (code != NotOpen) wireTrace.event("%s failed: %s", operation, failureReason.c_str());
    return code;
}

int WinSerialPort::purge() {
    const int rc = line.purge();
    return rc == NoError ? rc : failed("purge", rc);
}

int WinSerialPort::flush() {
    const int rc = line.flush();
    return rc == NoError ? rc : failed("flush", rc);
}

int WinSerialPort::read(void* buffer, const unsigned long& count, unsigned long& bytesRead,
                        const unsigned long& timeoutMs) {
    const int rc = line.read(buffer, count, bytesRead, timeoutMs);
    if (rc == NoError) return rc;
    // The line I/O has traced the failure already.
    failureReason = line.reasonFor(rc);
    return rc;
}

int WinSerialPort::write(const void* buffer, const unsigned long& length, unsigned long& bytesWritten) {
    const int rc = line.write(buffer, length, bytesWritten);
    if (rc == NoError) return rc;
    failureReason = line.reasonFor(rc);
    return rc;
}
