#pragma once

// Files on disk for the Windows suites: a fresh folder per test below the system's temporary
// folder, removed with everything in it when the test ends, and whole-file reads and writes that
// keep every byte (CR included).

#include <windows.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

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

class WinScratch {
public:
    explicit WinScratch(const char* prefix) {
        static std::atomic<int> made{0};
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::string name = std::string("zorvi-") + prefix + "-" + std::to_string(GetCurrentProcessId()) +
                                     "-" + std::to_string(made++);
            folder = std::filesystem::temp_directory_path() / name;
            if (CreateDirectoryW(folder.wstring().c_str(), nullptr)) return;
        }
        throw std::runtime_error("cannot make a scratch folder in " + std::filesystem::temp_directory_path().string());
    }
    ~WinScratch() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    WinScratch(const WinScratch&) = delete;
    WinScratch& operator=(const WinScratch&) = delete;

    const std::filesystem::path& path() const { return folder; }

private:
    std::filesystem::path folder;
};
