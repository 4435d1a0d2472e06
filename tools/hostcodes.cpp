#include "hostcodes.h"

const char* hostCodeMeaning(int code) {
    switch (code) {
        case 0: return "success";
        case 200: return "the serial port cannot be opened";
        case 206: return "a command failed (the unit did not answer, or refused)";
        case 211: return "the dialog facility is unavailable";
        case 215: return "not linked";
        default: return "an error reported by the host's dialog facility or settings store";
    }
}

std::string describeHostCode(int code) { return "host code " + std::to_string(code) + ": " + hostCodeMeaning(code); }
