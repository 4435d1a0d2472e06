#include "inisettings.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return std::string();
    const std::size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

bool hasLineBreak(const char* text) { return std::strpbrk(text, "\r\n") != nullptr; }

bool hasOuterBlanks(const char* text) {
    const std::size_t n = std::strlen(text);
    return n != 0 && (std::strchr(" \t", text[0]) != nullptr || std::strchr(" \t", text[n - 1]) != nullptr);
}

// from_chars takes no leading '+', which a hand-edited file may well have.
const char* skipPlus(const std::string& text) {
    const char* p = text.data();
    if (!text.empty() && *p == '+') ++p;
    return p;
}

bool readWholeFile(const std::string& path, std::string& content, bool& missing) {
    missing = false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        missing = errno == ENOENT;
        return false;
    }
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n > 0) {
            content.append(chunk, static_cast<std::size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            ::close(fd);
            return false;
        }
    }
    ::close(fd);
    return true;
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

bool makeFolders(const std::string& folder) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    const std::size_t slash = folder.find_last_of('/');
    if (slash != std::string::npos && slash != 0 && !makeFolders(folder.substr(0, slash))) return false;
    return ::mkdir(folder.c_str(), 0755) == 0 || errno == EEXIST;
}

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

}  // namespace

IniSettings::IniSettings(std::string path) : path_(std::move(path)) {
    std::string content;
    bool missing = false;
    if (!readWholeFile(path_, content, missing)) {
        loadFailed_ = !missing;
        return;
    }
    std::size_t begin = 0;
    while (begin < content.size()) {
        std::size_t end = content.find('\n', begin);
        if (end == std::string::npos) end = content.size();
        Line line;
        line.text = content.substr(begin, end - begin);
        if (!line.text.empty() && line.text.back() == '\r') line.text.pop_back();
        const std::string t = trimmed(line.text);
        if (!t.empty() && t[0] != ';' && t[0] != '#') {
            if (t.front() == '[' && t.back() == ']') {
                line.kind = Line::Section;
                line.name = trimmed(t.substr(1, t.size() - 2));
            } else if (const std::size_t eq = t.find('='); eq != std::string::npos) {
                line.name = trimmed(t.substr(0, eq));
                line.value = trimmed(t.substr(eq + 1));
                if (!line.name.empty()) line.kind = Line::Entry;
            }
        }
        lines_.push_back(std::move(line));
        begin = end + 1;
    }
}

std::string IniSettings::defaultPath() {
    std::string base;
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg != nullptr && xdg[0] == '/') {
        // A relative XDG_CONFIG_HOME is invalid and to be ignored.
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        std::string homeDir = home != nullptr ? home : "";
        if (homeDir.empty()) {
            passwd entry{};
            passwd* found = nullptr;
            char buffer[4096];
            if (::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr &&
                found->pw_dir != nullptr) {
                homeDir = found->pw_dir;
            }
        }
        base = (homeDir.empty() ? std::string(".") : homeDir) + "/.config";
    }
    return base + "/zorvidome/ZorviDome.ini";
}

const std::string* IniSettings::find(const char* section, const char* key) const {
    if (section == nullptr || key == nullptr) return nullptr;
    // Entries above the first header belong to no section and are never found.
    const std::string* current = nullptr;
    for (const Line& line : lines_) {
        if (line.kind == Line::Section) {
            current = &line.name;
        } else if (line.kind == Line::Entry && current != nullptr && *current == section && line.name == key) {
            return &line.value;
        }
    }
    return nullptr;
}

int IniSettings::readInt(const char* section, const char* key, const int& defaultValue) {
    const std::string* stored = find(section, key);
    if (stored == nullptr) return defaultValue;
    int value = 0;
    const char* end = stored->data() + stored->size();
    const auto [ptr, ec] = std::from_chars(skipPlus(*stored), end, value);
    return ec == std::errc() && ptr == end ? value : defaultValue;
}

double IniSettings::readDouble(const char* section, const char* key, double defaultValue) {
    const std::string* stored = find(section, key);
    if (stored == nullptr) return defaultValue;
    double value = 0.0;
    const char* end = stored->data() + stored->size();
    const auto [ptr, ec] = std::from_chars(skipPlus(*stored), end, value);
    return ec == std::errc() && ptr == end ? value : defaultValue;
}

