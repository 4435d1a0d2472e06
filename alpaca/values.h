#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace alpaca {

// The readings of the values a client sends, whatever the process's C locale: a number with a dot
// as its decimal separator, a boolean as True or False in any letter case, a transaction number
// as plain decimal digits. Each answers nothing for a value that is not of its type; the server
// then answers HTTP 400.

// A decimal or exponent number, the whole text ("90", "123.4", "-0.1", "1e2"); also NaN and
// infinities, which are numbers to be refused as out of range rather than unreadable text.
std::optional<double> parseNumber(std::string_view text);

// "True" or "False", in any letter case.
std::optional<bool> parseBoolean(std::string_view text);

// An unsigned 32-bit number in decimal digits only: no sign, no blank, 0 to 4294967295.
std::optional<std::uint32_t> parseTransactionNumber(std::string_view text);

// The azimuths this dome takes: finite, 0 up to but not including 360.
bool validAzimuth(double degrees);

// ASCII letters compared without their case.
bool equalsIgnoringCase(std::string_view a, std::string_view b);

}  // namespace alpaca
