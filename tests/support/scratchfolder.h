#pragma once

// Files on disk for the host-service tests, on POSIX and on Windows: a fresh folder per test
// below the system's temporary folder, removed with everything in it when the test ends, and
// whole-file reads and writes that keep every byte (CR included).

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#ifdef _WIN32
#include <windows.h>

#include <atomic>
#else
#include <unistd.h>
#endif

inline std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void spit(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// A folder of its own below the system's temporary folder, or below `parent`, named after `prefix`.
class ScratchFolder {
public:
    explicit ScratchFolder(const char* prefix,
                           const std::filesystem::path& parent = std::filesystem::temp_directory_path())
        : location(make(prefix, parent)) {}
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(location, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return location; }

private:
#ifdef _WIN32
    // "zorvi-PREFIX-PID-N": Windows has no mkdtemp, so the name is made unique by the process and
    // a count, and a folder already there is passed over.
    static std::filesystem::path make(const char* prefix, const std::filesystem::path& parent) {
        static std::atomic<int> made{0};
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::string name = std::string("zorvi-") + prefix + "-" + std::to_string(GetCurrentProcessId()) +
                                     "-" + std::to_string(made++);
            std::filesystem::path folder = parent / name;
            if (CreateDirectoryW(folder.wstring().c_str(), nullptr)) return folder;
        }
        throw std::runtime_error("cannot make a scratch folder in " + parent.string());
    }
#else
    // PREFIX and six random letters.
    static std::filesystem::path make(const char* prefix, const std::filesystem::path& parent) {
        std::string pattern = (parent / (std::string(prefix) + "-XXXXXX")).string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a scratch folder " + pattern);
        return pattern;
    }
#endif

    std::filesystem::path location;
};
