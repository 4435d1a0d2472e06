/*
 * Models the shutter as an open fraction that travels between 0 and 1. Orders only choose the
 * direction, advance() moves the fraction, and code() turns both into the reported state. Orders
 * and reports need a unit that is fitted and bonded; advance() does not.
 */
#include "sim/shutterunit.h"

namespace zorvisim {

ShutterUnit::ShutterUnit(bool present, bool bonded, bool open, double travelTime)
    : fitted(present), bondHeld(present && bonded), travelSeconds(travelTime), openFraction(open ? 1.0 : 0.0) {}

bool ShutterUnit::requestBond() {
    if (fitted && !linkDropped) {
        bondHeld = true;
    }
    // A dropped link implies no bond, so a refused request returns false.
    return bondHeld;
}

bool ShutterUnit::forceBond() {
    if (fitted) {
        linkDropped = false;
        bondHeld = true;
    }
    return bondHeld;
}

void ShutterUnit::loseBond() {
    bondHeld = false;
    linkDropped = true;
}

// The open fraction and a dropped link outlast the removal: after loseBond(), a unit that comes
// back still refuses requestBond().
void ShutterUnit::setPresent(bool present) {
    fitted = present;
    if (!present) {
        // A unit that comes back has to be bonded again.
        bondHeld = false;
        travel = Travel::None;
    }
}

bool ShutterUnit::open() {
    if (!reachable()) {
        return false;
    }
    // An order during the opposite travel turns the shutter round from where it is.
    travel = openFraction >= 1.0 ? Travel::None : Travel::Opening;
    return true;
}

bool ShutterUnit::close() {
    if (!reachable()) {
        return false;
    }
    travel = openFraction <= 0.0 ? Travel::None : Travel::Closing;
    return true;
}

void ShutterUnit::stop() {
    if (reachable()) {
        travel = Travel::None;
    }
}

void ShutterUnit::advance(double seconds) {
    // The shutter runs on its own battery: once ordered it finishes even if the link drops.
    if (travel == Travel::None || seconds <= 0.0) {
        return;
    }
    // With a travel time of 20, 5 seconds move it by 0.25; a travel time of 0 does it all in one
    // step.
    double step = travelSeconds > 0.0 ? seconds / travelSeconds : 1.0;
    // Travel split over many clock readings must still end, whatever their rounding.
    const double endSlack = 1e-9;
    if (travel == Travel::Opening) {
        openFraction += step;
        if (openFraction >= 1.0 - endSlack) {
            openFraction = 1.0;
            travel = Travel::None;
        }
    } else {
        openFraction -= step;
        if (openFraction <= endSlack) {
            openFraction = 0.0;
            travel = Travel::None;
        }
    }
}

int ShutterUnit::code() const {
    if (!reachable()) {
        return NoShutterUnit;
    }
    // Travel comes before position: a closed shutter just told to open reports Opening while its
    // fraction is still 0.
    if (travel == Travel::Opening) {
        return Opening;
    }
    if (travel == Travel::Closing) {
        return Closing;
    }
    if (openFraction >= 1.0) {
        return Open;
    }
    return openFraction <= 0.0 ? Closed : StoppedPartWay;
}

}  // namespace zorvisim
