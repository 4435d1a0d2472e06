#pragma once

// Azimuths as our hosts take them from a user, send them and judge them, so that every front end
// (zorvictl, the INDI driver, the Alpaca server) refuses the same requests, puts the same number
// on the wire and calls the same ending an arrival. The motion supervisor and the sync use these;
// a front end uses them for its own checks before it asks the core.

#include <string>

// How far off a finished motion may end and still count as arrived, in degrees either way.
constexpr double arrivalToleranceDegrees = 1.0;

// Why `requested` is no azimuth a host may ask for (not finite, or outside 0 to 360), in words;
// empty when it is one. Asked before anything is sent: the driver would send "GO nan".
std::string azimuthRefusal(double requested);

// `azimuth` as the wire carries it: rounded to one decimal, then into [0, 360), so that "-0",
// "360" and "359.96" go out as 0.0 and not as "-0.0" or "360.0".
double wireAzimuth(double azimuth);

// The unsigned angle between two azimuths, the short way round: 359.5 and 0.3 are 0.8 apart.
double azimuthDistance(double a, double b);

// Whether a dome read at `reading` has reached `target`.
inline bool arrivedAt(double reading, double target) {
    return azimuthDistance(reading, target) <= arrivalToleranceDegrees;
}

// Whether two azimuths go out as the same one-decimal value, within a twentieth of a degree: what
// was sent and what the unit reads back are the same then.
inline bool sameWireAzimuth(double a, double b) { return azimuthDistance(a, b) < 0.05; }

// "123.4": the one decimal the wire carries, as every message and record shows an azimuth.
std::string azimuthText(double azimuth);
