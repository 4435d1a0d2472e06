#pragma once

#include "contract/coderanges.h"
#include "host/hostresultcodes.h"

// The result codes of the driver's controller, which the driver hands its host unchanged: the
// controller's own small numbers, and the two host codes it answers with itself. The controller
// takes its codes from here, so a host's words for them cannot drift from what it answers.
struct ControllerCodes {
    enum Result : int {
        Ok = 0,
        NotConnected = 1,       // not connected; from the shutter-state read also: the shutter unit is not bonded
        NoReply = 3,            // no reply in time, or a reply that does not begin with "A"
        UnreadableBattery = 4,  // the battery reply holds no readable number
        PortUnavailable = HostResult::PortOpenFailed,  // Connect: the serial port would not open
        TestFailed = HostResult::CommandFailed,        // a completion test failed, or a state report held no field
    };

    // A short text for one of the controller's own codes, for messages.
    static const char* describe(int code);
};

static_assert(CodeRange::controller(ControllerCodes::UnreadableBattery) &&
                  CodeRange::controller(ControllerCodes::PortUnavailable) &&
                  CodeRange::controller(ControllerCodes::TestFailed),
              "the controller's codes lie in its range");
