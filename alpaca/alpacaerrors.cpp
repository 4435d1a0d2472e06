/*
 * Turns failures into the number and words an Alpaca client receives. One compile-time table holds
 * the driver's own errors; the lookups, the message builder and the Markdown printer all read it,
 * so their wording cannot drift apart. Results built here or elsewhere can go through a last
 * filter that replaces numbers outside the permitted ranges and fills in missing words. No state
 * changes at run time, so the functions can be called from several threads.
 */
#include "alpaca/alpacaerrors.h"

#include <fmt/format.h>

namespace alpaca {

namespace {

constexpr std::array<DriverErrorRow, 15> driverErrors{{
    {DriverError::UnitSilent, "UnitSilent", "the drive unit did not answer"},
    {DriverError::UnitRefused, "UnitRefused", "the drive unit refused the command"},
    {DriverError::UnitNoise, "UnitNoise", "the drive unit answered with noise, not a reply"},
    {DriverError::PortBusy, "PortBusy", "port busy: the serial port is in use by another program"},
    {DriverError::PortMissing, "PortMissing", "the serial port cannot be opened"},
    {DriverError::PortGone, "PortGone", "the serial port went away"},
    {DriverError::StopUnconfirmed, "StopUnconfirmed", "the stop was not confirmed: the dome may still be moving"},
    {DriverError::SlewMissed, "SlewMissed", "the slew ended away from its target"},
    {DriverError::StateTooOld, "StateTooOld", "the dome's state is older than allowed"},
    {DriverError::StateUnknown, "StateUnknown", "the dome's state has not been read yet"},
    {DriverError::CalibrationRunning, "CalibrationRunning", "a calibration is running"},
    {DriverError::MotionTimedOut, "MotionTimedOut", "the motion did not end in the time allowed"},
    {DriverError::SettingRefused, "SettingRefused", "the setting was not stored"},
    {DriverError::PluginFailed, "PluginFailed", "the dome plug-in failed"},
    {DriverError::OutOfRange, "OutOfRange", "the driver reported an error number outside the Alpaca ranges"},
}};

// The comparison is strict, so a number listed twice fails the build just as a row out of order
// does.
constexpr bool inNumberOrder() {
    for (std::size_t i = 1; i < driverErrors.size(); ++i)
        if (static_cast<int>(driverErrors[i - 1].cause) >= static_cast<int>(driverErrors[i].cause)) return false;
    return true;
}
static_assert(inNumberOrder(), "the driver error table is kept in number order");
// Looking at the first and last rows is enough, because the order check above puts every other row
// between them.
static_assert(static_cast<int>(driverErrors.front().cause) >= AlpacaCodes::firstDriver &&
                  static_cast<int>(driverErrors.back().cause) <= AlpacaCodes::lastDriver,
              "driver errors stay inside the range the standard gives drivers");

// Success, 0x400 to 0x4FF and 0x500 to 0xFFF pass; 0x3FF, 0x1000 and negative numbers do not.
bool sendableNumber(int number) {
    return number == 0 || (number >= AlpacaCodes::firstReserved && number <= AlpacaCodes::lastReserved) ||
           (number >= AlpacaCodes::firstDriver && number <= AlpacaCodes::lastDriver);
}

// Words for a number that came without any.
std::string wordsFor(int number) {
    if (const char* name = AlpacaCodes::reservedName(number)) return name;
    for (const auto& row : driverErrors)
        if (static_cast<int>(row.cause) == number) return row.words;
    // Reached by numbers that are in range but have no name or row: 0x403 becomes "error 0x403".
    return fmt::format("error {:#x}", number);
}

}  // namespace

const char* AlpacaCodes::reservedName(int number) {
    switch (number) {
        case NotImplemented: return "NotImplemented";
        case InvalidValue: return "InvalidValue";
        case ValueNotSet: return "ValueNotSet";
        case NotConnected: return "NotConnected";
        case Parked: return "Parked";
        case Slaved: return "Slaved";
        case InvalidOperation: return "InvalidOperation";
        case ActionNotImplemented: return "ActionNotImplemented";
        case OperationCancelled: return "OperationCancelled";
        default: return nullptr;
    }
}

const std::array<DriverErrorRow, 15>& driverErrorTable() { return driverErrors; }

const DriverErrorRow& driverErrorRow(DriverError cause) {
    for (const auto& row : driverErrors)
        if (row.cause == cause) return row;
    // Relies on OutOfRange staying the last row, so that a cause without a row still yields a
    // valid reference.
    return driverErrors.back();
}

AlpacaResult driverError(DriverError cause, std::string_view detail) {
    const DriverErrorRow& row = driverErrorRow(cause);
    std::string message = row.words;
    if (!detail.empty()) {
        message += ": ";
        message += detail;
    }
    return {static_cast<int>(cause), std::move(message)};
}

AlpacaResult reservedError(AlpacaCodes::Reserved number, std::string message) {
    return {static_cast<int>(number), std::move(message)};
}

AlpacaResult sendable(AlpacaResult result) {
    if (!sendableNumber(result.number)) {
        // The unusable number survives only in the text: 4096 with the message "jammed" ends in ":
        // 4096, jammed".
        std::string detail = fmt::format("{}", result.number);
        if (!result.message.empty()) detail += ", " + result.message;
        return driverError(DriverError::OutOfRange, detail);
    }
    // Success goes out with an empty message, whatever words the result carried.
    if (result.number == 0) return {0, {}};
    if (result.message.empty()) result.message = wordsFor(result.number);
    return result;
}

std::string driverErrorTableMarkdown() {
    std::string text = "| Number | Decimal | Cause | ErrorMessage begins |\n|---|---|---|---|\n";
    for (const auto& row : driverErrors) {
        const int number = static_cast<int>(row.cause);
        // Three upper-case digits suffice, since the table stays at or below 0xFFF; 1280 prints as
        // 0x500.
        text += fmt::format("| 0x{:03X} | {} | {} | {} |\n", number, number, row.name, row.words);
    }
    return text;
}

}  // namespace alpaca
