#include "hostcore/pluginlibrary.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>

#include "host/basiciniutilinterface.h"
#include "host/basicstringinterface.h"
#include "host/driverrootinterface.h"
#include "host/loggerinterface.h"
#include "host/mutexinterface.h"
#include "host/serxinterface.h"
#include "host/sleeperinterface.h"
#include "host/theskyxfacadefordriversinterface.h"
#include "host/tickcountinterface.h"
#include "hostkit/services.h"

namespace {

void deleteServices(const HostServices& services) {
    delete services.serial;
    delete services.facade;
    delete services.sleeper;
    delete services.ini;
    delete services.logger;
    delete services.mutex;
    delete services.tickCount;
}

std::string folderOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

}  // namespace

PluginLibrary::~PluginLibrary() {
    if (handle) dlclose(handle);
}

bool PluginLibrary::load(const std::string& path, std::string& error) {
    if (handle) {
        error = "a plug-in is already loaded";
        return false;
    }
    dlerror();
    void* opened = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!opened) {
        const char* why = dlerror();
        error = "cannot load the plug-in " + path + ": " + (why ? why : "unknown error");
        return false;
    }
    void* name = dlsym(opened, kPlugInNameSymbol);
    void* factory = dlsym(opened, kPlugInFactorySymbol);
    if (!name || !factory) {
        error = "the library " + path + " lacks the entry point " + (name ? kPlugInFactorySymbol : kPlugInNameSymbol) +
                ": it is not a driver plug-in";
        dlclose(opened);
        return false;
    }
    handle = opened;
    libraryPath = path;
    nameEntry = reinterpret_cast<PlugInNameFunction>(name);
    factoryEntry = reinterpret_cast<PlugInFactoryFunction>(factory);
    return true;
}

std::string PluginLibrary::directory() const { return folderOf(libraryPath); }

std::string PluginLibrary::pluginName() const {
    StdString name;
    if (nameEntry) nameEntry(name);
    return name.str();
}

DriverRootInterface* PluginLibrary::createDriver(const HostServices& services, int instanceIndex) const {
    if (!factoryEntry) {
        deleteServices(services);
        return nullptr;
    }
    void* driver = nullptr;
    int result = factoryEntry("zorvictl", instanceIndex, services.serial, services.facade, services.sleeper,
                              services.ini, services.logger, services.mutex, services.tickCount, &driver);
    if (!driver) {
        // Nothing took the services, so they are still ours to release.
        deleteServices(services);
        return nullptr;
    }
    auto* root = static_cast<DriverRootInterface*>(driver);
    if (result != 0) {
        delete root;  // and with it the services it now owns
        return nullptr;
    }
    return root;
}

std::string PluginLibrary::defaultPath() {
    char buffer[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    std::string exe = length > 0 ? std::string(buffer, static_cast<std::size_t>(length)) : std::string("./zorvictl");
    const std::string prefix = folderOf(folderOf(exe));
    // The build tree keeps the plug-in in src/, an installation in lib/zorvidome/.
    const std::string built = prefix + "/src/libZorviDome.so";
    const std::string installed = prefix + "/lib/zorvidome/libZorviDome.so";
    if (access(built.c_str(), F_OK) != 0 && access(installed.c_str(), F_OK) == 0) return installed;
    return built;
}
