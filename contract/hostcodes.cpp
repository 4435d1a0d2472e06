/*
 * Puts a result code into words: the shared host codes are matched first, then the code's range
 * picks the service whose describe supplies the text. The two string builders put a prefix and the
 * number before that text.
 */
#include "contract/hostcodes.h"

#include "contract/coderanges.h"
#include "contract/controllercodes.h"
#include "contract/dialogcodes.h"
#include "contract/serialcodes.h"
#include "contract/settingscodes.h"
#include "contract/wirecheckcodes.h"
#include "host/hostresultcodes.h"

const char* hostCodeMeaning(int code) {
    // This switch must come before the range checks: 206 also lies in the controller's 0 to 299,
    // and ControllerCodes::describe has only its default text for it.
    switch (code) {
        case HostResult::Ok: return "success";
        case HostResult::PortOpenFailed: return "the serial port cannot be opened";
        case HostResult::CommandFailed: return "a command failed (the unit did not answer, or refused)";
        case HostResult::NoDialog: return "the dialog facility is unavailable";
        case HostResult::NotLinked: return "not linked";
        default: break;
    }
    if (CodeRange::controller(code)) return ControllerCodes::describe(code);
    if (CodeRange::serialService(code)) return SerialCodes::describe(code);
    if (CodeRange::hostWireCheck(code)) return WireCheckCodes::describe(code);
    if (CodeRange::settingsStore(code)) return SettingsCodes::describe(code);
    if (CodeRange::dialogFacility(code)) return DialogResult::describe(code);
    // Negative codes and those in the gaps between ranges, such as 300 to 999, end here.
    return "an error of unknown origin";
}

std::string describeHostCode(int code) { return "host code " + std::to_string(code) + ": " + hostCodeMeaning(code); }

std::string describeCode(int code) { return "error " + std::to_string(code) + ": " + hostCodeMeaning(code); }
