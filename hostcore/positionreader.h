#pragma once

// Host-side core: where the dome points, read by the number rule outside motions. zorvictl's
// status, the INDI driver's idle poll and the supervisor's looks read through it.

#include <cstddef>
#include <limits>
#include <optional>
#include <string>

#include "hostcore/linefinding.h"

class DomeDriverInterface;
class LineWatch;
class PollTimer;

// Where the dome points, as the driver hands it: azimuth, and the elevation that says whether
// the shutter is known open (90) or not (0).
struct Position {
    double azimuth = 0.0;
    double elevation = 0.0;
};

// One read of the position.
struct PositionRead {
    // What the driver handed back: the unit's answer when `fresh`, else the driver's last known
    // values (it never reports a failed read), or 0.0 for line noise.
    Position position;
    // The unit answered "ANGLE" with a number during this read: only then is `position` a value.
    bool fresh = false;
    int hostCode = 0;     // the driver's nonzero answer (not linked), 0 otherwise
    std::string problem;  // why `position` is no value, in words; empty when fresh
    LineFinding finding;  // what the line showed of the azimuth query when it was no value

    bool ok() const { return fresh; }
};

// Whether the unit answered the azimuth query with a number since `mark` (an exchange count of
// `line`), and, when it did not, what the line showed of it: for a front end that lets the driver
// read on its own and judges the result afterwards.
bool azimuthAnswered(const LineWatch& line, std::size_t mark);
LineFinding findAzimuthMissing(const LineWatch& line, std::size_t mark);

// The dome's position outside motions, read by the same rule as during them: a read counts only
// when the unit answered it with a number, since the driver hands back its last known values
// for a silent unit and 0.0 for line noise. zorvictl's status, the INDI driver's idle poll and
// the Alpaca server's state read through this; the last good value and its age are kept for a
// front end whose convention wants a value to show beside the error.
class PositionReader {
public:
    PositionReader(DomeDriverInterface& dome, const LineWatch& line, const PollTimer& timer);

    PositionRead read();

    // The last fresh position, none before the first.
    const std::optional<Position>& lastGood() const { return good; }
    // Seconds since the last fresh read; infinity before the first.
    double lastGoodAge() const;

private:
    DomeDriverInterface& dome;
    const LineWatch& line;
    const PollTimer& timer;
    std::optional<Position> good;
    double goodAt = -std::numeric_limits<double>::infinity();
};
