#pragma once

// Azimuths as the hosts send and compare them, so that every host of ours puts the same
// number on the wire for a request and judges an arrival by the same rule.

// How far off a finished motion may end and still count as arrived, in degrees either way.
constexpr double kArrivalToleranceDegrees = 1.0;

// `azimuth` as the wire carries it: rounded to one decimal, then into [0, 360), so that "-0",
// "360" and "359.96" go out as 0.0 and not as "-0.0" or "360.0".
double wireAzimuth(double azimuth);

// The unsigned angle between two azimuths, the short way round: 359.5 and 0.3 are 0.8 apart.
double azimuthDistance(double a, double b);