void IniSettings::readString(const char* section, const char* key, const char* defaultText, char* destination,
                             int size) {
    if (destination == nullptr || size <= 0) return;
    const std::string* stored = find(section, key);
    const char* source = stored != nullptr ? stored->c_str() : (defaultText != nullptr ? defaultText : "");
    std::size_t length = stored != nullptr ? stored->size() : std::strlen(source);
    if (length > static_cast<std::size_t>(size) - 1) length = static_cast<std::size_t>(size) - 1;
    // memmove: the default text may be the destination itself.
    std::memmove(destination, source, length);
    destination[length] = '\0';
}

int IniSettings::writeInt(const char* section, const char* key, const int& value) {
    return store(section, key, std::to_string(value));
}

int IniSettings::writeDouble(const char* section, const char* key, const double& value) {
    char text[64];
    const auto [ptr, ec] = std::to_chars(text, text + sizeof text, value);
    if (ec != std::errc()) return InvalidName;
    return store(section, key, std::string(text, ptr));
}

int IniSettings::writeString(const char* section, const char* key, const char* text) {
    if (text == nullptr || hasLineBreak(text)) return InvalidName;
    return store(section, key, text);
}

int IniSettings::store(const char* section, const char* key, const std::string& value) {
    // Anything that would read back as something else, or break the line structure, is refused
    // rather than stored damaged.
    if (section == nullptr || key == nullptr || section[0] == '\0' || key[0] == '\0' || hasLineBreak(section) ||
        hasLineBreak(key) || hasOuterBlanks(section) || hasOuterBlanks(key) || std::strchr(key, '=') != nullptr ||
        key[0] == ';' || key[0] == '#' || key[0] == '[') {
        return InvalidName;
    }
    if (loadFailed_) return NotLoaded;

    const std::vector<Line> before = lines_;
    Line entry;
    entry.kind = Line::Entry;
    entry.name = key;
    entry.value = value;
    entry.text = entry.name + "=" + entry.value;

    // An existing key is replaced where it stands.
    bool replaced = false;
    const std::string* current = nullptr;
    for (Line& line : lines_) {
        if (line.kind == Line::Section) {
            current = &line.name;
        } else if (line.kind == Line::Entry && current != nullptr && *current == section && line.name == key) {
            line = entry;
            replaced = true;
            break;
        }
    }
    if (!replaced) {
        // A new key goes after the last entry of the section's first block, so comments and blank
        // lines that lead into the next section stay with it.
        std::size_t insertAt = lines_.size();
        bool found = false;
        for (std::size_t i = 0; i < lines_.size(); ++i) {
            if (lines_[i].kind == Line::Section) {
                if (found) break;
                if (lines_[i].name == section) {
                    found = true;
                    insertAt = i + 1;
                }
            } else if (found && lines_[i].kind == Line::Entry) {
                insertAt = i + 1;
            }
        }
        if (found) {
            lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insertAt), entry);
        } else {
            if (!lines_.empty() && !trimmed(lines_.back().text).empty()) lines_.push_back(Line{});
            Line header;
            header.kind = Line::Section;
            header.name = section;
            header.text = "[" + header.name + "]";
            lines_.push_back(header);
            lines_.push_back(entry);
        }
    }

    const int result = save();
    if (result != NoError) lines_ = before;
    return result;
}

int IniSettings::save() const {
    const std::string folder = folderOf(path_);
    if (!makeFolders(folder)) return CreateFolderFailed;

    std::string content;
    for (const Line& line : lines_) {
        content += line.text;
        content += '\n';
    }

    std::string temporary = path_ + ".tmp-XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return SaveFailed;
    struct stat old {};
    if (::stat(path_.c_str(), &old) == 0) ::fchmod(fd, old.st_mode & 07777);
    const bool written = writeAll(fd, content) && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed || (saveHook_ && !saveHook_(temporary)) ||
        ::rename(temporary.c_str(), path_.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return SaveFailed;
    }
    // Makes the rename itself durable. The new file is in place already, so a folder that cannot
    // be synced (some file systems refuse) does not turn the write into a failure.
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return NoError;
}
