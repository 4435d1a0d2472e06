#include "wiretext.h"

#include <charconv>
#include <cmath>

namespace zorvisim {

namespace {

std::string formatFixed(double value, int decimals) {
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    if (result.ec != std::errc()) {
        return "0";
    }
    return std::string(buffer, result.ptr);
}

// from_chars takes no plus sign; the unit does, but not a second sign after it.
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
    auto result = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    if (text.empty() || result.ec != std::errc() || result.ptr != text.data() + text.size() || !std::isfinite(value)) {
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
