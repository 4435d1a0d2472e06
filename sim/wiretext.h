#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zorvisim {

// Numbers as the drive unit writes and reads them. A host process may switch the C locale to
// one with a decimal comma, and the simulator often runs inside such a process, so nothing
// here goes through printf or strtod.

// Fixed-point with one decimal: 90 gives "90.0", 359.96 gives "360.0".
std::string formatTenths(double value);
// Fixed-point with two decimals, for the firmware version.
std::string formatHundredths(double value);

// The whole text must be one finite decimal number (surrounding blanks allowed).
std::optional<double> parseNumber(std::string_view text);
// The whole text must be one integer (surrounding blanks allowed).
std::optional<long> parseInteger(std::string_view text);

// Without spaces, tabs, CR or LF at either end.
std::string_view trimBlanks(std::string_view text);

// Into [0, 360).
double wrapAzimuth(double degrees);

}  // namespace zorvisim
