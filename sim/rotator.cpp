/*
 * Turns the dome in simulated time. A rotation is held as a direction and the degrees still to go,
 * which start() and sync() work out through aimAtTarget() and advance() uses up at a fixed speed.
 * Once motion is None nothing moves, and the stopped flag alone tells a commanded stop from an
 * arrival or a slip.
 */
#include "sim/rotator.h"

#include <algorithm>
#include <cmath>

#include "sim/wiretext.h"

namespace zorvisim {

// targetAzimuth copies currentAzimuth, so currentAzimuth must stay declared before it in the
// class.
Rotator::Rotator(double degreesPerSecond, double startAzimuth)
    : speed(degreesPerSecond), currentAzimuth(wrapAzimuth(startAzimuth)), targetAzimuth(currentAzimuth) {}

void Rotator::start(Kind kind, double target) {
    motion = kind;
    targetAzimuth = wrapAzimuth(target);
    stopped = false;
    turned = 0.0;
    aimAtTarget();
}

void Rotator::startRevolution() {
    motion = Kind::Calibration;
    targetAzimuth = currentAzimuth;
    stopped = false;
    turned = 0.0;
    direction = 1.0;
    // Set by hand: with the target where the dome stands, aimAtTarget() would find 0 degrees and
    // end the revolution at once.
    remaining = 360.0;
}

void Rotator::sync(double azimuth) {
    currentAzimuth = wrapAzimuth(azimuth);
    if (motion == Kind::Goto || motion == Kind::Home || motion == Kind::Park) {
        aimAtTarget();
    } else if (motion == Kind::Calibration) {
        targetAzimuth = currentAzimuth;
    }
}

void Rotator::stop() {
    motion = Kind::None;
    remaining = 0.0;
    stopped = true;
}

void Rotator::stall() {
    motion = Kind::None;
    remaining = 0.0;
    stopped = false;
}

void Rotator::aimAtTarget() {
    // Signed difference in (-180, 180]: half a turn either way goes the positive way.
    double delta = std::fmod(targetAzimuth - currentAzimuth, 360.0);
    // From 350 to 10 the difference is -340, which becomes +20; from 10 to 350 it is 340, which
    // becomes -20.
    if (delta <= -180.0) {
        delta += 360.0;
    } else if (delta > 180.0) {
        delta -= 360.0;
    }
    direction = delta < 0.0 ? -1.0 : 1.0;
    remaining = std::fabs(delta);
    if (remaining == 0.0) {
        motion = Kind::None;
    }
}

bool Rotator::advance(double seconds) {
    if (motion == Kind::None || seconds <= 0.0 || speed <= 0.0) {
        return false;
    }
    bool slips = false;
    if (stallAfter) {
        // A limit set below the time already turned leaves 0, not a negative step, so the rotation
        // slips on the spot.
        const double left = std::max(*stallAfter - turned, 0.0);
        if (seconds >= left) {
            seconds = left;
            slips = true;
        }
    }
    turned += seconds;
    double step = speed * seconds;
    // Clock readings differ by rounding: what is left of a step is an arrival, not a crawl.
    const double arrivalSlack = 1e-9;
    // An arrival within a step cut short by the slip still counts as an arrival.
    if (step < remaining - arrivalSlack) {
        currentAzimuth = wrapAzimuth(currentAzimuth + direction * step);
        remaining -= step;
        if (slips) {
            stall();
        }
        return false;
    }
    // Arrive exactly, not at the sum of many rounded steps.
    currentAzimuth = targetAzimuth;
    remaining = 0.0;
    bool calibrated = motion == Kind::Calibration;
    motion = Kind::None;
    return calibrated;
}

}  // namespace zorvisim
