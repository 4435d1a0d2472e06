#include "hostcodes.h"

#include "hostresultcodes.h"

const char* hostCodeMeaning(int code) {
    switch (code) {
        case HostResult::Ok: return "success";
        case HostResult::PortOpenFailed: return "the serial port cannot be opened";
        case HostResult::CommandFailed: return "a command failed (the unit did not answer, or refused)";
        case HostResult::NoDialog: return "the dialog facility is unavailable";
        case HostResult::NotLinked: return "not linked";
        default: return "an error reported by the host's dialog facility or settings store";
    }
}

std::string describeHostCode(int code) { return "host code " + std::to_string(code) + ": " + hostCodeMeaning(code); }
