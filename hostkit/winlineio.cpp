#include "hostkit/winlineio.h"

// Winsock's header before windows.h, which would bring in its first version.
#include <winsock2.h>

#include <windows.h>

#include "hostkit/winsystem.h"

namespace {

constexpr int timedOut = ReadAhead::timedOut;
// ERROR_NO_SUCH_DEVICE of winerror.h, which MinGW's headers lack.
constexpr DWORD noSuchDevice = 433;

// The answers Windows gives once a COM port's device is gone: a USB adapter pulled out fails
// the pending read and every call after it with one of these, depending on its driver (usbser,
// FTDI, Prolific, CH34x: access denied, bad command, general failure, device removed, ...).
// Under wine, a pseudo-terminal whose other side closed answers "not ready" (EIO).
bool isGoneComm(DWORD error) {
    switch (error) {
        case ERROR_ACCESS_DENIED:
        case ERROR_BAD_COMMAND:
        case ERROR_GEN_FAILURE:
        case ERROR_NOT_READY:
        case ERROR_DEV_NOT_EXIST:
        case ERROR_FILE_NOT_FOUND:
        case ERROR_OPERATION_ABORTED:
        case ERROR_DEVICE_NOT_CONNECTED:
        case ERROR_DEVICE_REMOVED:
        case ERROR_BROKEN_PIPE:
        case noSuchDevice: return true;
        default: return false;
    }
}

bool isGoneSocket(int error) {
    switch (error) {
        case WSAECONNRESET:
        case WSAECONNABORTED:
        case WSAENETRESET:
        case WSAENETDOWN:
        case WSAENETUNREACH:
        case WSAEHOSTUNREACH:
        case WSAENOTCONN:
        case WSAESHUTDOWN:
        case WSAETIMEDOUT: return true;
        default: return false;
    }
}

HANDLE handleOf(void* comm) { return static_cast<HANDLE>(comm); }
SOCKET socketOf(TcpEndpoint::Socket socket) { return static_cast<SOCKET>(socket); }

// Whether the socket has something to read (bytes, or the peer's close) within `timeoutMs`.
// 1, 0, or SOCKET_ERROR.
int readable(SOCKET socket, int timeoutMs) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(socket, &set);
    timeval wait{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    return ::select(0, &set, nullptr, nullptr, &wait);
}

}  // namespace

int WinLineIO::attachComm(void* handle) {
    close();
    // Reads return at once until the first read sets its wait; a write that the device takes
    // nothing of for the write time-out ends with what went out.
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.WriteTotalTimeoutConstant = writeTimeoutMs;
    if (!::SetCommTimeouts(handleOf(handle), &timeouts)) {
        failedWith(SerialCodes::ConfigureFailed, ::GetLastError());
        return SerialCodes::ConfigureFailed;
    }
    comm = handle;
    appliedWait = 0;
    return SerialCodes::NoError;
}

void WinLineIO::attachSocket(TcpEndpoint::Socket socket) {
    close();
    // Winsock has no non-blocking send flag: a send that the peer takes nothing of for the
    // write time-out ends instead of blocking.
    const DWORD sendTimeout = writeTimeoutMs;
    ::setsockopt(socketOf(socket), SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&sendTimeout),
                 sizeof sendTimeout);
    tcpSocket = socket;
}

void WinLineIO::close() {
    if (comm != nullptr) ::CloseHandle(handleOf(comm));
    if (tcpSocket != TcpEndpoint::noSocket) ::closesocket(socketOf(tcpSocket));
    comm = nullptr;
    tcpSocket = TcpEndpoint::noSocket;
    appliedWait = 0;
    gone = false;
    lastErrorText.clear();
    ahead.drop();
}

int WinLineIO::fill(int timeoutMs) {
    if (gone) return SerialCodes::Disconnected;
    return comm != nullptr ? fillComm(timeoutMs) : fillSocket(timeoutMs);
}

int WinLineIO::failedWith(int code, unsigned long error) {
    lastErrorText = error != 0 ? WinSystem::message(error) : std::string();
    if (code == SerialCodes::Disconnected) gone = true;
    return code;
}

int WinLineIO::failedWithSystemError(unsigned long error) {
    const bool vanished = comm != nullptr ? isGoneComm(error) : isGoneSocket(static_cast<int>(error));
    return failedWith(vanished ? SerialCodes::Disconnected : SerialCodes::IoError, error);
}

