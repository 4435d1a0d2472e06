/*
 * Reads a settings file whole and saves it by writing a temporary file beside it and then swapping
 * that in, so the target is never written in place. A save takes SettingsFileLock first, re-reads
 * with readBounded, then calls replaceFile; the lock object's destructor ends the turn. Readers go
 * through loadFile, which takes no lock. The functions share no state: what a save must remember
 * lies in the lock object and in the temporary's name. Failures come back with words in `reason`,
 * and opening or replacing a file that another program holds is retried for a bounded time.
 */
#include "hostkit/winsettingsfile.h"

#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <fcntl.h>
#include <thread>
#include <vector>

#include "hostkit/boundedread.h"
#include "hostkit/winsystem.h"
#include "hostkit/wintext.h"

using WinText::narrow;
using WinText::wide;

namespace WinSettingsFile {

namespace {

std::string osReason(DWORD error) { return WinSystem::message(error); }

bool isMissing(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

// A file another program (a virus scanner, an editor saving) holds for a moment is tried again
// for this long before a replace or a read gives up.
constexpr int sharingRetries = 50;
// 50 tries with 20 ms after each make about one second in all.
constexpr std::chrono::milliseconds sharingPause{20};

// Access denied counts as passing trouble for putInPlace, so a lasting refusal is reported only
// after the whole second of retries. Opening for reading and opening the lock file retry a sharing
// violation alone.
bool isSharingTrouble(DWORD error) {
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION || error == ERROR_ACCESS_DENIED;
}

// Opened for reading by name, letting others read, write, rename and delete it meanwhile.
HANDLE openForReading(const std::string& path) {
    HANDLE file = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < sharingRetries; ++attempt) {
        file = CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        // A missing file ends the loop at once, so a first start without settings does not wait
        // out the retries.
        if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_SHARING_VIOLATION) break;
        std::this_thread::sleep_for(sharingPause);
    }
    return file;
}

std::string notRegularReason(const std::string& path, const char* kind) {
    return "the settings file " + path + " is " + kind + ", not a regular file; it is neither read nor written";
}

// Leaves `file` open on every return; readBounded, which opened it, closes it.
int readOpened(HANDLE file, const std::string& path, std::string& content, std::string& reason) {
    // checkRegular tells only folders apart by their attributes; a device shows here, by the type
    // of the open handle, before any byte is read.
    if (GetFileType(file) != FILE_TYPE_DISK) {
        reason = notRegularReason(path, "a device");
        return IniSettings::NotLoaded;
    }
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file, &size)) {
        reason = "the settings file " + path + " cannot be read: " + osReason(GetLastError());
        return IniSettings::NotLoaded;
    }
    // The file is read from its start in order, so each read goes on where the last one ended.
    const int result = BoundedRead::readWithinLimit(
        static_cast<unsigned long long>(size.QuadPart), content,
        [&](char* buffer, std::size_t count, std::size_t) -> long long {
            // Answers the bytes got, 0 at the end of the file, or -1 with `reason` already set
            // while the system's error is still at hand.
            DWORD got = 0;
            if (!ReadFile(file, buffer, static_cast<DWORD>(count), &got, nullptr)) {
                reason = "the settings file " + path + " cannot be read: " + osReason(GetLastError());
                return -1;
            }
            return got;
        });
    if (result == IniSettings::FileTooLarge) reason = BoundedRead::tooLargeReason(path);
    return result;
}

