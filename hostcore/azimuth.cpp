/*
 * Checks requested azimuths, brings them into wire form, measures the angle between two and prints
 * them. The functions share no state, and wireAzimuth does not check its input: a NaN passes
 * through it, so azimuthRefusal has to come first.
 */
#include "hostcore/azimuth.h"

#include <cmath>
#include <cstdio>

std::string azimuthRefusal(double requested) {
    if (std::isnan(requested)) return "the azimuth is not a number; an azimuth runs from 0 to 360";
    if (std::isinf(requested)) return "the azimuth is infinite; an azimuth runs from 0 to 360";
    if (requested < 0.0 || requested > 360.0) {
        char text[96];
        std::snprintf(text, sizeof text, "the azimuth %g lies outside 0 to 360", requested);
        return text;
    }
    return {};
}

double wireAzimuth(double azimuth) {
    // Rounding first: 359.96 rounds to 360.0, which the wrap then makes 0.0.
    double tenths = std::round(azimuth * 10.0);
    tenths = std::fmod(tenths, 3600.0);
    // fmod keeps the sign of its input: -10 degrees is -100 tenths, which becomes 3500, or 350.0.
    if (tenths < 0.0) tenths += 3600.0;
    return tenths / 10.0 + 0.0;  // + 0.0 turns -0.0 into 0.0
}

double azimuthDistance(double a, double b) {
    double d = std::fmod(std::fabs(a - b), 360.0);
    // 359.5 and 0.3 differ by 359.2, more than half a circle, so the result is 0.8.
    return d > 180.0 ? 360.0 - d : d;
}

std::string azimuthText(double azimuth) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", azimuth);
    return text;
}
