#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "contract/contractnames.h"
#include "contract/settingscodes.h"
#include "host/basiciniutilinterface.h"

// The text of an INI file as lines: "[Section]" headers, "Key=Value" entries and every other line
// (comments, blank lines, lines without '=') kept as it stands, so a file saved again differs
// only in the entries that were set. Sections and keys are case-sensitive; blanks around keys and
// values are not part of them; a CR before a line's LF is dropped.
class IniDocument {
public:
    IniDocument() = default;
    explicit IniDocument(std::string_view content);

    // The first value of `key` in the first block of `section` that has it, or null. Entries
    // above the first header belong to no section and are never found.
    const std::string* find(std::string_view section, std::string_view key) const;

    // Replaces the value where it stands, or adds the entry after the last entry of the
    // section's first block, or adds the section at the end.
    void set(const std::string& section, const std::string& key, const std::string& value);

    // Every line, each ended by LF.
    std::string text() const;

private:
    struct Line {
        enum Kind {
            Other,
            Section,
            Entry
        } kind = Other;
        std::string text;   // as read, or as formed for a written entry
        std::string name;   // section name or key
        std::string value;  // entries only
    };

    std::vector<Line> lines;
};

// The settings store of our command-line host: an INI file (see IniDocument), read once on
// construction; a missing file is an empty store.
//
// Every write re-reads the file under an advisory lock (flock on the file itself) and changes
// only the key it was asked to set, so two programs, or two objects, that loaded the file at
// different times never undo each other's settings. A write of the value already stored leaves
// the file untouched. Otherwise the whole new text goes to a temporary file in the same folder,
// which is synced, renamed over the old file, and the folder synced in turn: a crash at any
// moment leaves either the old or the new file. Temporary files of a writer that was killed are
// removed by the next save. A settings file that is a symbolic link is written through to the
// file it names, and the link stays. A hard link does not: the rename gives the name a new file,
// and the file's other names keep the old text. Writing in place to keep them would give up the
// atomic save, which matters more.
//
// Writes answer 0 on success and one of the `Error` codes otherwise, with `lastErrorReason()`
// saying why in words a host can show; a failed write leaves both the file and the values in
// memory as they were. Everything that can be checked is checked before anything is written:
// names and texts that would not read back as given, a "PortName" the driver could not read
// back whole, a read-only file, a file over `maxFileSize` (which is never read, and never
// replaced), anything that is not a regular file once links are followed (a folder, a named pipe,
// a device: never even opened). Numbers are written and read independently of the process
// locale, doubles with enough digits to read back the same value.
//
// Safe to share between threads: a host may show and store the port from one thread while
// another links, without its own mutex. A read takes the document as it stands and searches it
// without holding anything, so it never waits for a save nor for another read; a save builds the
// new document aside and puts it in place only once the file holds it, and the old one lives on
// until its last reader is done with it. Saves of one store run one at a time.
class IniSettings : public BasicIniUtilInterface {
public:
    // The settings store's codes, valued from the contract (contract/settingscodes.h says what each
    // means): TextTooLong is a "PortName" over ZorviNames::MaxPortNameLength, FileTooLarge a file,
    // or the file a write would make, over maxFileSize.
    enum Error : int {
        NoError = SettingsCodes::NoError,
        InvalidName = SettingsCodes::InvalidName,
        CreateFolderFailed = SettingsCodes::CreateFolderFailed,
        SaveFailed = SettingsCodes::SaveFailed,
        NotLoaded = SettingsCodes::NotLoaded,
        TextTooLong = SettingsCodes::TextTooLong,
        EmptyText = SettingsCodes::EmptyText,
        ReadOnly = SettingsCodes::ReadOnly,
        FileTooLarge = SettingsCodes::FileTooLarge,
        Busy = SettingsCodes::Busy,
    };

    // Larger files are refused unread: a settings file is a few hundred bytes.
    static constexpr std::size_t maxFileSize = std::size_t{1024} * 1024;

    explicit IniSettings(std::string path);

    // $XDG_CONFIG_HOME/zorvidome/ZorviDome.ini, else $HOME/.config/zorvidome/ZorviDome.ini.
    // A save makes this path's folder and the configuration folder that holds it (.config, or
    // $XDG_CONFIG_HOME), but no more: the home, or the folder XDG_CONFIG_HOME is to be in, must
    // exist. The folder of any other path is made only in a folder that exists.
    // On Windows: %APPDATA%\zorvidome\ZorviDome.ini (winsettingsfile.h: how the rules are kept there).
    static std::string defaultPath();

    int readInt(const char* section, const char* key, const int& defaultValue) override;
    int writeInt(const char* section, const char* key, const int& value) override;
    int writeDouble(const char* section, const char* key, const double& value) override;
    void readString(const char* section, const char* key, const char* defaultText, char* destination,
                    int size) override;
    int writeString(const char* section, const char* key, const char* text) override;

    // The stored value, or `defaultValue` when there is none or it is no number.
    double readDouble(const char* section, const char* key, double defaultValue);

    const std::string& path() const { return settingsPath; }

    // Why the file could not be loaded on construction (not a regular file, unreadable, too
    // large), or empty when it was loaded or did not exist. The store is then empty.
    const std::string& loadFailure() const { return loadReason; }

    // Why the last write failed, or why the file could not be read on construction; empty after
    // a write that succeeded. With several threads writing, the last write is whichever thread's
    // ended last.
    std::string lastErrorReason() const;

    // How long a write waits for another writer's lock before it answers Busy.
    void setLockWait(std::chrono::milliseconds wait);

    // Test seam: called during every save once the temporary file is complete and synced, just
    // before it is renamed over the settings file. Answering false abandons the save as a failed
    // one (the temporary file is removed, the write answers SaveFailed). It runs while the save
    // holds the store, so it must not write to this store itself.
    using SaveHook = std::function<bool(const std::string& temporaryPath)>;
    void setSaveHook(SaveHook hook);

private:
    // The default settings folder, and the folder its folders are made in, which must exist.
    struct DefaultFolders {
        std::string settings;   // .../zorvidome
        std::string base;       // the home folder, or the folder that holds $XDG_CONFIG_HOME
        std::string baseWords;  // the base named for a reason
    };
    static DefaultFolders defaultFolders();
    // Makes the folder of the settings file when it is missing, as far as it may be made.
    bool makeFolder(const std::string& folder, std::string& reason) const;

    // Tells whether a stored text already holds the value being written.
    using SameValue = std::function<bool(const std::string& stored)>;

    int store(const char* section, const char* key, const std::string& value, const SameValue& same);
    int checkText(const char* section, const char* key, const std::string& value);
    int fail(int code, std::string reason);

    // The document as it stands, for one read.
    std::shared_ptr<const IniDocument> snapshot() const;
    // Puts a document the file now holds in place of the one in memory.
    void commit(IniDocument saved);

    const std::string settingsPath;
    std::string loadReason;  // set once, on construction
    // As the environment named them when the store was made.
    const DefaultFolders initialFolders = defaultFolders();

    // Held by a save from its checks to its commit; also guards what a save is configured with.
    std::mutex saveMutex;
    std::chrono::milliseconds lockWait{5000};
    SaveHook saveHook;

    // Held only for moments: to take or replace the document, or the reason.
    mutable std::mutex stateMutex;
    std::shared_ptr<const IniDocument> document = std::make_shared<const IniDocument>();
    std::string failureReason;
};
