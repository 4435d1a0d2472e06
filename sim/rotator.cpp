#include "sim/rotator.h"

#include <algorithm>
#include <cmath>

#include "sim/wiretext.h"

namespace zorvisim {

Rotator::Rotator(double degreesPerSecond, double startAzimuth)
    : speed_(degreesPerSecond), azimuth_(wrapAzimuth(startAzimuth)), target_(azimuth_) {}

void Rotator::start(Kind kind, double target) {
    kind_ = kind;
    target_ = wrapAzimuth(target);
    stopped_ = false;
    turned_ = 0.0;
    aimAtTarget();
}

void Rotator::startRevolution() {
    kind_ = Kind::Calibration;
    target_ = azimuth_;
    stopped_ = false;
    turned_ = 0.0;
    direction_ = 1.0;
    remaining_ = 360.0;
}

void Rotator::sync(double azimuth) {
    azimuth_ = wrapAzimuth(azimuth);
    if (kind_ == Kind::Goto || kind_ == Kind::Home || kind_ == Kind::Park) {
        aimAtTarget();
    } else if (kind_ == Kind::Calibration) {
        target_ = azimuth_;
    }
}

void Rotator::stop() {
    kind_ = Kind::None;
    remaining_ = 0.0;
    stopped_ = true;
}

void Rotator::stall() {
    kind_ = Kind::None;
    remaining_ = 0.0;
    stopped_ = false;
}

void Rotator::aimAtTarget() {
    // Signed difference in (-180, 180]: half a turn either way goes the positive way.
    double delta = std::fmod(target_ - azimuth_, 360.0);
    if (delta <= -180.0) {
        delta += 360.0;
    } else if (delta > 180.0) {
        delta -= 360.0;
    }
    direction_ = delta < 0.0 ? -1.0 : 1.0;
    remaining_ = std::fabs(delta);
    if (remaining_ == 0.0) {
        kind_ = Kind::None;
    }
}

bool Rotator::advance(double seconds) {
    if (kind_ == Kind::None || seconds <= 0.0 || speed_ <= 0.0) {
        return false;
    }
    bool slips = false;
    if (stallAfter_) {
        const double left = std::max(*stallAfter_ - turned_, 0.0);
        if (seconds >= left) {
            seconds = left;
            slips = true;
        }
    }
    turned_ += seconds;
    double step = speed_ * seconds;
    // Clock readings differ by rounding: what is left of a step is an arrival, not a crawl.
    const double arrivalSlack = 1e-9;
    if (step < remaining_ - arrivalSlack) {
        azimuth_ = wrapAzimuth(azimuth_ + direction_ * step);
        remaining_ -= step;
        if (slips) {
            stall();
        }
        return false;
    }
    // Arrive exactly, not at the sum of many rounded steps.
    azimuth_ = target_;
    remaining_ = 0.0;
    bool calibrated = kind_ == Kind::Calibration;
    kind_ = Kind::None;
    return calibrated;
}

}  // namespace zorvisim
