// Reading and writing numbers on the wire. The input, up to its first NUL, is read as an integer
// and as a decimal number and checked against the C library where the two must agree; its first
// bytes also give a double, a number of decimals and a buffer size for the formatting, which must
// match printf's "%.Nf" cut to the buffer.

#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/fuzzsupport.h"
#include "src/wirenumber.h"

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

void checkInteger(const char* text) {
    int value = 12345;
    const char* end = wire::scanInteger(text, value);
    const char* p = wire::skipSpace(text);
    const char* digits = p + ((*p == '+' || *p == '-') ? 1 : 0);
    if (!isDigit(*digits)) {
        FUZZ_CHECK(end == nullptr);
        FUZZ_CHECK(value == 12345);
        FUZZ_CHECK(wire::readInteger(text) == 0);
        return;
    }
    FUZZ_CHECK(end != nullptr);
    errno = 0;
    char* cEnd = nullptr;
    const long long wide = std::strtoll(text, &cEnd, 10);
    FUZZ_CHECK(end == cEnd);
    const long long clamped = wide > INT_MAX ? INT_MAX : wide < INT_MIN ? INT_MIN : wide;
    FUZZ_CHECK(value == clamped);
    FUZZ_CHECK(wire::readInteger(text) == value);
}

// What a decimal reading must be on its own: nothing read and the value untouched, or a finite
// value after at least one character; readDecimal gives the same, and 0 for no number.
void checkOwnReading(const char* text, const char* end, double value) {
    if (end == nullptr) {
        FUZZ_CHECK(fuzz::sameBits(value, 0.5));
        FUZZ_CHECK(fuzz::sameBits(wire::readDecimal(text), 0.0));
        return;
    }
    FUZZ_CHECK(end > text);
    FUZZ_CHECK(!std::isnan(value) && !std::isinf(value));
    FUZZ_CHECK(fuzz::sameBits(wire::readDecimal(text), value));
}

// The reading agrees with strtod's on where the number ends and what it is, but for a number
// out of range, which saturates where strtod gives infinity.
void checkAgainstStrtod(const char* text, const char* end, double value) {
    errno = 0;
    char* cEnd = nullptr;
    const double c = std::strtod(text, &cEnd);
    if (cEnd == text) {
        FUZZ_CHECK(end == nullptr);
        return;
    }
    FUZZ_CHECK(end == cEnd);
    if (errno == ERANGE) {
        // Too large saturates at the largest finite value; too small gives zero or what strtod got.
        if (std::isinf(c))
            FUZZ_CHECK(value == (c > 0 ? DBL_MAX : -DBL_MAX));
        else
            FUZZ_CHECK(std::fabs(value) <= DBL_MIN);
        return;
    }
    FUZZ_CHECK(fuzz::sameBits(value, c));
}

void checkDecimal(const char* text) {
    double value = 0.5;
    const char* end = wire::scanDecimal(text, value);
    checkOwnReading(text, end, value);
    // strtod also reads hexadecimal, "inf" and "nan", which are no numbers on our wire.
    if (std::strpbrk(text, "xXiInN") == nullptr) checkAgainstStrtod(text, end, value);
}

void checkFormatting(const std::uint8_t* data, std::size_t size) {
    if (size < 10) return;
    double value;
    std::memcpy(&value, data, sizeof value);
    const int decimals = data[8] % 10;
    const std::size_t room = data[9] % 48;

    char out[48];
    std::memset(out, 0x5a, sizeof out);
    const std::size_t len = wire::formatFixed(out, room, value, decimals);
    if (room == 0) {
        FUZZ_CHECK(len == 0);
        FUZZ_CHECK(static_cast<unsigned char>(out[0]) == 0x5a);
    } else {
        FUZZ_CHECK(len < room);
        FUZZ_CHECK(std::strlen(out) == len);
    }
    if (!std::isfinite(value)) return;

    static char full[400];
    std::snprintf(full, sizeof full, "%.*f", decimals, value);
    if (room > 0) FUZZ_CHECK(std::string(out, len) == std::string(full).substr(0, room - 1));

    // A command is built exactly as snprintf would build it, cut at 19 characters.
    char command[20];
    wire::formatCommand(command, sizeof command, "GO ", value, 1, "\r");
    char reference[20];
    std::snprintf(reference, sizeof reference, "GO %.1f\r", value);
    FUZZ_CHECK(std::strcmp(command, reference) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    checkInteger(text.c_str());
    checkDecimal(text.c_str());
    checkFormatting(data, size);
    return 0;
}
