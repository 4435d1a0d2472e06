#pragma once

// The options a host's open call may add to the rate and parity ("-DTR_CONTROL 1"), read the
// same way by the port of every operating system.
namespace SerialOptions {

// -1 when `settings` (maybe null) says nothing about DTR, else the level asked for: 1 to raise
// it, 0 to drop it. Words are separated by blanks; of several requests the last one counts, and
// a value other than 0 or 1 is no request.
int dtrRequest(const char* settings);

}  // namespace SerialOptions
