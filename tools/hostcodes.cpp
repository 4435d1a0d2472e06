/*
 * Puts result codes into words and prints failures with them. hostCodeMeaning() does the lookup
 * that the describe functions, failureText() and the record in printFailure() share, so a code
 * reads the same wherever it is shown.
 */
#include "hostcodes.h"

#include "hostresultcodes.h"
#include "inisettings.h"
#include "posixserialport.h"
#include "record.h"
#include "zorvidome.h"

namespace {

bool inRange(int code, int first, int last) { return code >= first && code <= last; }

// Null means the code is not one of the controller's, which lets hostCodeMeaning() go on to the
// ranges.
const char* controllerMeaning(int code) {
    switch (code) {
        case CZorviDome::NotConnected: return "not connected, or the shutter unit is not bonded";
        case CZorviDome::NoReply: return "the unit did not answer in time, or refused the command";
        case CZorviDome::UnreadableBattery: return "the battery reply holds no readable number";
        default: return nullptr;
    }
}

const char* settingsStoreMeaning(int code) {
    switch (code) {
        case IniSettings::InvalidName: return "the settings store refused the name or the value";
        case IniSettings::CreateFolderFailed: return "the settings folder could not be created";
        case IniSettings::SaveFailed: return "the settings file could not be saved";
        case IniSettings::NotLoaded: return "the settings file exists but could not be read";
        // Reached by a code from 2000 to 2099 that has no case above, so the range always yields a
        // text.
        default: return "the settings store reported an error";
    }
}

}  // namespace

const char* hostCodeMeaning(int code) {
    switch (code) {
        case HostResult::Ok: return "success";
        case HostResult::PortOpenFailed: return "the serial port cannot be opened";
        case HostResult::CommandFailed: return "a command failed (the unit did not answer, or refused)";
        case HostResult::NoDialog: return "the dialog facility is unavailable";
        case HostResult::NotLinked: return "not linked";
        default: break;
    }
    // Exact matches come before the ranges, so a controller code keeps its own text even if its
    // value lay inside a range.
    if (const char* meaning = controllerMeaning(code)) return meaning;
    if (inRange(code, 1000, 1099)) return PosixSerialPort::describe(code);
    if (inRange(code, 2000, 2099)) return settingsStoreMeaning(code);
    // The fallback for whatever matched nothing above, so an unknown number is also described this
    // way.
    return "an error reported by the host's dialog facility";
}

std::string describeHostCode(int code) { return "host code " + std::to_string(code) + ": " + hostCodeMeaning(code); }

// Differs from describeHostCode() only in its opening word, for codes that did not come from the
// host's set.
std::string describeCode(int code) { return "error " + std::to_string(code) + ": " + hostCodeMeaning(code); }

std::string failureText(const Failure& failure) {
    std::string text = failure.message;
    // Parts that are absent bring no separator: with code 0 and an empty reason the text is the
    // message alone.
    if (failure.hostCode != 0) text += ": " + describeHostCode(failure.hostCode);
    if (!failure.reason.empty()) text += ": " + failure.reason;
    return text;
}

void printFailure(std::FILE* err, OutputFormat format, const Failure& failure) {
    if (format == OutputFormat::Text) {
        std::fprintf(err, "zorvictl: %s\n", failureText(failure).c_str());
        std::fflush(err);
        return;
    }
    Record record("error");
    record.text("message", failure.message);
    // Optional fields are omitted, not written as 0 or empty, so a script can test for their
    // presence.
    if (failure.hostCode != 0)
        record.integer("code", failure.hostCode).text("meaning", hostCodeMeaning(failure.hostCode));
    if (!failure.reason.empty()) record.text("reason", failure.reason);
    record.print(err, format);
}
