#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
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
// file it names, and the link stays.
//
// Writes answer 0 on success and one of the `Error` codes otherwise, with `lastErrorReason()`
// saying why in words a host can show; a failed write leaves both the file and the values in
// memory as they were. Everything that can be checked is checked before anything is written:
// names and texts that would not read back as given, a "PortName" the driver could not read
// back whole, a read-only file, a file over `maxFileSize` (which is never read, and never
// replaced). Numbers are written and read independently of the process locale, doubles with
// enough digits to read back the same value.
//
// Not thread-safe: the host serialises the driver's calls.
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

    // Why the last write failed, or why the file could not be read on construction; empty after
    // a write that succeeded.
    const std::string& lastErrorReason() const { return failureReason; }

    // How long a write waits for another writer's lock before it answers Busy.
    void setLockWait(std::chrono::milliseconds wait) { lockWait = wait; }

    // Test seam: called during every save once the temporary file is complete and synced, just
    // before it is renamed over the settings file. Answering false abandons the save as a failed
    // one (the temporary file is removed, the write answers SaveFailed).
    using SaveHook = std::function<bool(const std::string& temporaryPath)>;
    void setSaveHook(SaveHook hook) { saveHook = std::move(hook); }

private:
    // Tells whether a stored text already holds the value being written.
    using SameValue = std::function<bool(const std::string& stored)>;

    int store(const char* section, const char* key, const std::string& value, const SameValue& same);
    int checkText(const char* section, const char* key, const std::string& value);
    int fail(int code, std::string reason);

    std::string settingsPath;
    IniDocument document;
    std::string failureReason;
    std::chrono::milliseconds lockWait{5000};
    SaveHook saveHook;
};
