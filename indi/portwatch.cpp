/*
 * Forwards to the real port and records in the shared PortWatch what the caller's result codes
 * would not show.
 */
#include "indi/portwatch.h"

int WatchedSerialPort::open(const char* portName, const unsigned long& baudRate, const Parity& parity,
                            const char* settings) {
    const int code = port_.open(portName, baudRate, parity, settings);
    watch_->openFailureReason = port_.lastErrorReason();
    // A failed open leaves the flag as it was.
    if (code == 0) watch_->wentAway = false;
    return note(code);
}

int WatchedSerialPort::read(void* buffer, const unsigned long& count, unsigned long& bytesRead,
                            const unsigned long& timeoutMs) {
    if (watch_->unitSilent()) {
        // Looks like an ordinary time-out to the caller: success with no bytes.
        bytesRead = 0;
        return 0;
    }
    const int code = port_.read(buffer, count, bytesRead, timeoutMs);
    // A partial reply counts too: 3 bytes of 8 asked for silences the rest of the round.
    if (code == 0 && bytesRead < count) ++watch_->timedOutReads;
    return note(code);
}

int WatchedSerialPort::note(int code) {
    if (code == PosixSerialPort::Disconnected) watch_->wentAway = true;
    return code;
}
