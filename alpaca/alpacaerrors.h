#pragma once

#include <array>
#include <string>
#include <string_view>

namespace alpaca {

// What every device call answers: an Alpaca error number and the words a person can act on.
// ErrorNumber 0 is success (its message empty); the rest are the standard's reserved numbers
// (AlpacaCodes) or our driver's own (DriverError), never anything else.
struct AlpacaResult {
    int number = 0;
    std::string message;

    bool ok() const { return number == 0; }
};

// A value read from the device, or why it could not be read (then `value` means nothing).
template <typename T>
struct AlpacaValue {
    AlpacaResult result;
    T value{};
};

// The standard's reserved error numbers this server answers with.
struct AlpacaCodes {
    enum Reserved : int {
        Success = 0,
        NotImplemented = 0x400,        // a member this dome does not have
        InvalidValue = 0x401,          // a value that parsed but is out of range
        ValueNotSet = 0x402,           // a value that has not been read or set yet
        NotConnected = 0x407,          // a device call while the device is not connected
        Parked = 0x408,                // a motion the device refuses while parked
        Slaved = 0x409,                // a motion the device refuses while slaved
        InvalidOperation = 0x40B,      // valid, but not now
        ActionNotImplemented = 0x40C,  // an Action name not in SupportedActions
        OperationCancelled = 0x40E,    // an asynchronous operation stopped by AbortSlew or Disconnect
    };
    static constexpr int firstReserved = 0x400;
    static constexpr int lastReserved = 0x4FF;
    static constexpr int firstDriver = 0x500;
    static constexpr int lastDriver = 0xFFF;

    // The standard's name for a reserved number ("NotConnected"); null for any other.
    static const char* reservedName(int number);
};

// The dome driver's own failures, each with a fixed number clients and scripts can rely on.
enum class DriverError : int {
    UnitSilent = 0x500,          // the drive unit did not answer within its reply time-out
    UnitRefused = 0x501,         // the drive unit answered, but refused the command
    UnitNoise = 0x502,           // the drive unit answered with something that is no reply
    PortBusy = 0x503,            // another program holds the serial port
    PortMissing = 0x504,         // the serial port cannot be opened (no such device, no permission)
    PortGone = 0x505,            // the serial port went away while in use
    StopUnconfirmed = 0x506,     // a stop was sent but not confirmed: the dome may still be moving
    SlewMissed = 0x507,          // a slew ended away from its target
    StateTooOld = 0x508,         // the last state read is older than allowed
    StateUnknown = 0x509,        // no state has been read from the unit yet
    CalibrationRunning = 0x50A,  // an encoder calibration holds the dome
    MotionTimedOut = 0x50B,      // a motion did not end in the time allowed
    SettingRefused = 0x50C,      // the settings store refused a value
    PluginFailed = 0x50D,        // the plug-in could not be loaded or reported a failure of its own
    OutOfRange = 0xFFF,          // the device reported a number outside the Alpaca ranges
};

// One row of the driver error table, as the clients' guide and the man page print it.
struct DriverErrorRow {
    DriverError cause;
    const char* name;   // "UnitSilent"
    const char* words;  // "the drive unit did not answer"
};

// Every driver error, in number order.
const std::array<DriverErrorRow, 15>& driverErrorTable();

// The row of `cause`.
const DriverErrorRow& driverErrorRow(DriverError cause);

// A failure of the driver's own: its number and its words, with `detail` after a colon when
// there is one ("the drive unit did not answer: no reply to \"ANGLE\" within 5 s").
AlpacaResult driverError(DriverError cause, std::string_view detail = {});

// A reserved failure with the given words.
AlpacaResult reservedError(AlpacaCodes::Reserved number, std::string message);

// What a device answered, made fit to send: a number outside 0, the reserved range and the
// driver range becomes OutOfRange (its message keeping the number), and a failure without words
// gets the words of its number, so ErrorMessage is never empty beside a non-zero ErrorNumber.
AlpacaResult sendable(AlpacaResult result);

// The driver error table as Markdown rows, "| 0x500 | 1280 | UnitSilent | the drive unit did not
// answer |" a line, headed: the form the documentation shows it in, and checks it against.
std::string driverErrorTableMarkdown();

}  // namespace alpaca
