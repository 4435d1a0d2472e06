#pragma once

#include <functional>
#include <string>
#include <vector>

#include "basiciniutilinterface.h"

// The settings store of our command-line host: an INI file of "[Section]" headers and
// "Key=Value" lines. Sections and keys are case-sensitive; blanks around keys and values are not
// part of them. Lines this class does not understand (comments, blank lines, other sections) are
// kept as they are when the file is saved.
//
// The file is read once, on construction; a missing file is an empty store. Every write saves the
// whole file at once, and a save never leaves a half-written file behind: the new text goes to a
// temporary file in the same folder, which is synced, renamed over the old file, and the folder
// synced in turn. A crash at any moment leaves either the old or the new file.
//
// Writes answer 0 on success and one of the `Error` codes otherwise; a failed write leaves both
// the file and the values in memory as they were. Numbers are written and read independently of
// the process locale, doubles with enough digits to read back the same value.
//
// Not thread-safe: the host serialises the driver's calls.
class IniSettings : public BasicIniUtilInterface {
public:
    enum Error : int {
        NoError = 0,
        InvalidName = 2001,  // a null or unstorable section, key or text (line breaks, '=' in a key...)
        CreateFolderFailed = 2002,
        SaveFailed = 2003,  // the temporary file could not be written, synced or renamed
        NotLoaded = 2004,   // the file exists but could not be read; saving would lose its content
    };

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

    const std::string& path() const { return path_; }

    // Test seam: called during every save once the temporary file is complete and synced, just
    // before it is renamed over the settings file. Answering false abandons the save as a failed
    // one (the temporary file is removed, the write answers SaveFailed).
    using SaveHook = std::function<bool(const std::string& temporaryPath)>;
    void setSaveHook(SaveHook hook) { saveHook_ = std::move(hook); }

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

    const std::string* find(const char* section, const char* key) const;
    int store(const char* section, const char* key, const std::string& value);
    int save() const;

    std::string path_;
    std::vector<Line> lines_;
    bool loadFailed_ = false;
    SaveHook saveHook_;
};
