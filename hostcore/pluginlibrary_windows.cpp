#include <windows.h>

#include "hostcore/pluginlibrary.h"
#include "hostkit/winsystem.h"
#include "hostkit/wintext.h"

namespace {

bool exists(const std::string& path) {
    return GetFileAttributesW(WinText::wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string programPath() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return "zorvictl.exe";
        if (length < buffer.size()) {
            buffer.resize(length);
            return WinText::narrow(buffer);
        }
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace

void* PluginLibrary::openLibrary(const std::string& path, std::string& error) {
    // The DLLs the plug-in needs are looked for in its own folder first, as a host finds them, and
    // no "cannot find" box pops up for a user to click away.
    const UINT previousMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    HMODULE opened = LoadLibraryExW(WinText::wide(path).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    const DWORD why = GetLastError();
    SetErrorMode(previousMode);
    if (!opened) error = "cannot load the plug-in " + path + ": " + WinSystem::message(why);
    return opened;
}

// An entry point's address goes through void*, as dlsym answers it, to become a typed function.
void* PluginLibrary::findEntry(void* library, const char* symbol) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), symbol));
}

void PluginLibrary::closeLibrary(void* library) { FreeLibrary(static_cast<HMODULE>(library)); }

std::string PluginLibrary::defaultPath() {
    const std::string folder = folderOf(programPath());
    // The package puts the DLL beside the program; the build tree keeps it in src\.
    const std::string beside = folder + "\\ZorviDome.dll";
    const std::string built = folderOf(folder) + "\\src\\ZorviDome.dll";
    if (!exists(beside) && exists(built)) return built;
    return beside;
}
