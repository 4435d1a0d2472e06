#include "hostcore/azimuth.h"

#include <cmath>

double wireAzimuth(double azimuth) {
    // Rounding first: 359.96 rounds to 360.0, which the wrap then makes 0.0.
    double tenths = std::round(azimuth * 10.0);
    tenths = std::fmod(tenths, 3600.0);
    if (tenths < 0.0) tenths += 3600.0;
    return tenths / 10.0 + 0.0;  // + 0.0 turns -0.0 into 0.0
}

double azimuthDistance(double a, double b) {
    double d = std::fmod(std::fabs(a - b), 360.0);
    return d > 180.0 ? 360.0 - d : d;
}
