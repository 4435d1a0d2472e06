#pragma once

#include "contract/coderanges.h"

// Result codes of our host dialog facilities, the Qt one and the scripted one alike: one code
// means one thing whichever facility gives it. 0 is success; every other code lies in the
// dialog facilities' range, so the driver can hand it to its host unchanged without it being
// taken for a controller's, a serial port's or a settings store's code.
namespace DialogResult {

constexpr int Ok = 0;
constexpr int NoApplication = 3001;   // no QApplication exists
constexpr int BadArgument = 3002;     // a null name or pointer
constexpr int FileUnreadable = 3003;  // the dialog file cannot be opened
constexpr int NotADialog = 3004;      // the file cannot be loaded, or its top widget is no dialog
constexpr int NotLoaded = 3005;       // exec before a successful loadUserInterface
constexpr int NoSuchWidget = 3006;    // no widget of that name in the loaded dialog
constexpr int WrongKind = 3007;       // the widget has no such property, or is not a checkable button
constexpr int UnknownCommand = 3008;  // a host command other than 101 and 102
constexpr int NotOurs = 3009;         // 102 with a dialog object this facility did not hand out
constexpr int Refused = 3010;         // the facility will not hand out a dialog object now (busy)

static_assert(CodeRange::dialogFacility(NoApplication) && CodeRange::dialogFacility(Refused),
              "the dialog facilities' codes lie in their range");

// A short text for one of the codes above, for messages.
const char* describe(int code);

}  // namespace DialogResult
