#pragma once

#include <windows.h>

#include "host/serxinterface.h"

// The line settings the Windows serial port applies: a DCB, kept apart from the port's header so
// that only what configures a COM port sees windows.h.
namespace WinLineSettings {

// `current` (what GetCommState answered) made a raw line: binary, 8 data bits, 1 stop bit,
// `parity` (checked when there is one), at `baudRate`, no software or hardware flow control, no
// byte dropped or replaced, errors not aborting reads; DTR raised or dropped when `settings`
// asks ("-DTR_CONTROL 1" / "0"), else left as it is (unless it was a handshake line). 0,
// UnsupportedBaudRate (the rates the POSIX port takes, 300 to 921600) or UnsupportedParity.
int make(const DCB& current, unsigned long baudRate, SerXInterface::Parity parity, const char* settings, DCB& wanted);

}  // namespace WinLineSettings
