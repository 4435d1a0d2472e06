#include "sim/wiretext.h"

#include <fast_float/fast_float.h>
#include <fmt/format.h>

#include <cfloat>
#include <charconv>
#include <cmath>

namespace zorvisim {

namespace {

std::string formatFixed(double value, int decimals) {
    // fmt writes the point whatever the locale and rounds as printf does.
    char buffer[64];
    const auto result = fmt::format_to_n(buffer, sizeof buffer, "{:.{}f}", value, decimals);
    if (result.size > sizeof buffer) {
        return "0";
    }
    return std::string(buffer, result.out);
}

// A number too small for a double, written out in full, is refused rather than read as zero.
bool underflowed(std::string_view text, double value) {
    if (value == 0.0) {
        return text.find_first_of("123456789") != std::string_view::npos;
    }
    return std::fabs(value) < DBL_MIN;
}

// The number reader takes no plus sign; the unit does, but not a second sign after it.
bool dropPlus(std::string_view& text) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        return text.empty() || text.front() != '-';
    }
    return true;
}

}  // namespace

std::string formatTenths(double value) { return formatFixed(value, 1); }

std::string formatHundredths(double value) { return formatFixed(value, 2); }

std::string_view trimBlanks(std::string_view text) {
    const char* blanks = " \t\r\n";
    std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) {
        return {};
    }
    std::size_t last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

std::optional<double> parseNumber(std::string_view text) {
    text = trimBlanks(text);
    if (!dropPlus(text)) {
        return std::nullopt;
    }
    double value = 0.0;
    // Fixed notation only: an exponent, "inf" or "nan" is not a number the unit takes; a value
    // beyond the range of double comes back infinite and is refused too.
    auto result =
        fast_float::from_chars(text.data(), text.data() + text.size(), value, fast_float::chars_format::fixed);
    if (text.empty() || result.ec != std::errc() || result.ptr != text.data() + text.size() || !std::isfinite(value) ||
        underflowed(text, value)) {
        return std::nullopt;
    }
    return value;
}

std::optional<long> parseInteger(std::string_view text) {
    text = trimBlanks(text);
    if (!dropPlus(text)) {
        return std::nullopt;
    }
    long value = 0;
    auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || result.ec != std::errc() || result.ptr != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

double wrapAzimuth(double degrees) {
    double wrapped = std::fmod(degrees, 360.0);
    if (wrapped < 0.0) {
        wrapped += 360.0;
    }
    // fmod of a tiny negative number plus 360 can round to exactly 360.
    return wrapped >= 360.0 ? 0.0 : wrapped;
}

}  // namespace zorvisim
