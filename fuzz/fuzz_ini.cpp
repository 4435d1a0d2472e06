// The settings file. The input, from its ninth byte on, is a settings file as found on disk; its
// first byte chooses a write and the next eight give the value written. The file is loaded and
// every entry read through the store is compared with a plain reading of the same bytes; then the
// write is made, and the file on disk and the store's memory must both hold exactly the old
// entries with the one written key changed (or, for a refused write, the old bytes untouched).
// Writing the same value once more must leave the file as it is.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fuzz/fuzzcheck.h"
#include "hostkit/inisettings.h"

namespace {

using Name = std::pair<std::string, std::string>;  // section, key

// The plainest reading of an INI text: the first value of each key in each section.
struct Model {
    std::vector<Name> order;  // as found, for picking names
    std::map<Name, std::string> values;

    explicit Model(const std::string& text) {
        auto trim = [](const std::string& s) {
            std::size_t b = 0, e = s.size();
            while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
            while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
            return s.substr(b, e - b);
        };
        bool inSection = false;
        std::string section;
        std::size_t begin = 0;
        while (begin < text.size()) {
            std::size_t end = text.find('\n', begin);
            if (end == std::string::npos) end = text.size();
            std::string line = text.substr(begin, end - begin);
            begin = end + 1;
            if (!line.empty() && line.back() == '\r') line.pop_back();
            line = trim(line);
            if (line.empty() || line[0] == ';' || line[0] == '#') continue;
            if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
                inSection = true;
                section = trim(line.substr(1, line.size() - 2));
                continue;
            }
            const std::size_t eq = line.find('=');
            if (eq == std::string::npos || !inSection) continue;
            const std::string key = trim(line.substr(0, eq));
            if (key.empty()) continue;
            const Name name{section, key};
            if (values.emplace(name, trim(line.substr(eq + 1))).second) order.push_back(name);
        }
    }
};

// A name that reaches the store whole through a C string.
bool passable(const Name& name) {
    return name.first.find('\0') == std::string::npos && name.second.find('\0') == std::string::npos;
}

std::string readText(IniSettings& ini, const Name& name, std::size_t room) {
    std::vector<char> buffer(room + 1, '\x5a');
    ini.readString(name.first.c_str(), name.second.c_str(), "\x01missing", buffer.data(), static_cast<int>(room));
    FUZZ_CHECK(buffer[room] == '\x5a');
    // The stored text may itself hold a NUL; its length is what the model says or less.
    return std::string(buffer.data(), std::strlen(buffer.data()));
}

std::string cString(const std::string& s) { return std::string(s.c_str()); }

// The store must read every entry as the model does.
void checkReads(IniSettings& ini, const Model& model) {
    for (const auto& [name, value] : model.values) {
        if (!passable(name)) continue;
        const std::string got = readText(ini, name, value.size() + 1);
        FUZZ_CHECK(got == cString(value));
        if (value.size() > 2) FUZZ_CHECK(readText(ini, name, 3) == cString(value).substr(0, 2));
    }
    FUZZ_CHECK(readText(ini, {"\x02no such section", "Key"}, 16) == "\x01missing");
}

std::string slurp(const std::string& path) {
    std::string text;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char chunk[4096];
    ssize_t n;
    while ((n = ::read(fd, chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<std::size_t>(n));
    ::close(fd);
    return text;
}

void spit(const std::string& path, const std::uint8_t* data, std::size_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    FUZZ_CHECK(fd >= 0);
    FUZZ_CHECK(size == 0 || ::write(fd, data, size) == static_cast<ssize_t>(size));
    ::close(fd);
}

ino_t inodeOf(const std::string& path) {
    struct stat st {};
    FUZZ_CHECK(::stat(path.c_str(), &st) == 0);
    return st.st_ino;
}

// A folder of its own for the file, in memory when the system has one: the store syncs every save.
class Scratch {
public:
    Scratch() {
        std::string pattern =
            std::string(::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + "/zorvi-fuzz-ini-XXXXXX";
        FUZZ_CHECK(::mkdtemp(pattern.data()) != nullptr);
        folder = pattern;
        filePath = folder + "/ZorviDome.ini";
    }
    ~Scratch() {
        ::unlink(filePath.c_str());
        ::rmdir(folder.c_str());
    }
    const std::string& file() const { return filePath; }

private:
    std::string folder;
    std::string filePath;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Scratch scratch;
    const std::string& path = scratch.file();
    const std::size_t skip = size >= 9 ? 9 : 0;
    spit(path, data + skip, size - skip);
    const std::string before(reinterpret_cast<const char*>(data + skip), size - skip);
    const Model model(before);

    IniSettings ini(path);
    ini.setLockWait(std::chrono::milliseconds(0));
    checkReads(ini, model);
    if (skip == 0) return 0;

    // Which name: the first or last entry found, the driver's port, or a new key.
    const std::uint8_t op = data[0];
    Name name{"ZorviDome", "PortName"};
    switch (op & 3) {
        case 0:
            if (!model.order.empty()) name = model.order.front();
            break;
        case 1:
            if (!model.order.empty()) name = model.order.back();
            break;
        case 2: break;
        default: name = {model.order.empty() ? "New" : model.order.front().first, "FuzzKey"}; break;
    }
    if (!passable(name)) return 0;
    const char* section = name.first.c_str();
    const char* key = name.second.c_str();

    // What to write: a text, an int or a double made of bytes 1 to 8.
    int code = 0;
    const int kind = (op >> 2) & 3;
    if (kind == 0 || kind == 3) {
        const std::string text(reinterpret_cast<const char*>(data + 1), 8);
        code = ini.writeString(section, key, cString(text).c_str());
    } else if (kind == 1) {
        int value;
        std::memcpy(&value, data + 1, sizeof value);
        code = ini.writeInt(section, key, value);
        if (code == 0) FUZZ_CHECK(IniSettings(path).readInt(section, key, value ^ 1) == value);
    } else {
        double value;
        std::memcpy(&value, data + 1, sizeof value);
        code = ini.writeDouble(section, key, value);
        if (code == 0) {
            const double back = IniSettings(path).readDouble(section, key, 0.5);
            FUZZ_CHECK(std::isnan(value) ? std::isnan(back) : fuzz::sameBits(back, value));
        }
    }

    const std::string after = slurp(path);
    if (code != 0) {
        FUZZ_CHECK(!ini.lastErrorReason().empty());
        FUZZ_CHECK(after == before);
        checkReads(ini, model);
        return 0;
    }
    FUZZ_CHECK(ini.lastErrorReason().empty());
    // Every other entry is as it was; the written one is there.
    Model now(after);
    FUZZ_CHECK(now.values.count(name) == 1);
    for (const auto& [other, value] : model.values)
        if (other != name) FUZZ_CHECK(now.values.count(other) == 1 && now.values.at(other) == value);
    FUZZ_CHECK(now.values.size() == model.values.size() + (model.values.count(name) ? 0 : 1));
    checkReads(ini, now);
    IniSettings reread(path);
    checkReads(reread, now);

    // The same value again changes nothing on disk.
    const ino_t inode = inodeOf(path);
    const std::string stored = now.values.at(name);
    if (stored.find('\0') != std::string::npos) return 0;
    FUZZ_CHECK(ini.writeString(section, key, stored.c_str()) == 0);
    FUZZ_CHECK(inodeOf(path) == inode);
    FUZZ_CHECK(slurp(path) == after);
    return 0;
}
