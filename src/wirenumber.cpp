#include "src/wirenumber.h"

#include <fast_float/fast_float.h>
#include <fmt/format.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

namespace wire {
namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Far beyond any exponent a double can take; keeps the magnitude estimate below from overflowing.
constexpr long exponentCap = 100000;

std::size_t appendText(char* out, std::size_t size, std::size_t len, const char* text, std::size_t n) {
    if (size == 0) return 0;
    std::size_t room = size - 1 - len;
    std::size_t take = n < room ? n : room;
    std::memcpy(out + len, text, take);
    out[len + take] = '\0';
    return len + take;
}

}  // namespace

const char* skipSpace(const char* text) {
    while (isSpace(*text)) ++text;
    return text;
}

namespace {

// An optional sign, as both number forms of a reply may start with.
const char* skipSign(const char* p, bool& negative) {
    negative = *p == '-';
    return *p == '+' || *p == '-' ? p + 1 : p;
}

}  // namespace

const char* scanDecimal(const char* text, double& value) {
    if (text == nullptr) return nullptr;
    bool negative = false;
    const char* p = skipSign(skipSpace(text), negative);
    const char* mantissa = p;
    bool sawDigit = false;
    // Decimal magnitude of the first significant digit, so that an out-of-range result can be
    // told apart as overflow or underflow.
    long integerDigits = 0;
    long leadingFractionZeros = 0;
    bool significant = false;
    for (; isDigit(*p); ++p) {
        sawDigit = true;
        if (significant || *p != '0') {
            significant = true;
            if (integerDigits < exponentCap) ++integerDigits;
        }
    }
    if (*p == '.') {
        for (++p; isDigit(*p); ++p) {
            sawDigit = true;
            if (!significant) {
                if (*p == '0') {
                    if (leadingFractionZeros < exponentCap) ++leadingFractionZeros;
                } else {
                    significant = true;
                }
            }
        }
    }
    if (!sawDigit) return nullptr;
    long exponent = 0;
    if (*p == 'e' || *p == 'E') {
        const char* q = p + 1;
        bool negativeExponent = false;
        if (*q == '+' || *q == '-') {
            negativeExponent = *q == '-';
            ++q;
        }
        if (isDigit(*q)) {
            for (; isDigit(*q); ++q)
                if (exponent < exponentCap) exponent = exponent * 10 + (*q - '0');
            if (negativeExponent) exponent = -exponent;
            p = q;
        }
    }
    // Only digits, a point and an exponent reach the reader, so it never sees what it would also
    // take on its own ("inf", "nan"). It rounds correctly, as strtod does, but answers an
    // out-of-range value with infinity or zero instead of an error.
    double magnitude = 0.0;
    auto result = fast_float::from_chars(mantissa, p, magnitude, fast_float::chars_format::general);
    long scale = integerDigits > 0 ? integerDigits + exponent : exponent - leadingFractionZeros;
    if (result.ec != std::errc() || std::isinf(magnitude))
        magnitude = scale > 0 ? std::numeric_limits<double>::max() : 0.0;
    value = negative ? -magnitude : magnitude;
    return p;
}

const char* scanInteger(const char* text, int& value) {
    if (text == nullptr) return nullptr;
    bool negative = false;
    const char* p = skipSign(skipSpace(text), negative);
    if (!isDigit(*p)) return nullptr;
    // One past INT_MAX is still needed for INT_MIN; anything larger is clamped as it is read.
    const long long limit = static_cast<long long>(INT_MAX) + 1;
    long long magnitude = 0;
    for (; isDigit(*p); ++p) {
        magnitude = magnitude * 10 + (*p - '0');
        if (magnitude > limit) magnitude = limit;
    }
    if (negative)
        value = static_cast<int>(-magnitude);
    else
        value = magnitude > INT_MAX ? INT_MAX : static_cast<int>(magnitude);
    return p;
}

double readDecimal(const char* text) {
    double value = 0.0;
    return scanDecimal(text, value) ? value : 0.0;
}

int readInteger(const char* text) {
    int value = 0;
    return scanInteger(text, value) ? value : 0;
}

std::size_t formatFixed(char* out, std::size_t size, double value, int decimals) {
    return formatCommand(out, size, "", value, decimals, "");
}

std::size_t formatCommand(char* out, std::size_t size, const char* head, double value, int decimals, const char* tail) {
    if (size == 0) return 0;
    if (decimals < 0) decimals = 0;
    if (decimals > 9) decimals = 9;
    // The largest double has 309 integer digits; with sign, point and nine decimals that fits.
    // fmt formats without the locale unless asked to, and rounds the exact binary value to
    // nearest, ties to even, as printf does.
    char number[330];
    const auto result = fmt::format_to_n(number, sizeof number, "{:.{}f}", value, decimals);
    const std::size_t numberLength = result.size < sizeof number ? result.size : sizeof number;
    out[0] = '\0';
    std::size_t len = 0;
    if (head) len = appendText(out, size, len, head, std::strlen(head));
    len = appendText(out, size, len, number, numberLength);
    if (tail) len = appendText(out, size, len, tail, std::strlen(tail));
    return len;
}

}  // namespace wire
