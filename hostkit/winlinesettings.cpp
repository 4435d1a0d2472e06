#include "hostkit/winlinesettings.h"

#include "contract/serialcodes.h"
#include "hostkit/serialoptions.h"

namespace {

// The rates a USB serial adapter is commonly asked for, as the POSIX port has them: anything
// else is refused rather than run at whatever the driver makes of it.
constexpr unsigned long baudRates[] = {300,   600,   1200,   2400,   4800,   9600,  19200,
                                       38400, 57600, 115200, 230400, 460800, 921600};

bool commonRate(unsigned long rate) {
    for (unsigned long common : baudRates)
        if (common == rate) return true;
    return false;
}

bool parityByte(SerXInterface::Parity parity, BYTE& value) {
    switch (parity) {
        case SerXInterface::ParityNone: value = NOPARITY; return true;
        case SerXInterface::ParityOdd: value = ODDPARITY; return true;
        case SerXInterface::ParityEven: value = EVENPARITY; return true;
        case SerXInterface::ParityMark: value = MARKPARITY; return true;
        case SerXInterface::ParitySpace: value = SPACEPARITY; return true;
        default: return false;
    }
}

}  // namespace

namespace WinLineSettings {

int make(const DCB& current, unsigned long baudRate, SerXInterface::Parity parity, const char* settings, DCB& wanted) {
    if (!commonRate(baudRate)) return SerialCodes::UnsupportedBaudRate;
    BYTE parityValue = NOPARITY;
    if (!parityByte(parity, parityValue)) return SerialCodes::UnsupportedParity;

    DCB dcb = current;
    dcb.DCBlength = sizeof dcb;
    dcb.BaudRate = baudRate;
    dcb.ByteSize = 8;
    dcb.StopBits = ONESTOPBIT;
    dcb.Parity = parityValue;
    dcb.fParity = parityValue != NOPARITY;
    dcb.fBinary = TRUE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fAbortOnError = FALSE;
    // The lines stay what they were, but no longer drive a handshake.
    if (dcb.fRtsControl == RTS_CONTROL_HANDSHAKE || dcb.fRtsControl == RTS_CONTROL_TOGGLE)
        dcb.fRtsControl = RTS_CONTROL_ENABLE;
    if (dcb.fDtrControl == DTR_CONTROL_HANDSHAKE) dcb.fDtrControl = DTR_CONTROL_ENABLE;
    // DTR is set with the rest: SetCommState raises or drops it. EscapeCommFunction would be a
    // second call that a device without modem lines (under wine, a pseudo-terminal) refuses.
    const int dtr = SerialOptions::dtrRequest(settings);
    if (dtr >= 0) dcb.fDtrControl = dtr == 1 ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE;
    wanted = dcb;
    return SerialCodes::NoError;
}

}  // namespace WinLineSettings
