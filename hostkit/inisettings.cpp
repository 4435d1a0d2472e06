#include "hostkit/inisettings.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>
#include <utility>

#ifdef _WIN32
#include "hostkit/winsettingsfile.h"
#else
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <fast_float/fast_float.h>
#include <fmt/format.h>

#include "contract/contractnames.h"
#include "hostkit/boundedread.h"

namespace {

std::string trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return std::string();
    const std::size_t last = text.find_last_not_of(" \t");
    return std::string(text.substr(first, last - first + 1));
}

bool hasLineBreak(const char* text) { return std::strpbrk(text, "\r\n") != nullptr; }

bool hasOuterBlanks(const char* text) {
    const std::size_t n = std::strlen(text);
    return n != 0 && (std::strchr(" \t", text[0]) != nullptr || std::strchr(" \t", text[n - 1]) != nullptr);
}

// A hand-edited file may well have a leading '+', which the number readers do not take.
const char* skipPlus(const std::string& text) {
    const char* p = text.data();
    if (!text.empty() && *p == '+') ++p;
    return p;
}

// fast_float gives infinity for a number too large and zero for one too small; such a value was
// never written by us and reads as no number, as it always has.
bool outOfRange(const char* first, const char* last, double value) {
    if (std::isinf(value)) {
        const char* p = first + (first != last && *first == '-' ? 1 : 0);
        return p == last || (*p != 'i' && *p != 'I');
    }
    if (value != 0.0) return false;
    for (const char* p = first; p != last && *p != 'e' && *p != 'E'; ++p)
        if (*p >= '1' && *p <= '9') return true;
    return false;
}

// The same double to the bit, so writing -0 over a stored 0 is a change like any other.
bool sameBits(double a, double b) {
    std::uint64_t x = 0;
    std::uint64_t y = 0;
    std::memcpy(&x, &a, sizeof x);
    std::memcpy(&y, &b, sizeof y);
    return x == y;
}

#ifdef _WIN32
using namespace WinSettingsFile;
constexpr char folderSeparator = '\\';
#else
constexpr char folderSeparator = '/';

std::string osReason(int error) { return std::error_code(error, std::generic_category()).message(); }

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string baseNameOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Why `folder` is no folder to make another one in, or empty when it is one.
std::string notAFolder(const std::string& folder) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) return errno == ENOENT ? " does not exist" : ": " + osReason(errno);
    return S_ISDIR(st.st_mode) ? std::string() : " is not a folder";
}

// Makes `folder`, whose parent is a folder; true also when somebody else just made it.
bool makeFolder(const std::string& folder, std::string& reason) {
    if (::mkdir(folder.c_str(), 0755) == 0 || errno == EEXIST) return true;
    reason = osReason(errno);
    return false;
}

// The file a save has to replace: `path` itself, or the file its chain of symbolic links ends
// at (which need not exist yet). Renaming over the link would turn it into a plain file and
// leave the file it names with the old settings.
bool followLinks(const std::string& path, std::string& target, std::string& reason) {
    target = path;
    for (int hop = 0; hop < 40; ++hop) {
        struct stat st {};
        if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
        std::string link(4096, '\0');
        const ssize_t n = ::readlink(target.c_str(), link.data(), link.size());
        if (n < 0 || static_cast<std::size_t>(n) >= link.size()) {
            reason = "the settings file " + path +
                     " is a link that cannot be followed: " + osReason(n < 0 ? errno : ENAMETOOLONG);
            return false;
        }
        link.resize(static_cast<std::size_t>(n));
        target = link[0] == '/' ? link : folderOf(target) + "/" + link;
    }
    reason = "the settings file " + path + " is a link that cannot be followed: " + osReason(ELOOP);
    return false;
}

const char* kindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a named pipe";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "something else";
}

std::string notRegularReason(const std::string& path, mode_t mode) {
    std::string target;
    std::string ignored;
    std::string named = path;
    if (followLinks(path, target, ignored) && target != path) named += " (a link to " + target + ")";
    return "the settings file " + named + " is " + kindOf(mode) +
           ", not a regular file; it is neither read nor written";
}

// Refuses a settings file that is not a regular file once its links are followed, before anything
// opens it: opening a named pipe for reading waits for a writer (and takes a writer's bytes), and a
// device or a folder holds no settings to read, nor a place to save them. A missing file passes.
int checkRegular(const std::string& path, std::string& reason) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return IniSettings::NoError;
        reason = "the settings file " + path + " cannot be read: " + osReason(errno);
        return IniSettings::NotLoaded;
    }
    if (S_ISREG(st.st_mode)) return IniSettings::NoError;
    reason = notRegularReason(path, st.st_mode);
    return IniSettings::NotLoaded;
}

