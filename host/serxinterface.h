#pragma once

// The host's serial port service. The driver borrows it from the host; every
// byte between the driver and the drive unit goes through these operations.
// Each operation returns 0 on success or a nonzero service error code.
class SerXInterface {
public:
    // A fixed underlying type, so a value a host sends outside the list is still a defined value
    // that open() can refuse.
    enum Parity : int {
        ParityNone = 0,
        ParityOdd = 1,
        ParityEven = 2,
        ParityMark = 3,
        ParitySpace = 4
    };

    virtual ~SerXInterface() {}

    // Opens the named port. `settings` carries extra options such as "-DTR_CONTROL 1".
    virtual int open(const char* portName, const unsigned long& baudRate, const Parity& parity,
                     const char* settings) = 0;
    virtual int close() = 0;
    // Discards unread input and unsent output.
    virtual int purge() = 0;
    // Pushes out pending output.
    virtual int flush() = 0;
    // Reads up to `count` bytes; `bytesRead` tells how many arrived within `timeoutMs`.
    virtual int read(void* buffer, const unsigned long& count, unsigned long& bytesRead,
                     const unsigned long& timeoutMs) = 0;
    virtual int write(const void* buffer, const unsigned long& length, unsigned long& bytesWritten) = 0;
};
