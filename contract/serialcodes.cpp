/*
 * Turns a serial service code into a fixed text that the caller must not free. Through
 * hostCodeMeaning, 1011 passes the controller check, falls in 1000 to 1099 and comes back as the
 * port-busy text.
 */
#include "contract/serialcodes.h"

const char* SerialCodes::describe(int code) {
    // The switch is on a plain int, so the compiler does not warn when a new enumerator lacks a
    // case; it would get the default text.
    switch (code) {
        case NoError: return "no error";
        case OpenFailed: return "the port could not be opened";
        case NotATty: return "the path is not a serial device";
        case UnsupportedBaudRate: return "unsupported baud rate";
        case UnsupportedParity: return "unsupported parity";
        case ConfigureFailed: return "the port could not be configured";
        case NotOpen: return "the port is not open";
        case IoError: return "input/output error on the port";
        case Disconnected: return "the device went away";
        case WriteTimedOut: return "the device accepted no data in time";
        case InvalidArgument: return "invalid argument";
        case PortBusy: return "port busy: in use by another program";
        case InvalidAddress: return "not a network address of the form tcp://HOST:PORT";
        default: return "unknown serial port error";
    }
}
