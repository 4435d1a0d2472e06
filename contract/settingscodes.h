#pragma once

#include "contract/coderanges.h"

// The result codes of our settings store (hostkit's IniSettings), in the store's range, so a code
// the driver passes on from a write still says it came from the settings store.
struct SettingsCodes {
    enum Error : int {
        NoError = 0,
        InvalidName = 2001,  // a null or unstorable section, key or text (line breaks, '=' in a key...)
        CreateFolderFailed = 2002,
        SaveFailed = 2003,    // the temporary file could not be written, synced or renamed
        NotLoaded = 2004,     // the file exists but cannot be read, or is no regular file
        TextTooLong = 2005,   // longer than its reader can take back (the driver's port name)
        EmptyText = 2006,     // an empty text where one is needed (the port name)
        ReadOnly = 2007,      // the file grants no write permission
        FileTooLarge = 2008,  // the file, or the file the write would make, is over the store's limit
        Busy = 2009,          // another writer held the lock for longer than the lock wait
    };

    // A short text for one of the codes above, for messages.
    static const char* describe(int code);
};

static_assert(CodeRange::settingsStore(SettingsCodes::InvalidName) && CodeRange::settingsStore(SettingsCodes::Busy),
              "the settings store's codes must stay inside its range");
