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

#include "contract/contractnames.h"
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

// Which name to write: the first or last entry found, the driver's port, or a new key.
Name chooseName(std::uint8_t op, const Model& model) {
    const Name driversPort{ZorviNames::SettingsSection, ZorviNames::PortNameKey};
    switch (op & 3) {
        case 0: return model.order.empty() ? driversPort : model.order.front();
        case 1: return model.order.empty() ? driversPort : model.order.back();
        case 2: return driversPort;
        default: return {model.order.empty() ? "New" : model.order.front().first, "FuzzKey"};
    }
}

// Writes a text, an int or a double made of `value`'s eight bytes, as `op` chooses, and answers
// the store's code; a number the store took must read back the same from the file.
int writeValue(IniSettings& ini, const std::string& path, const Name& name, std::uint8_t op,
               const std::uint8_t* value) {
    const char* section = name.first.c_str();
    const char* key = name.second.c_str();
    const int kind = (op >> 2) & 3;
    if (kind == 0 || kind == 3) {
        const std::string text(reinterpret_cast<const char*>(value), 8);
        return ini.writeString(section, key, cString(text).c_str());
    }
    if (kind == 1) {
        int number;
        std::memcpy(&number, value, sizeof number);
        const int code = ini.writeInt(section, key, number);
        if (code == 0) FUZZ_CHECK(IniSettings(path).readInt(section, key, number ^ 1) == number);
        return code;
    }
    double number;
    std::memcpy(&number, value, sizeof number);
    const int code = ini.writeDouble(section, key, number);
    if (code == 0) {
        const double back = IniSettings(path).readDouble(section, key, 0.5);
        FUZZ_CHECK(std::isnan(number) ? std::isnan(back) : fuzz::sameBits(back, number));
    }
    return code;
}

// A refused write says why and leaves the file and the store's memory as they were.
void checkRefused(IniSettings& ini, const Model& model, const std::string& before, const std::string& after) {
    FUZZ_CHECK(!ini.lastErrorReason().empty());
    FUZZ_CHECK(after == before);
    checkReads(ini, model);
}

// A write that was taken changed the one entry and no other, on disk, in the store's memory and
// for a store that loads the file afresh.
void checkOneEntryChanged(IniSettings& ini, const std::string& path, const Model& model, const Name& name,
                          const Model& now) {
    FUZZ_CHECK(ini.lastErrorReason().empty());
    FUZZ_CHECK(now.values.count(name) == 1);
    for (const auto& [other, value] : model.values)
        if (other != name) FUZZ_CHECK(now.values.count(other) == 1 && now.values.at(other) == value);
    FUZZ_CHECK(now.values.size() == model.values.size() + (model.values.count(name) ? 0 : 1));
    checkReads(ini, now);
    IniSettings reread(path);
    checkReads(reread, now);
}

// Writing the value the file already holds changes nothing on disk, not even the file's inode.
void checkSameValueChangesNothing(IniSettings& ini, const std::string& path, const Name& name,
                                  const std::string& stored, const std::string& after) {
    const ino_t inode = inodeOf(path);
    if (stored.find('\0') != std::string::npos) return;
    FUZZ_CHECK(ini.writeString(name.first.c_str(), name.second.c_str(), stored.c_str()) == 0);
    FUZZ_CHECK(inodeOf(path) == inode);
    FUZZ_CHECK(slurp(path) == after);
}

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

    const Name name = chooseName(data[0], model);
    if (!passable(name)) return 0;
    const int code = writeValue(ini, path, name, data[0], data + 1);
    const std::string after = slurp(path);
    if (code != 0) {
        checkRefused(ini, model, before, after);
        return 0;
    }
    const Model now(after);
    checkOneEntryChanged(ini, path, model, name, now);
    checkSameValueChangesNothing(ini, path, name, now.values.at(name), after);
    return 0;
}
