// The battery reply through getBatteryLevels. The first input byte picks the values the caller
// holds on entry; the rest is the reply. Replies made only of digits, signs, points and white
// space are checked against the C library's "%d %lf" (such replies hold no "inf", "nan" or
// hexadecimal number, where the two readings differ on purpose, and no integer beyond int).

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "fuzz/fuzzsupport.h"

namespace {

constexpr double entryVolts[] = {0.0, 5000.0, -1.5, 1e308, 12.25, -0.0, 1e-300, 4096.0};

// The reply as the exchange hands it over: up to the CR, at most 19 characters, up to a NUL.
std::size_t replyText(const std::uint8_t* s, std::size_t n, char (&out)[20]) {
    std::memset(out, 0, sizeof out);
    std::size_t i = 0;
    for (; i < n && i < 19 && s[i] != '\r'; ++i) out[i] = static_cast<char>(s[i]);
    return strnlen(out, sizeof out);
}

bool comparable(const char* text) {
    int digitsInARow = 0;
    for (const char* c = text; *c; ++c) {
        if (*c >= '0' && *c <= '9') {
            if (++digitsInARow > 9) return false;
        } else if (std::strchr(" \t\n\v\f+-.", *c)) {
            digitsInARow = 0;
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const double voltsIn = entryVolts[data[0] & 7];
    const int levelIn = (data[0] >> 3) - 16;
    fuzz::InputPort port(data + 1, size - 1);
    fuzz::ConnectedDome rig(port);

    double volts = voltsIn;
    int level = levelIn;
    const int result = rig.dome.getBatteryLevels(volts, level);
    FUZZ_CHECK(result == 0 || result == 3 || result == 4);
    if (result != 0) {
        FUZZ_CHECK(fuzz::sameBits(volts, voltsIn));
        FUZZ_CHECK(level == levelIn);
    } else {
        FUZZ_CHECK(!std::isnan(volts));
    }
    if (result == 3) return 0;

    char text[20];
    replyText(data + 1, size - 1, text);
    if (!comparable(text)) return 0;
    double cVolts = voltsIn;
    int cLevel = levelIn;
    const int items = std::sscanf(text, "%d %lf", &cLevel, &cVolts);
    FUZZ_CHECK(result == (items == 0 ? 4 : 0));
    if (items != 0) {
        FUZZ_CHECK(level == cLevel);
        FUZZ_CHECK(fuzz::sameBits(volts, cVolts / 1000.0));
    }
    return 0;
}