// Reads the whole settings file from `fd`, refusing anything but a regular file of at most
// maxFileSize bytes before reading it. A file checked before it was opened may have been swapped
// since, so it is checked again here.
int readBounded(int fd, const std::string& path, std::string& content, std::string& reason) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        reason = "the settings file " + path + " cannot be read: " + osReason(errno);
        return IniSettings::NotLoaded;
    }
    if (!S_ISREG(st.st_mode)) {
        reason = notRegularReason(path, st.st_mode);
        return IniSettings::NotLoaded;
    }
    const int result =
        BoundedRead::readWithinLimit(static_cast<unsigned long long>(st.st_size), content,
                                     [&](char* buffer, std::size_t count, std::size_t offset) -> long long {
                                         for (;;) {
                                             const ssize_t n = ::pread(fd, buffer, count, static_cast<off_t>(offset));
                                             if (n >= 0) return n;
                                             if (errno == EINTR) continue;
                                             reason =
                                                 "the settings file " + path + " cannot be read: " + osReason(errno);
                                             return -1;
                                         }
                                     });
    if (result == IniSettings::FileTooLarge) reason = BoundedRead::tooLargeReason(path);
    return result;
}

// The settings file's text, or why it cannot be had; a missing file is an empty text.
std::string loadFile(const std::string& path, std::string& content) {
    std::string reason;
    if (checkRegular(path, reason) != IniSettings::NoError) return reason;
    // O_NONBLOCK: should a named pipe take the file's place after the check, the open must not
    // wait for its writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        if (errno != ENOENT) reason = "the settings file " + path + " cannot be read: " + osReason(errno);
        return reason;
    }
    readBounded(fd, path, content, reason);
    ::close(fd);
    return reason;
}

// Root may write any file, so the permission the file's mode grants is what counts then; for
// everyone else the kernel's own answer does (ACLs included).
bool grantsWrite(const std::string& path, const struct stat& st) {
    if (::geteuid() == 0) return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
    return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
}

// The advisory lock every writer of a settings file holds from re-reading it to renaming the
// new text over it: flock on the settings file itself. The rename puts a new file in its place,
// so a lock obtained on a file that has been replaced meanwhile is given up and taken again on
// the present one. A missing file is created empty to have something to lock; `discard` removes
// it again when the save fails.
class SettingsFileLock {
public:
    SettingsFileLock() = default;
    SettingsFileLock(const SettingsFileLock&) = delete;
    SettingsFileLock& operator=(const SettingsFileLock&) = delete;
    ~SettingsFileLock() {
        if (descriptor >= 0) ::close(descriptor);
    }

