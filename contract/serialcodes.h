#pragma once

#include "contract/coderanges.h"

// The result codes of our serial service. They sit in the service's range (coderanges.h), clear
// of the small numbers the driver uses for its own results and of the host's 200s, so a code
// that the driver passes through unchanged still says where it came from. Shared by the port
// and its line I/O.
struct SerialCodes {
    enum Error : int {
        NoError = 0,
        OpenFailed = 1001,           // the path could not be opened (missing, no permission), or no connection
        NotATty = 1002,              // the path opened but is no terminal device
        UnsupportedBaudRate = 1003,  // no termios speed for the asked rate
        UnsupportedParity = 1004,    // a parity value this system cannot set
        ConfigureFailed = 1005,      // tcsetattr or the modem-line ioctl refused
        NotOpen = 1006,              // the operation needs an open port
        IoError = 1007,              // the system reported an error on the line
        Disconnected = 1008,         // the device went away (unplugged, pty master closed, connection dropped)
        WriteTimedOut = 1009,        // the device accepted nothing for the write time-out
        InvalidArgument = 1010,      // a null buffer or name
        PortBusy = 1011,             // another program holds the port
        InvalidAddress = 1012,       // a "tcp://" name that is not tcp://HOST:PORT
    };

    // A short text for one of the codes above, for messages.
    static const char* describe(int code);
};

static_assert(CodeRange::serialService(SerialCodes::OpenFailed) &&
                  CodeRange::serialService(SerialCodes::InvalidAddress),
              "the serial service's codes must stay inside its range");
