#pragma once

// The settings store's file operations on Windows, under the names and shapes the store
// (inisettings.cpp) calls its POSIX ones by, so the store's own rules (re-read under the lock,
// change one key, replace atomically, refuse what it cannot read back) are written once.
//
// Paths are UTF-8, as everywhere in our code, and reach the system as UTF-16. Reasons are
// FormatMessage's words for the system's error.
//
// What differs from POSIX, and why:
// - Writers lock "<file>.lock" beside the settings file (LockFileEx, byte 0), not the file
//   itself: Windows cannot rename over a file that anybody holds open, and its byte-range locks
//   are mandatory, so a lock on the settings file would keep readers out. The lock file is empty,
//   hidden and never replaced, so it needs no re-check after the lock is had; it stays.
// - The settings file is read by name under that lock, and never held open across the save.
// - The new text replaces the file with ReplaceFileW, which keeps the old file's attributes and
//   access rights (as POSIX keeps its mode), or with MoveFileExW (REPLACE_EXISTING and
//   WRITE_THROUGH) when there is no old file yet.
// - Symbolic links are not followed: the file named is the file saved.
// - "Read-only" is the file's read-only attribute.

#include <sys/stat.h>

#include <chrono>
#include <string>

#include "hostkit/inisettings.h"

namespace WinSettingsFile {

// %APPDATA% (the roaming application data folder), else the profile's AppData\Roaming, else ".".
std::string applicationDataFolder();

std::string folderOf(const std::string& path);
std::string baseNameOf(const std::string& path);
// Why `folder` is no folder to make another one in, or empty when it is one.
std::string notAFolder(const std::string& folder);
// Makes `folder`, whose parent is a folder; true also when somebody else just made it.
bool makeFolder(const std::string& folder, std::string& reason);
// `target` is `path`: links are not followed on Windows.
bool followLinks(const std::string& path, std::string& target, std::string& reason);
// NoError for a regular file or none; NotLoaded with the reason for a folder or a device.
int checkRegular(const std::string& path, std::string& reason);
// The settings file's text, read by name; `lockFd` is the save's lock, held while it reads. A
// missing file is an empty text.
int readBounded(int lockFd, const std::string& path, std::string& content, std::string& reason);
// The settings file's text, or why it cannot be had; a missing file is an empty text.
std::string loadFile(const std::string& path, std::string& content);
// False when the file has the read-only attribute.
bool grantsWrite(const std::string& path, const struct stat& lockFacts);
// Removes "<base>.tmp-<pid>-XXXXXX" files in `folder`, which only a writer that died leaves.
void removeStaleTemporaries(const std::string& folder, const std::string& base);
// Writes `content` to a temporary file beside `target`, flushes it, calls `hook`, and puts it in
// place of `target`.
int replaceFile(const std::string& target, const struct stat& lockFacts, const std::string& content,
                const IniSettings::SaveHook& hook, std::string& reason);

// The lock every writer of one settings file holds from re-reading it to replacing it.
class SettingsFileLock {
public:
    SettingsFileLock() = default;
    SettingsFileLock(const SettingsFileLock&) = delete;
    SettingsFileLock& operator=(const SettingsFileLock&) = delete;
    ~SettingsFileLock();

    // NoError, Busy once `wait` has passed with another writer holding it, or SaveFailed.
    int acquire(const std::string& path, std::chrono::milliseconds wait, std::string& reason);
    // The lock file as a C runtime descriptor, -1 before the lock is had.
    int fd() const { return descriptor; }
    // Nothing to undo: the settings file is not created to be locked.
    void discard(const std::string&) {}

private:
    void* handle = nullptr;
    int descriptor = -1;
};

}  // namespace WinSettingsFile