    int acquire(const std::string& path, std::chrono::milliseconds wait, std::string& reason) {
        const auto deadline = std::chrono::steady_clock::now() + wait;
        for (int attempt = 0; attempt < 1000; ++attempt) {
            // O_NONBLOCK: a FIFO in the file's place must not hang the open.
            descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
            created = descriptor < 0 && errno == ENOENT;
            if (created) {
                descriptor = ::open(path.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
                if (descriptor < 0 && errno == EEXIST) continue;
            }
            if (descriptor < 0) {
                reason = "the settings file " + path + (created ? " cannot be made: " : " cannot be read: ") +
                         osReason(errno);
                return created ? IniSettings::SaveFailed : IniSettings::NotLoaded;
            }
            while (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
                if (errno == EINTR) continue;
                if (errno != EWOULDBLOCK) {
                    reason = "the settings file " + path + " cannot be locked: " + osReason(errno);
                    return IniSettings::SaveFailed;
                }
                if (std::chrono::steady_clock::now() >= deadline) {
                    reason = "the settings file " + path + " is being saved by another program; try again";
                    return IniSettings::Busy;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            struct stat held {};
            struct stat present {};
            if (::fstat(descriptor, &held) == 0 && held.st_nlink > 0 && ::stat(path.c_str(), &present) == 0 &&
                held.st_dev == present.st_dev && held.st_ino == present.st_ino) {
                return IniSettings::NoError;
            }
            ::close(descriptor);
            descriptor = -1;
        }
        reason = "the settings file " + path + " keeps being replaced; try again";
        return IniSettings::Busy;
    }

    int fd() const { return descriptor; }

    void discard(const std::string& path) {
        if (created) ::unlink(path.c_str());
        created = false;
    }

private:
    int descriptor = -1;
    bool created = false;
};

// Temporary files are named "<file>.tmp-<pid>-XXXXXX" (earlier versions: "<file>.tmp-XXXXXX").
// A writer makes one only while it holds the lock and renames or removes it before letting go,
// so any such file found by the holder of the lock was left by a writer that died.
bool isOurTemporary(const std::string& name, const std::string& base) {
    const std::string prefix = base + ".tmp-";
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return false;
    const std::string rest = name.substr(prefix.size());
    const std::size_t dash = rest.find('-');
    std::string unique = rest;
    if (dash != std::string::npos) {
        if (dash == 0) return false;
        for (std::size_t i = 0; i < dash; ++i)
            if (!std::isdigit(static_cast<unsigned char>(rest[i]))) return false;
        unique = rest.substr(dash + 1);
    }
    if (unique.size() != 6) return false;
    for (char c : unique)
        if (!std::isalnum(static_cast<unsigned char>(c))) return false;
    return true;
}

void removeStaleTemporaries(const std::string& folder, const std::string& base) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return;
    std::vector<std::string> stale;
    while (const dirent* entry = ::readdir(dir)) {
        if (isOurTemporary(entry->d_name, base)) stale.emplace_back(entry->d_name);
    }
    for (const std::string& name : stale) {
        struct stat st {};
        if (::fstatat(::dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
            ::unlinkat(::dirfd(dir), name.c_str(), 0);
        }
    }
    ::closedir(dir);
}

bool writeAll(int fd, const std::string& content) {
    std::size_t done = 0;
    while (done < content.size()) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno != EINTR) {
            return false;
        }
    }
    return true;
}

// Puts `content` in place of `target` atomically, keeping the old file's permissions (and its
// owner, when root saves a user's file).
int replaceFile(const std::string& target, const struct stat& old, const std::string& content,
                const IniSettings::SaveHook& hook, std::string& reason) {
    const std::string folder = folderOf(target);
    std::string temporary = target + ".tmp-" + std::to_string(::getpid()) + "-XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        reason = "cannot make a temporary file in " + folder + ": " + osReason(errno);
        return IniSettings::SaveFailed;
    }
    ::fchmod(fd, old.st_mode & 07777);
    if (::geteuid() == 0) (void)!::fchown(fd, old.st_uid, old.st_gid);
    const bool written = writeAll(fd, content) && ::fsync(fd) == 0;
    const int writeError = errno;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) {
        reason = "cannot write the settings to " + folder + ": " + osReason(written ? errno : writeError);
        ::unlink(temporary.c_str());
        return IniSettings::SaveFailed;
    }
    if (hook && !hook(temporary)) {
        reason = "the save was abandoned";
        ::unlink(temporary.c_str());
        return IniSettings::SaveFailed;
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        reason = "cannot replace the settings file " + target + ": " + osReason(errno);
        ::unlink(temporary.c_str());
        return IniSettings::SaveFailed;
    }
    // Makes the rename itself durable. The new file is in place already, so a folder that cannot
    // be synced (some file systems refuse) does not turn the write into a failure.
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return IniSettings::NoError;
}
#endif

// Makes the folders `folder` lacks below `from`, which must be a folder already.
bool makeFoldersBelow(const std::string& folder, const std::string& from, std::string& reason) {
    std::vector<std::string> missing;
    for (std::string f = folder; f != from && !notAFolder(f).empty(); f = folderOf(f)) {
        missing.push_back(f);
        if (folderOf(f) == f) break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (std::string why; !makeFolder(*it, why)) {
            reason = "cannot make the folder " + *it + ": " + why;
            return false;
        }
    }
    if (const std::string why = notAFolder(folder); !why.empty()) {
        reason = "cannot make the folder " + folder + ": " + folder + why;
        return false;
    }
    return true;
}

// Texts a reader takes back into a buffer of fixed size, and those that must not be empty.
struct TextRule {
    const char* section;
    const char* key;
    std::size_t maxLength;
    bool mayBeEmpty;
};

constexpr TextRule textRules[] = {
    {ZorviNames::SettingsSection, ZorviNames::PortNameKey, ZorviNames::MaxPortNameLength, false},
};

}  // namespace

