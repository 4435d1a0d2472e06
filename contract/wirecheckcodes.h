#pragma once

#include "contract/coderanges.h"

// The result codes of the host's own checks of the line it watches for the driver (hostcore's
// WireWitness): what the driver sees in place of an exchange the host would not let through.
struct WireCheckCodes {
    enum Error : int {
        HeldBack = CodeRange::HostWireCheckFirst + 1,  // a stop was asked for, so the command was not sent
    };

    // A short text for one of the codes above, for messages.
    static const char* describe(int code);
};

static_assert(CodeRange::hostWireCheck(WireCheckCodes::HeldBack), "the host's wire-check codes lie in their range");
