#include "sim/shutterunit.h"

namespace zorvisim {

ShutterUnit::ShutterUnit(bool present, bool bonded, bool open, double travelSeconds)
    : present_(present), bonded_(present && bonded), travelSeconds_(travelSeconds), openFraction_(open ? 1.0 : 0.0) {}

bool ShutterUnit::requestBond() {
    if (present_ && !bondLost_) {
        bonded_ = true;
    }
    return bonded_;
}

bool ShutterUnit::forceBond() {
    if (present_) {
        bondLost_ = false;
        bonded_ = true;
    }
    return bonded_;
}

void ShutterUnit::loseBond() {
    bonded_ = false;
    bondLost_ = true;
}

void ShutterUnit::setPresent(bool present) {
    present_ = present;
    if (!present) {
        // A unit that comes back has to be bonded again.
        bonded_ = false;
        travel_ = Travel::None;
    }
}

bool ShutterUnit::open() {
    if (!reachable()) {
        return false;
    }
    travel_ = openFraction_ >= 1.0 ? Travel::None : Travel::Opening;
    return true;
}

bool ShutterUnit::close() {
    if (!reachable()) {
        return false;
    }
    travel_ = openFraction_ <= 0.0 ? Travel::None : Travel::Closing;
    return true;
}

void ShutterUnit::stop() {
    if (reachable()) {
        travel_ = Travel::None;
    }
}

void ShutterUnit::advance(double seconds) {
    // The shutter runs on its own battery: once ordered it finishes even if the link drops.
    if (travel_ == Travel::None || seconds <= 0.0) {
        return;
    }
    double step = travelSeconds_ > 0.0 ? seconds / travelSeconds_ : 1.0;
    // Travel split over many clock readings must still end, whatever their rounding.
    const double endSlack = 1e-9;
    if (travel_ == Travel::Opening) {
        openFraction_ += step;
        if (openFraction_ >= 1.0 - endSlack) {
            openFraction_ = 1.0;
            travel_ = Travel::None;
        }
    } else {
        openFraction_ -= step;
        if (openFraction_ <= endSlack) {
            openFraction_ = 0.0;
            travel_ = Travel::None;
        }
    }
}

int ShutterUnit::code() const {
    if (!reachable()) {
        return NoShutterUnit;
    }
    if (travel_ == Travel::Opening) {
        return Opening;
    }
    if (travel_ == Travel::Closing) {
        return Closing;
    }
    if (openFraction_ >= 1.0) {
        return Open;
    }
    return openFraction_ <= 0.0 ? Closed : StoppedPartWay;
}

}  // namespace zorvisim
