#include "alpaca/values.h"

#include <charconv>
#include <cmath>
#include <limits>

#include <fast_float/fast_float.h>

namespace alpaca {

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::optional<double> parseNumber(std::string_view text) {
    if (text.empty()) return std::nullopt;
    // fast_float takes no leading '+' and no blank; a .NET client writes neither, and a value
    // that carries one is better refused than guessed at.
    double value = 0.0;
    const char* end = text.data() + text.size();
    const auto parsed = fast_float::from_chars(text.data(), end, value);
    if (parsed.ptr != end) return std::nullopt;
    if (parsed.ec == std::errc::result_out_of_range) {
        // Too large for a double is still a number: far out of range.
        return text.front() == '-' ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    }
    if (parsed.ec != std::errc()) return std::nullopt;
    return value;
}

std::optional<bool> parseBoolean(std::string_view text) {
    if (equalsIgnoringCase(text, "true")) return true;
    if (equalsIgnoringCase(text, "false")) return false;
    return std::nullopt;
}

std::optional<std::uint32_t> parseTransactionNumber(std::string_view text) {
    // from_chars takes neither a sign nor a blank for an unsigned type, and refuses what does not fit.
    std::uint32_t value = 0;
    const char* end = text.data() + text.size();
    const auto parsed = std::from_chars(text.data(), end, value);
    if (text.empty() || parsed.ec != std::errc() || parsed.ptr != end) return std::nullopt;
    return value;
}

bool validAzimuth(double degrees) { return std::isfinite(degrees) && degrees >= 0.0 && degrees < 360.0; }

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

}  // namespace alpaca
