/*
 * Turns a settings store code into a fixed text that the caller must not free; hostCodeMeaning
 * sends it the codes 2000 to 2099.
 */
#include "contract/settingscodes.h"

const char* SettingsCodes::describe(int code) {
    switch (code) {
        case InvalidName: return "the settings store refused the name or the value";
        case CreateFolderFailed: return "the settings folder could not be created";
        case SaveFailed: return "the settings file could not be saved";
        case NotLoaded: return "the settings file exists but could not be read";
        case TextTooLong: return "the text is longer than the driver can read back";
        case EmptyText: return "the settings store needs a text there, not an empty one";
        case ReadOnly: return "the settings file is read-only";
        case FileTooLarge: return "the settings file is too large";
        case Busy: return "another program held the settings file locked too long";
        // Takes codes without a case, such as 2050, and also NoError: a direct call with 0 reads
        // as a refusal, so callers test for success first.
        default: return "the settings store refused";
    }
}