IniDocument::IniDocument(std::string_view content) {
    std::size_t begin = 0;
    while (begin < content.size()) {
        std::size_t end = content.find('\n', begin);
        if (end == std::string_view::npos) end = content.size();
        Line line;
        line.text = std::string(content.substr(begin, end - begin));
        if (!line.text.empty() && line.text.back() == '\r') line.text.pop_back();
        const std::string t = trimmed(line.text);
        if (!t.empty() && t[0] != ';' && t[0] != '#') {
            if (t.front() == '[' && t.back() == ']') {
                line.kind = Line::Section;
                line.name = trimmed(std::string_view(t).substr(1, t.size() - 2));
            } else if (const std::size_t eq = t.find('='); eq != std::string::npos) {
                line.name = trimmed(std::string_view(t).substr(0, eq));
                line.value = trimmed(std::string_view(t).substr(eq + 1));
                if (!line.name.empty()) line.kind = Line::Entry;
            }
        }
        lines.push_back(std::move(line));
        begin = end + 1;
    }
}

const std::string* IniDocument::find(std::string_view section, std::string_view key) const {
    const std::string* current = nullptr;
    for (const Line& line : lines) {
        if (line.kind == Line::Section) {
            current = &line.name;
        } else if (line.kind == Line::Entry && current != nullptr && *current == section && line.name == key) {
            return &line.value;
        }
    }
    return nullptr;
}

void IniDocument::set(const std::string& section, const std::string& key, const std::string& value) {
    Line entry;
    entry.kind = Line::Entry;
    entry.name = key;
    entry.value = value;
    entry.text = key + "=" + value;

    const std::string* current = nullptr;
    for (Line& line : lines) {
        if (line.kind == Line::Section) {
            current = &line.name;
        } else if (line.kind == Line::Entry && current != nullptr && *current == section && line.name == key) {
            line = std::move(entry);
            return;
        }
    }
    // After the last entry of the section's first block, so comments and blank lines that lead
    // into the next section stay with it.
    std::size_t insertAt = lines.size();
    bool found = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].kind == Line::Section) {
            if (found) break;
            if (lines[i].name == section) {
                found = true;
                insertAt = i + 1;
            }
        } else if (found && lines[i].kind == Line::Entry) {
            insertAt = i + 1;
        }
    }
    if (found) {
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insertAt), std::move(entry));
        return;
    }
    if (!lines.empty() && !trimmed(lines.back().text).empty()) lines.push_back(Line{});
    Line header;
    header.kind = Line::Section;
    header.name = section;
    header.text = "[" + section + "]";
    lines.push_back(std::move(header));
    lines.push_back(std::move(entry));
}

std::string IniDocument::text() const {
    std::string content;
    for (const Line& line : lines) {
        content += line.text;
        // Reading drops one CR before the LF; a line that still ends in one keeps it that way.
        if (!line.text.empty() && line.text.back() == '\r') content += '\r';
        content += '\n';
    }
    return content;
}

IniSettings::IniSettings(std::string path) : settingsPath(std::move(path)) {
    std::string content;
    loadReason = loadFile(settingsPath, content);
    if (loadReason.empty()) document = std::make_shared<const IniDocument>(content);
    failureReason = loadReason;
}

IniSettings::DefaultFolders IniSettings::defaultFolders() {
    DefaultFolders folders;
#ifdef _WIN32
    folders.base = applicationDataFolder();
    folders.settings = folders.base + "\\zorvidome";
    folders.baseWords = "the application data folder " + folders.base + " (%APPDATA%)";
    return folders;
#else
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg != nullptr && xdg[0] == '/') {
        // A relative XDG_CONFIG_HOME is invalid and to be ignored.
        std::string config = xdg;
        while (config.size() > 1 && config.back() == '/') config.pop_back();
        folders.settings = config + "/zorvidome";
        folders.base = folderOf(config);
        folders.baseWords = folders.base + ", where XDG_CONFIG_HOME (" + config + ") is to be,";
        return folders;
    }
    const char* home = std::getenv("HOME");
    folders.base = home != nullptr ? home : "";
    if (folders.base.empty()) {
        passwd entry{};
        passwd* found = nullptr;
        char buffer[4096];
        if (::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr &&
            found->pw_dir != nullptr) {
            folders.base = found->pw_dir;
        }
    }
    if (folders.base.empty()) folders.base = ".";
    folders.settings = folders.base + "/.config/zorvidome";
    folders.baseWords = "the home folder " + folders.base;
    return folders;
#endif
}

std::string IniSettings::defaultPath() { return defaultFolders().settings + folderSeparator + "ZorviDome.ini"; }