int WinLineIO::commQueues(unsigned long& input, unsigned long& output) {
    DWORD errors = 0;
    COMSTAT status{};
    // A device that went away cannot be asked: this is how Windows, and wine for a closed
    // pseudo-terminal, tell it to a read that found the line empty.
    if (!::ClearCommError(handleOf(comm), &errors, &status)) return failedWithSystemError(::GetLastError());
    if (errors != 0) trace.event("line errors 0x%lx (framing, parity, overrun) cleared", errors);
    input = status.cbInQue;
    output = status.cbOutQue;
    return SerialCodes::NoError;
}

int WinLineIO::setCommWait(int timeoutMs) {
    if (appliedWait == timeoutMs) return SerialCodes::NoError;
    COMMTIMEOUTS timeouts{};
    // With no interval time-out, a read of one byte returns with it or once the total has passed.
    timeouts.ReadTotalTimeoutConstant = static_cast<DWORD>(timeoutMs);
    timeouts.WriteTotalTimeoutConstant = writeTimeoutMs;
    if (!::SetCommTimeouts(handleOf(comm), &timeouts)) return failedWithSystemError(::GetLastError());
    appliedWait = timeoutMs;
    return SerialCodes::NoError;
}

// `count` bytes into the read-ahead at `offset`; `got` says how many came.
int WinLineIO::readComm(unsigned long count, std::size_t offset, unsigned long& got) {
    DWORD n = 0;
    const BOOL ok = ::ReadFile(handleOf(comm), ahead.space() + offset, count, &n, nullptr);
    got = n;
    return ok ? SerialCodes::NoError : failedWithSystemError(::GetLastError());
}

int WinLineIO::fillComm(int timeoutMs) {
    unsigned long queued = 0;
    unsigned long unsent = 0;
    if (const int rc = commQueues(queued, unsent); rc != SerialCodes::NoError) return rc;
    unsigned long got = 0;
    if (queued == 0) {
        if (timeoutMs == 0) return timedOut;
        if (const int rc = setCommWait(timeoutMs); rc != SerialCodes::NoError) return rc;
        if (const int rc = readComm(1, 0, got); rc != SerialCodes::NoError) return rc;
        // Whether the first byte came or the wait ran out, the driver's queue tells what else
        // came meanwhile, and whether the device is still there. Windows fails a read pending on
        // a device that goes away at once; under wine a read pending on a pseudo-terminal whose
        // other side closes waits out its time-out, and only this question tells.
        const int rc = commQueues(queued, unsent);
        if (rc != SerialCodes::NoError) return got != 0 ? took(got) : rc;
        if (got == 0 && queued == 0) return timedOut;
    }
    if (queued != 0) {
        const unsigned long room = static_cast<unsigned long>(ahead.capacity()) - got;
        unsigned long more = 0;
        // These bytes are there: the read returns at once with them, whatever its time-out.
        const int rc = readComm(queued < room ? queued : room, got, more);
        if (rc != SerialCodes::NoError && got == 0) return rc;
        got += more;
    }
    return got != 0 ? took(got) : timedOut;
}

int WinLineIO::fillSocket(int timeoutMs) {
    for (;;) {
        const int ready = readable(socketOf(tcpSocket), timeoutMs);
        if (ready == SOCKET_ERROR) return failedWithSystemError(static_cast<unsigned long>(::WSAGetLastError()));
        if (ready == 0) return timedOut;
        const int n =
            ::recv(socketOf(tcpSocket), reinterpret_cast<char*>(ahead.space()), static_cast<int>(ahead.capacity()), 0);
        if (n > 0) return took(static_cast<std::size_t>(n));
        if (n == 0) return failedWith(SerialCodes::Disconnected, 0);
        const int error = ::WSAGetLastError();
        if (error == WSAEINTR) continue;
        return failedWithSystemError(static_cast<unsigned long>(error));
    }
}

