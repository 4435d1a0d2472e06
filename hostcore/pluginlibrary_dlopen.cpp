/*
 * Opens the plug-in and finds its entry points through the dynamic loader, and works out its
 * default path from the running program's.
 */
#include <dlfcn.h>
#include <unistd.h>

#include <climits>

#include "hostcore/pluginlibrary.h"

void* PluginLibrary::openLibrary(const std::string& path, std::string& error) {
    // Clears any older error, so the text read below belongs to this dlopen.
    dlerror();
    void* opened = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!opened) {
        const char* why = dlerror();
        error = "cannot load the plug-in " + path + ": " + (why ? why : "unknown error");
    }
    return opened;
}

void* PluginLibrary::findEntry(void* library, const char* symbol) { return dlsym(library, symbol); }

void PluginLibrary::closeLibrary(void* library) { dlclose(library); }

std::string PluginLibrary::defaultPath() {
    char buffer[PATH_MAX];
    // readlink adds no terminating zero, so the string is built from the length.
    ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    std::string exe = length > 0 ? std::string(buffer, static_cast<std::size_t>(length)) : std::string("./zorvictl");
    // "/opt/z/bin/zorvictl" gives "/opt/z/bin", then "/opt/z".
    const std::string prefix = folderOf(folderOf(exe));
    // The build tree keeps the plug-in in src/, an installation in lib/zorvidome/.
    const std::string built = prefix + "/src/libZorviDome.so";
    const std::string installed = prefix + "/lib/zorvidome/libZorviDome.so";
    // With neither file there, the build path is returned.
    if (access(built.c_str(), F_OK) != 0 && access(installed.c_str(), F_OK) == 0) return installed;
    return built;
}
