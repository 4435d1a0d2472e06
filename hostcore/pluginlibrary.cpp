/*
 * Loads a driver plug-in, checks that it has both entry points, and makes driver objects through
 * its factory. load() must succeed before createDriver() can return one. The services given to
 * createDriver() are released on each path that yields no driver, by the driver's destructor if
 * one was made and directly if not.
 */
#include "hostcore/pluginlibrary.h"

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

// What every system shares; opening the library, finding an entry point in it and finding the
// default one are in pluginlibrary_dlopen.cpp and pluginlibrary_windows.cpp.

namespace {

// Deleting a null service does nothing, so a partly filled set is fine.
void deleteServices(const HostServices& services) {
    delete services.serial;
    delete services.facade;
    delete services.sleeper;
    delete services.ini;
    delete services.logger;
    delete services.mutex;
    delete services.tickCount;
}

}  // namespace

// Driver objects must be deleted before this, as their code lives in the library.
PluginLibrary::~PluginLibrary() {
    if (handle) closeLibrary(handle);
}

bool PluginLibrary::load(const std::string& path, std::string& error) {
    if (handle) {
        error = "a plug-in is already loaded";
        return false;
    }
    void* opened = openLibrary(path, error);
    if (!opened) return false;
    // Members are set only once both entry points are found, so a failed load leaves the object
    // empty and load() can be called again.
    void* name = findEntry(opened, PlugInNameSymbol);
    void* factory = findEntry(opened, PlugInFactorySymbol);
    if (!name || !factory) {
        // With both missing, the name entry is the one reported.
        error = "the library " + path + " lacks the entry point " + (name ? PlugInFactorySymbol : PlugInNameSymbol) +
                ": it is not a driver plug-in";
        closeLibrary(opened);
        return false;
    }
    handle = opened;
    libraryPath = path;
    nameEntry = reinterpret_cast<PlugInNameFunction>(name);
    factoryEntry = reinterpret_cast<PlugInFactoryFunction>(factory);
    return true;
}

std::string PluginLibrary::folderOf(const std::string& path) {
#ifdef _WIN32
    const auto slash = path.find_last_of("/\\");
    // A drive's root keeps its separator ("C:\").
    if (slash == 2 && path[1] == ':') return path.substr(0, 3);
#else
    const auto slash = path.find_last_of('/');
#endif
    // A bare file name gives ".", "/x.so" gives "/", and "/usr/lib/x.so" gives "/usr/lib".
    if (slash == std::string::npos) return ".";
    if (slash == 0) return path.substr(0, 1);
    return path.substr(0, slash);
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
    // The pointer is tested before the result code, because it decides who owns the services: with
    // an object they are its own, and deleting them here too would free them twice.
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
