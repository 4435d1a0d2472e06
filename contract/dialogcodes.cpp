/*
 * Turns a dialog facility's code into a fixed text; the texts are string literals, so the pointer
 * stays valid and nobody frees it.
 */
#include "contract/dialogcodes.h"

const char* DialogResult::describe(int code) {
    // Ok has no case, so 0 would get the default error text here; hostCodeMeaning answers 0 itself
    // before it looks at ranges.
    switch (code) {
        case NoApplication: return "the dialog facility has no application to show a window in";
        case BadArgument: return "the dialog facility was asked with a missing name or object";
        case FileUnreadable: return "the dialog file cannot be read";
        case NotADialog: return "the dialog file holds no dialog";
        case NotLoaded: return "the dialog was run before its file was loaded";
        case NoSuchWidget: return "the dialog file lacks a widget the driver needs";
        case WrongKind: return "a widget of the dialog file is of the wrong kind";
        case UnknownCommand: return "the dialog facility does not know the driver's request";
        case NotOurs: return "the driver gave back a dialog the facility did not hand out";
        case Refused: return "the dialog facility will not open a dialog now";
        // hostCodeMeaning passes on 3000 to 3099 whole, so a code without a case, such as 3050,
        // ends here.
        default: return "the dialog facility reported an error";
    }
}
