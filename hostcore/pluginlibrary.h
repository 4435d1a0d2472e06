#pragma once

// Loading the plug-in as a host loads it, and handing its factory our services: the first step
// of every front end (through HostedDome) and of the plug-in's own tests, which call the entry
// points themselves.

#include <string>

#include "host/x2plugin.h"

class DriverRootInterface;

// The seven services a host hands to the plug-in's factory. The driver object takes ownership
// of every one that is not null and deletes it when it is itself deleted.
struct HostServices {
    SerXInterface* serial = nullptr;
    TheSkyXFacadeForDriversInterface* facade = nullptr;
    SleeperInterface* sleeper = nullptr;
    BasicIniUtilInterface* ini = nullptr;
    LoggerInterface* logger = nullptr;
    MutexInterface* mutex = nullptr;
    TickCountInterface* tickCount = nullptr;
};

// The plug-in shared library, loaded the way a host loads it: dlopen (LoadLibraryW on Windows),
// then the two entry points found by name. Nothing else of the library is used, so whatever it exports besides
// them cannot matter to us either.
class PluginLibrary {
public:
    PluginLibrary() = default;
    ~PluginLibrary();
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    // False with `error` saying why when the library or one of its entry points is missing.
    bool load(const std::string& path, std::string& error);
    const std::string& path() const { return libraryPath; }
    // The folder the library lives in; the dialog file is installed there.
    std::string directory() const;

    // The name the plug-in gives itself through sbPlugInName2.
    std::string pluginName() const;
    // A new driver object made by sbPlugInFactory2; ownership of the services passes to it even
    // when it cannot be made (then they are deleted here, so nothing leaks).
    DriverRootInterface* createDriver(const HostServices& services, int instanceIndex = 0) const;

    // The two entry points as found (null until loaded), for a host that calls them itself and
    // wants their own results, as the plug-in's tests do.
    PlugInNameFunction nameFunction() const { return nameEntry; }
    PlugInFactoryFunction factoryFunction() const { return factoryEntry; }

    // The plug-in built beside this program: <folder of the executable>/../src/libZorviDome.so, or
    // in an installation <prefix>/lib/zorvidome/libZorviDome.so. On Windows ZorviDome.dll beside
    // the program, as the package puts it, else the build tree's ..\src\ZorviDome.dll.
    static std::string defaultPath();

private:
    static std::string folderOf(const std::string& path);

    // What each system does its own way (pluginlibrary_dlopen.cpp, pluginlibrary_windows.cpp):
    // the library opened, or null with `error` saying why; an entry point by name, or null; the
    // library let go.
    static void* openLibrary(const std::string& path, std::string& error);
    static void* findEntry(void* library, const char* symbol);
    static void closeLibrary(void* library);

    void* handle = nullptr;
    std::string libraryPath;
    PlugInNameFunction nameEntry = nullptr;
    PlugInFactoryFunction factoryEntry = nullptr;
};