bool IniSettings::makeFolder(const std::string& folder, std::string& reason) const {
    if (notAFolder(folder).empty()) return true;
    // The default folder is made on a first save, with the configuration folder that holds it
    // (~/.config, or $XDG_CONFIG_HOME) when that is missing too; the home, or the folder
    // XDG_CONFIG_HOME is to be in, never is: one that does not exist is a mistake to report, not a
    // tree to create. Any other settings file gets its own folder made, in a folder that exists.
    if (folder == initialFolders.settings) {
        if (const std::string why = notAFolder(initialFolders.base); !why.empty()) {
            reason = "cannot make the folder " + folder + ": " + initialFolders.baseWords + why;
            return false;
        }
        return makeFoldersBelow(folder, initialFolders.base, reason);
    }
    const std::string parent = folderOf(folder);
    if (const std::string why = notAFolder(parent); !why.empty()) {
        reason = "cannot make the folder " + folder + ": " + parent + why;
        return false;
    }
    return makeFoldersBelow(folder, parent, reason);
}

int IniSettings::readInt(const char* section, const char* key, const int& defaultValue) {
    if (section == nullptr || key == nullptr) return defaultValue;
    const auto current = snapshot();
    const std::string* stored = current->find(section, key);
    if (stored == nullptr) return defaultValue;
    int value = 0;
    const char* end = stored->data() + stored->size();
    const auto [ptr, ec] = std::from_chars(skipPlus(*stored), end, value);
    return ec == std::errc() && ptr == end ? value : defaultValue;
}

double IniSettings::readDouble(const char* section, const char* key, double defaultValue) {
    if (section == nullptr || key == nullptr) return defaultValue;
    const auto current = snapshot();
    const std::string* stored = current->find(section, key);
    if (stored == nullptr) return defaultValue;
    double value = 0.0;
    const char* first = skipPlus(*stored);
    const char* end = stored->data() + stored->size();
    const auto [ptr, ec] = fast_float::from_chars(first, end, value);
    return ec == std::errc() && ptr == end && !outOfRange(first, end, value) ? value : defaultValue;
}

void IniSettings::readString(const char* section, const char* key, const char* defaultText, char* destination,
                             int size) {
    if (destination == nullptr || size <= 0) return;
    const auto current = snapshot();
    const std::string* stored = section != nullptr && key != nullptr ? current->find(section, key) : nullptr;
    const char* source = stored != nullptr ? stored->c_str() : (defaultText != nullptr ? defaultText : "");
    std::size_t length = stored != nullptr ? stored->size() : std::strlen(source);
    if (length > static_cast<std::size_t>(size) - 1) length = static_cast<std::size_t>(size) - 1;
    // memmove: the default text may be the destination itself.
    std::memmove(destination, source, length);
    destination[length] = '\0';
}

int IniSettings::writeInt(const char* section, const char* key, const int& value) {
    const int wanted = value;
    return store(section, key, std::to_string(value), [wanted](const std::string& stored) {
        int got = 0;
        const char* end = stored.data() + stored.size();
        const auto [ptr, ec] = std::from_chars(skipPlus(stored), end, got);
        return ec == std::errc() && ptr == end && got == wanted;
    });
}

int IniSettings::writeDouble(const char* section, const char* key, const double& value) {
    // Shortest text that reads back as the same double, never in the locale's notation.
    char text[64];
    const auto written = fmt::format_to_n(text, sizeof text, "{}", value);
    if (written.size > sizeof text) return fail(InvalidName, "the number cannot be written");
    const double wanted = value;
    return store(section, key, std::string(text, written.out), [wanted](const std::string& stored) {
        double got = 0.0;
        const char* first = skipPlus(stored);
        const char* end = stored.data() + stored.size();
        const auto [ptr, ec] = fast_float::from_chars(first, end, got);
        if (ec != std::errc() || ptr != end || outOfRange(first, end, got)) return false;
        return std::isnan(got) ? std::isnan(wanted) : sameBits(got, wanted);
    });
}

int IniSettings::writeString(const char* section, const char* key, const char* text) {
    if (text == nullptr) return fail(InvalidName, "no text was given");
    if (hasLineBreak(text)) return fail(InvalidName, "a stored text cannot hold a line break");
    return store(section, key, text, nullptr);
}

int IniSettings::fail(int code, std::string reason) {
    const std::lock_guard<std::mutex> hold(stateMutex);
    failureReason = std::move(reason);
    return code;
}