// The search pattern in removeStaleTemporaries matches any tail, so the name is checked in full
// before anything is deleted. For base "a.ini", "a.ini.tmp-1234-Ab3xY9" passes: digits up to the
// dash at index 4 of the rest, then exactly six letters or digits. "a.ini.tmp-12-abc" fails on its
// three-character tail. A change to the names makeTemporary builds must be made here too.
bool isOurTemporary(const std::string& name, const std::string& base) {
    const std::string prefix = base + ".tmp-";
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return false;
    const std::string rest = name.substr(prefix.size());
    const std::size_t dash = rest.find('-');
    if (dash == 0 || dash == std::string::npos) return false;
    for (std::size_t i = 0; i < dash; ++i)
        if (!std::isdigit(static_cast<unsigned char>(rest[i]))) return false;
    const std::string unique = rest.substr(dash + 1);
    return unique.size() == 6 && std::all_of(unique.begin(), unique.end(),
                                             [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

// "<target>.tmp-<pid>-XXXXXX", made new so that no other writer's file is taken over.
HANDLE makeTemporary(const std::string& target, std::string& temporary, DWORD& error) {
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    LARGE_INTEGER counter{};
    QueryPerformanceCounter(&counter);
    // The thread id is mixed in so that two threads reading the same counter value start from
    // different seeds; the process id in the name keeps processes apart.
    unsigned long long seed =
        static_cast<unsigned long long>(counter.QuadPart) ^ (GetCurrentThreadId() * 2654435761ULL);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string unique;
        for (int i = 0; i < 6; ++i) {
            seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
            // The shift keeps the upper 31 bits, since the low bits of such a generator repeat in
            // short cycles. `sizeof letters` is 63 with the closing zero, so the remainder picks
            // one of the 62 characters.
            unique += letters[(seed >> 33) % (sizeof letters - 1)];
        }
        temporary = target + ".tmp-" + std::to_string(GetCurrentProcessId()) + "-" + unique;
        HANDLE file =
            CreateFileW(wide(temporary).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) return file;
        error = GetLastError();
        // Only a name already taken is worth another try, and `seed` runs on, so that try gets a
        // new name. Here `file` is INVALID_HANDLE_VALUE.
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return file;
    }
    return INVALID_HANDLE_VALUE;
}

// One WriteFile may take less than it was offered, so the rest is offered again. Empty content
// succeeds without a write.
bool writeAll(HANDLE file, const std::string& content) {
    std::size_t done = 0;
    while (done < content.size()) {
        DWORD wrote = 0;
        if (!WriteFile(file, content.data() + done, static_cast<DWORD>(content.size() - done), &wrote, nullptr))
            return false;
        done += wrote;
    }
    return true;
}

// ReplaceFileW when there is a file to replace (its attributes and access rights carry over),
// MoveFileExW for the first save; each tried again while another program holds the file.
bool putInPlace(const std::string& temporary, const std::string& target, DWORD& error) {
    const std::wstring from = wide(temporary);
    const std::wstring to = wide(target);
    for (int attempt = 0; attempt < sharingRetries; ++attempt) {
        // Asked anew on each try, because the target can appear or vanish between tries and that
        // decides which call fits.
        const bool exists = GetFileAttributesW(to.c_str()) != INVALID_FILE_ATTRIBUTES;
        const bool done =
            exists
                ? ReplaceFileW(to.c_str(), from.c_str(), nullptr,
                               REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS, nullptr, nullptr) != 0
                : MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
        if (done) return true;
        error = GetLastError();
        // If the target was there a moment ago and is now missing, the next round moves the
        // temporary in instead. Missing with no target to begin with means the temporary or its
        // folder is gone, which waiting does not mend.
        if (!isSharingTrouble(error) && !(exists && isMissing(error))) return false;
        std::this_thread::sleep_for(sharingPause);
    }
    return false;
}

}  // namespace

// Separators at the end are cut so that a name can be joined on, but a text of three characters or
// fewer stays whole: "C:\Data\" becomes "C:\Data", while "C:\" keeps its root.
std::string applicationDataFolder() {
    std::string folder = WinText::environment("APPDATA");
    if (folder.empty()) {
        const std::string profile = WinText::environment("USERPROFILE");
        if (!profile.empty()) folder = profile + "\\AppData\\Roaming";
    }
    while (folder.size() > 3 && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
    return folder.empty() ? std::string(".") : folder;
}

// Both separators count. "C:\app\a.ini" gives "C:\app", "C:\a.ini" gives "C:\", "\a.ini" gives
// "\", "C:a.ini" gives "C:" and a bare "a.ini" gives ".".
std::string folderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of("\\/");
    if (slash == std::string::npos) {
        // "C:name" is in the drive's present folder.
        return path.size() >= 2 && path[1] == ':' ? path.substr(0, 2) : ".";
    }
    // The root of a drive keeps its separator: "C:\".
    if (slash == 0 || (slash == 2 && path[1] == ':')) return path.substr(0, slash + 1);
    return path.substr(0, slash);
}

std::string baseNameOf(const std::string& path) {
    const std::size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Each answer but the empty one starts with a space or a colon, so it reads on from a folder name
// put before it.
std::string notAFolder(const std::string& folder) {
    const DWORD attributes = GetFileAttributesW(wide(folder).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        return isMissing(error) ? " does not exist" : ": " + osReason(error);
    }
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? std::string() : " is not a folder";
}

// CreateDirectoryW makes the last level only; a missing parent is a failure with its reason.
bool makeFolder(const std::string& folder, std::string& reason) {
    if (CreateDirectoryW(wide(folder).c_str(), nullptr)) return true;
    const DWORD error = GetLastError();
    if (error == ERROR_ALREADY_EXISTS) return true;
    reason = osReason(error);
    return false;
}

bool followLinks(const std::string& path, std::string& target, std::string&) {
    target = path;
    return true;
}

int checkRegular(const std::string& path, std::string& reason) {
    const DWORD attributes = GetFileAttributesW(wide(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        if (isMissing(error)) return IniSettings::NoError;
        reason = "the settings file " + path + " cannot be read: " + osReason(error);
        return IniSettings::NotLoaded;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        reason = notRegularReason(path, "a folder");
        return IniSettings::NotLoaded;
    }
    return IniSettings::NoError;
}

int readBounded(int, const std::string& path, std::string& content, std::string& reason) {
    // Cleared first, so that a missing file, which is no error, leaves an empty text and not the
    // caller's old one.
    content.clear();
    HANDLE file = openForReading(path);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (isMissing(error)) return IniSettings::NoError;
        reason = "the settings file " + path + " cannot be read: " + osReason(error);
        return IniSettings::NotLoaded;
    }
    const int code = readOpened(file, path, content, reason);
    CloseHandle(file);
    return code;
}

std::string loadFile(const std::string& path, std::string& content) {
    std::string reason;
    if (checkRegular(path, reason) != IniSettings::NoError) return reason;
    // The -1 stands for no lock held. The result code is not needed, as `reason` stays empty for a
    // missing file and is filled when opening or reading fails.
    readBounded(-1, path, content, reason);
    return reason;
}

bool grantsWrite(const std::string& path, const struct stat&) {
    const DWORD attributes = GetFileAttributesW(wide(path).c_str());
    // A file whose attributes cannot be had, such as one not saved yet, counts as writable; a real
    // obstacle then shows in the save itself.
    return attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_READONLY) == 0;
}

// Call it with the lock held. The process id in a name is not checked against running processes,
// so the temporary of a writer between closing and replacing would match as well.
void removeStaleTemporaries(const std::string& folder, const std::string& base) {
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW(wide(folder + "\\" + base + ".tmp-*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    std::vector<std::string> stale;
    do {
        const std::string name = narrow(found.cFileName);
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && isOurTemporary(name, base))
            stale.push_back(name);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    // Deleted only after the search is closed, so the folder does not change under the
    // enumeration. A file that cannot be deleted is left for a later call.
    for (const std::string& name : stale) DeleteFileW(wide(folder + "\\" + name).c_str());
}

int replaceFile(const std::string& target, const struct stat&, const std::string& content,
                const IniSettings::SaveHook& hook, std::string& reason) {
    const std::string folder = folderOf(target);
    std::string temporary;
    DWORD error = ERROR_FILE_EXISTS;
    HANDLE file = makeTemporary(target, temporary, error);
    if (file == INVALID_HANDLE_VALUE) {
        reason = "cannot make a temporary file in " + folder + ": " + osReason(error);
        return IniSettings::SaveFailed;
    }
    // Flushed before the swap, so that a power cut cannot leave the target's name on text that
    // never reached the disk.
    const bool written = writeAll(file, content) && FlushFileBuffers(file);
    // Kept at once, because CloseHandle may overwrite the last error; the message below uses it
    // when the write or the flush failed.
    const DWORD writeError = GetLastError();
    // The temporary was opened without sharing, so it must be closed before the hook or
    // ReplaceFileW can open it.
    const bool closed = CloseHandle(file) != 0;
    if (!written || !closed) {
        reason = "cannot write the settings to " + folder + ": " + osReason(written ? GetLastError() : writeError);
        DeleteFileW(wide(temporary).c_str());
        return IniSettings::SaveFailed;
    }
    // The hook sees the complete, closed temporary while the target is still the old file; false
    // gives the save up. An empty hook is skipped.
    if (hook && !hook(temporary)) {
        reason = "the save was abandoned";
        DeleteFileW(wide(temporary).c_str());
        return IniSettings::SaveFailed;
    }
    if (!putInPlace(temporary, target, error)) {
        reason = "cannot replace the settings file " + target + ": " + osReason(error);
        DeleteFileW(wide(temporary).c_str());
        return IniSettings::SaveFailed;
    }
    return IniSettings::NoError;
}

SettingsFileLock::~SettingsFileLock() {
    // A lock never had, or one whose acquire failed, leaves -1 here and nothing to release.
    if (descriptor < 0) return;
    OVERLAPPED at{};
    // The zeroed OVERLAPPED and the length 1 name byte 0, the same range acquire locked. It is
    // unlocked explicitly because Windows may release the locks of a closed handle only later.
    UnlockFileEx(handle, 0, 1, 0, &at);
    // The descriptor owns the handle and closes it.
    _close(descriptor);
}

// Call it once per object, as the destructor releases a single lock. Opening the lock file has its
// own retries of about a second, which do not count towards `wait`.
int SettingsFileLock::acquire(const std::string& path, std::chrono::milliseconds wait, std::string& reason) {
    const std::string lockPath = path + ".lock";
    HANDLE file = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < sharingRetries && file == INVALID_HANDLE_VALUE; ++attempt) {
        file = CreateFileW(wide(lockPath).c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_HIDDEN, nullptr);
        if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_SHARING_VIOLATION) break;
        if (file == INVALID_HANDLE_VALUE) std::this_thread::sleep_for(sharingPause);
    }
    if (file == INVALID_HANDLE_VALUE) {
        reason = "the settings file " + path + " cannot be locked: " + lockPath + ": " + osReason(GetLastError());
        return IniSettings::SaveFailed;
    }
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        OVERLAPPED at{};
        // Every writer may open the lock file; this byte is what keeps them apart, and Windows
        // allows locking it though the file is empty. Failing immediately and polling gives the
        // wait a limit, which a blocking call on this synchronous handle would not have.
        if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) break;
        const DWORD error = GetLastError();
        if (error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING) {
            CloseHandle(file);
            reason = "the settings file " + path + " cannot be locked: " + osReason(error);
            return IniSettings::SaveFailed;
        }
        // Checked after a try, so a `wait` of zero still makes one attempt.
        if (std::chrono::steady_clock::now() >= deadline) {
            CloseHandle(file);
            reason = "the settings file " + path + " is being saved by another program; try again";
            return IniSettings::Busy;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // On success the descriptor owns the handle, and only _close may end it. On failure the handle
    // is still ours, so it is unlocked and closed by hand.
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDONLY);
    if (fd < 0) {
        OVERLAPPED at{};
        UnlockFileEx(file, 0, 1, 0, &at);
        CloseHandle(file);
        reason = "the settings file " + path + " cannot be locked: no descriptor for its lock";
        return IniSettings::SaveFailed;
    }
    // Set only now that nothing can fail any more, so the destructor never touches a handle
    // already closed above.
    handle = file;
    descriptor = fd;
    return IniSettings::NoError;
}

}  // namespace WinSettingsFile
