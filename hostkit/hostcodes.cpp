/*
 * Turns a numeric result code into words for the user. hostCodeMeaning() first compares the code
 * with the host's own results one by one, then finds the range it falls in and hands it to that
 * range's describer. The helpers here each end in a default text, so a code of their range without
 * a case still names its origin, while a code outside the ranges is of unknown origin. The two
 * describe functions put the number in front of the same words.
 */
#include "hostkit/hostcodes.h"

#include "host/coderanges.h"
#include "host/hostresultcodes.h"
#include "hostkit/inisettings.h"
#include "hostkit/posixserialport.h"
#include "hostkit/wirewitness.h"
#include "src/zorvidome.h"
#include "uikit/dialogresult.h"

namespace {

const char* controllerMeaning(int code) {
    switch (code) {
        case CZorviDome::NotConnected: return "not connected, or the shutter unit is not bonded";
        // One code stands for silence and for a refusal, so the words have to leave both open.
        case CZorviDome::NoReply: return "the unit did not answer in time, or refused the command";
        case CZorviDome::UnreadableBattery: return "the battery reply holds no readable number";
        default: return "an error reported by the controller";
    }
}

const char* settingsStoreMeaning(int code) {
    switch (code) {
        case IniSettings::InvalidName: return "the settings store refused the name or the value";
        case IniSettings::CreateFolderFailed: return "the settings folder could not be created";
        case IniSettings::SaveFailed: return "the settings file could not be saved";
        // Also the answer for a path that is no regular file, such as a folder, and for links that
        // cannot be followed.
        case IniSettings::NotLoaded: return "the settings file exists but could not be read";
        case IniSettings::TextTooLong: return "the text is longer than the driver can read back";
        case IniSettings::EmptyText: return "the settings store needs a text there, not an empty one";
        case IniSettings::ReadOnly: return "the settings file is read-only";
        // Given for a file already over the limit and for a save that would push it over.
        case IniSettings::FileTooLarge: return "the settings file is too large";
        case IniSettings::Busy: return "another program held the settings file locked too long";
        default: return "the settings store refused";
    }
}

const char* hostWireCheckMeaning(int code) {
    switch (code) {
        // WireWitness::write() returns this before the port sees a byte, so the unit never got the
        // command.
        case WireWitness::kHeldBack: return "the host held the command back because a stop was asked for";
        default: return "the host refused a command on the line";
    }
}

const char* dialogFacilityMeaning(int code) {
    switch (code) {
        case DialogResult::NoApplication: return "the dialog facility has no application to show a window in";
        case DialogResult::BadArgument: return "the dialog facility was asked with a missing name or object";
        case DialogResult::FileUnreadable: return "the dialog file cannot be read";
        case DialogResult::NotADialog: return "the dialog file holds no dialog";
        case DialogResult::NotLoaded: return "the dialog was run before its file was loaded";
        case DialogResult::NoSuchWidget: return "the dialog file lacks a widget the driver needs";
        case DialogResult::WrongKind: return "a widget of the dialog file is of the wrong kind";
        case DialogResult::UnknownCommand: return "the dialog facility does not know the driver's request";
        case DialogResult::NotOurs: return "the driver gave back a dialog the facility did not hand out";
        case DialogResult::Refused: return "the dialog facility will not open a dialog now";
        default: return "the dialog facility reported an error";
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
    // The first range that holds the code decides, so the order would matter if two overlapped;
    // the switch above has already taken the host's own codes.
    if (CodeRange::controller(code)) return controllerMeaning(code);
    if (CodeRange::serialService(code)) return PosixSerialPort::describe(code);
    if (CodeRange::hostWireCheck(code)) return hostWireCheckMeaning(code);
    if (CodeRange::settingsStore(code)) return settingsStoreMeaning(code);
    if (CodeRange::dialogFacility(code)) return dialogFacilityMeaning(code);
    return "an error of unknown origin";
}

std::string describeHostCode(int code) { return "host code " + std::to_string(code) + ": " + hostCodeMeaning(code); }

// Same words as describeHostCode(), only the prefix differs: a NotLinked code N gives "error N:
// not linked".
std::string describeCode(int code) { return "error " + std::to_string(code) + ": " + hostCodeMeaning(code); }