std::shared_ptr<const IniDocument> IniSettings::snapshot() const {
    const std::lock_guard<std::mutex> hold(stateMutex);
    return document;
}

void IniSettings::commit(IniDocument saved) {
    auto next = std::make_shared<const IniDocument>(std::move(saved));
    std::shared_ptr<const IniDocument> previous;
    const std::lock_guard<std::mutex> hold(stateMutex);
    // The old document is let go of after the lock, should this be its last holder.
    previous = std::exchange(document, std::move(next));
    failureReason.clear();
}

std::string IniSettings::lastErrorReason() const {
    const std::lock_guard<std::mutex> hold(stateMutex);
    return failureReason;
}

void IniSettings::setLockWait(std::chrono::milliseconds wait) {
    const std::lock_guard<std::mutex> hold(saveMutex);
    lockWait = wait;
}

void IniSettings::setSaveHook(SaveHook hook) {
    const std::lock_guard<std::mutex> hold(saveMutex);
    saveHook = std::move(hook);
}

int IniSettings::checkText(const char* section, const char* key, const std::string& value) {
    // Anything that would read back as something else, or break the line structure, is refused
    // rather than stored damaged.
    if (section == nullptr || key == nullptr) return fail(InvalidName, "no section or key was given");
    if (section[0] == '\0' || key[0] == '\0') return fail(InvalidName, "an empty section or key cannot be stored");
    if (hasLineBreak(section) || hasLineBreak(key) || hasOuterBlanks(section) || hasOuterBlanks(key) ||
        std::strchr(key, '=') != nullptr || key[0] == ';' || key[0] == '#' || key[0] == '[') {
        return fail(InvalidName, std::string("the name ") + "[" + section + "] " + key + " cannot be stored");
    }
    if (hasOuterBlanks(value.c_str())) {
        return fail(InvalidName, "a stored text cannot begin or end with a blank: it would read back without it");
    }
    for (const TextRule& rule : textRules) {
        if (std::strcmp(section, rule.section) != 0 || std::strcmp(key, rule.key) != 0) continue;
        if (value.empty() && !rule.mayBeEmpty) return fail(EmptyText, std::string(key) + " cannot be empty");
        if (value.size() > rule.maxLength) {
            return fail(TextTooLong, std::string(key) + " is " + std::to_string(value.size()) +
                                         " characters long; it can have at most " + std::to_string(rule.maxLength));
        }
    }
    return NoError;
}

int IniSettings::store(const char* section, const char* key, const std::string& value, const SameValue& same) {
    // Two saves of this store at once would each merge into the file as it was before the other.
    const std::lock_guard<std::mutex> saving(saveMutex);
    if (const int refused = checkText(section, key, value); refused != NoError) return refused;

    std::string reason;
    std::string target;
    if (!followLinks(settingsPath, target, reason)) return fail(NotLoaded, reason);
    if (const int code = checkRegular(settingsPath, reason); code != NoError) return fail(code, reason);
    const std::string folder = folderOf(target);
    if (!makeFolder(folder, reason)) return fail(CreateFolderFailed, reason);

    SettingsFileLock lock;
    if (const int code = lock.acquire(target, lockWait, reason); code != NoError) return fail(code, reason);

    // The file as it is now, which other writers may have changed since it was loaded: only the
    // key asked for is changed in it.
    std::string content;
    if (const int code = readBounded(lock.fd(), settingsPath, content, reason); code != NoError) {
        lock.discard(target);
        return fail(code, reason);
    }
    IniDocument current(content);
    const std::string* stored = current.find(section, key);
    if (stored != nullptr && (*stored == value || (same && same(*stored)))) {
        commit(std::move(current));
        return NoError;
    }

    struct stat old {};
    ::fstat(lock.fd(), &old);
    if (!grantsWrite(target, old)) {
        return fail(ReadOnly, "the settings file " + settingsPath + " is read-only; it was left as it is");
    }
    current.set(section, key, value);
    const std::string text = current.text();
    if (text.size() > maxFileSize) {
        lock.discard(target);
        return fail(FileTooLarge, "the settings file " + settingsPath + " would grow beyond " +
                                      BoundedRead::limitText() + "; nothing was stored");
    }
    removeStaleTemporaries(folder, baseNameOf(target));
    if (const int code = replaceFile(target, old, text, saveHook, reason); code != NoError) {
        lock.discard(target);
        return fail(code, reason);
    }
    commit(std::move(current));
    return NoError;
}