int WinLineIO::write(const void* buffer, unsigned long length, unsigned long& bytesWritten) {
    bytesWritten = 0;
    if (!isOpen()) return SerialCodes::NotOpen;
    if (buffer == nullptr && length != 0) return SerialCodes::InvalidArgument;
    trace.bytes('>', buffer, length);
    const auto* bytes = static_cast<const char*>(buffer);
    auto failed = [&](int code) {
        trace.event("write failed after %lu of %lu bytes: %s", bytesWritten, length, reasonFor(code));
        return code;
    };
    if (gone) return failed(failedWith(SerialCodes::Disconnected, 0));
    while (bytesWritten < length) {
        const unsigned long left = length - bytesWritten;
        if (comm != nullptr) {
            DWORD n = 0;
            if (!::WriteFile(handleOf(comm), bytes + bytesWritten, left, &n, nullptr))
                return failed(failedWithSystemError(::GetLastError()));
            // The write time-out passed with nothing taken.
            if (n == 0) return failed(failedWith(SerialCodes::WriteTimedOut, 0));
            bytesWritten += n;
            continue;
        }
        const int chunk = left > 0x10000UL ? 0x10000 : static_cast<int>(left);
        const int n = ::send(socketOf(tcpSocket), bytes + bytesWritten, chunk, 0);
        if (n > 0) {
            bytesWritten += static_cast<unsigned long>(n);
            continue;
        }
        const int error = ::WSAGetLastError();
        if (error == WSAEINTR) continue;
        // SO_SNDTIMEO ran out: the peer took nothing for the write time-out.
        if (error == WSAETIMEDOUT) return failed(failedWith(SerialCodes::WriteTimedOut, 0));
        return failed(failedWithSystemError(static_cast<unsigned long>(error)));
    }
    return SerialCodes::NoError;
}

int WinLineIO::purge() {
    if (!isOpen()) return SerialCodes::NotOpen;
    if (const int rc = dropReadAhead(); rc != SerialCodes::NoError) return rc;
    if (comm != nullptr) {
        unsigned long input = 0;
        unsigned long unsent = 0;
        if (const int rc = commQueues(input, unsent); rc != SerialCodes::NoError) return rc;
        // Output is dropped only when some waits, as on POSIX: under wine the transmit purge is
        // tcflush(TCOFLUSH), which on a pseudo-terminal also drops bytes already written that
        // the other side has not taken in yet.
        const DWORD queues = PURGE_RXCLEAR | (unsent != 0 ? PURGE_TXCLEAR : 0);
        if (!::PurgeComm(handleOf(comm), queues)) return failedWithSystemError(::GetLastError());
        return SerialCodes::NoError;
    }
    // A socket has no purge of its own: what has come is read and dropped.
    for (;;) {
        const int ready = readable(socketOf(tcpSocket), 0);
        if (ready == SOCKET_ERROR) return failedWithSystemError(static_cast<unsigned long>(::WSAGetLastError()));
        if (ready == 0) return SerialCodes::NoError;
        const int n =
            ::recv(socketOf(tcpSocket), reinterpret_cast<char*>(ahead.space()), static_cast<int>(ahead.capacity()), 0);
        if (n > 0) continue;
        if (n == 0) return failedWith(SerialCodes::Disconnected, 0);
        const int error = ::WSAGetLastError();
        if (error != WSAEINTR) return failedWithSystemError(static_cast<unsigned long>(error));
    }
}

int WinLineIO::flush() {
    if (!isOpen()) return SerialCodes::NotOpen;
    if (comm == nullptr) return SerialCodes::NoError;
    unsigned long input = 0;
    unsigned long unsent = 0;
    if (const int rc = commQueues(input, unsent); rc != SerialCodes::NoError) return rc;
    // FlushFileBuffers waits until the driver has sent what it holds (under wine: tcdrain). Our
    // writes are synchronous, so it mostly holds nothing, and asking first spares the request.
    if (unsent != 0 && !::FlushFileBuffers(handleOf(comm))) return failedWithSystemError(::GetLastError());
    return SerialCodes::NoError;
}

unsigned long WinLineIO::bytesWaiting() const {
    unsigned long waiting = static_cast<unsigned long>(ahead.size());
    if (comm != nullptr) {
        DWORD errors = 0;
        COMSTAT status{};
        if (::ClearCommError(handleOf(comm), &errors, &status)) waiting += status.cbInQue;
    } else if (tcpSocket != TcpEndpoint::noSocket) {
        u_long queued = 0;
        if (::ioctlsocket(socketOf(tcpSocket), FIONREAD, &queued) == 0) waiting += queued;
    }
    return waiting;
}

const char* WinLineIO::reasonFor(int code) const {
    if ((code == SerialCodes::IoError || code == SerialCodes::ConfigureFailed) && !lastErrorText.empty())
        return lastErrorText.c_str();
    return SerialCodes::describe(code);
}
