// Loads the plug-in DLL named on the command line as a Windows host does and checks what it
// answers through the entry points: the plug-in name, a driver object from the factory with
// stand-in services, its device type, the facets queryAbstraction hands out, and its deletion.
// Prints one line per check and exits 1 when any failed.

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "host/basicstringinterface.h"
#include "host/driverrootinterface.h"
#include "host/loggerinterface.h"
#include "host/x2plugin.h"

namespace {

int failures = 0;

void check(bool ok, const std::string& what) {
    std::printf("%s %s\n", ok ? "ok  " : "FAIL", what.c_str());
    if (!ok) ++failures;
}

struct NameResult : BasicStringInterface {
    void assign(const char* value) override { text = value != nullptr ? value : "(null)"; }
    std::string text;
};

// The one service whose identity queryAbstraction shows: it hands the host's logger back.
struct StandInLogger : LoggerInterface {
    int writeLine(const char*) override { return 0; }
    ~StandInLogger() override { *deleted = true; }
    bool* deleted = nullptr;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: zorvi_windows_load_test PLUGIN.dll\n");
        return 2;
    }
    HMODULE library = LoadLibraryA(argv[1]);
    if (library == nullptr) {
        // 126 is a DLL the plug-in needs that is not on this machine.
        std::printf("FAIL LoadLibrary(%s): error %lu\n", argv[1], GetLastError());
        return 1;
    }
    check(true, "LoadLibrary");

    // GetProcAddress hands out a generic function pointer; the host casts it to the type it
    // knows, as we do.
    auto name =
        reinterpret_cast<PlugInNameFunction>(reinterpret_cast<void*>(GetProcAddress(library, PlugInNameSymbol)));
    auto factory =
        reinterpret_cast<PlugInFactoryFunction>(reinterpret_cast<void*>(GetProcAddress(library, PlugInFactorySymbol)));
    check(name != nullptr, std::string("GetProcAddress ") + PlugInNameSymbol);
    check(factory != nullptr, std::string("GetProcAddress ") + PlugInFactorySymbol);
    if (name == nullptr || factory == nullptr) return 1;

    NameResult plugInName;
    check(name(plugInName) == 0 && plugInName.text == "X2Dome ZorviDome", "plug-in name \"" + plugInName.text + "\"");

    bool loggerDeleted = false;
    auto* logger = new StandInLogger;
    logger->deleted = &loggerDeleted;
    void* driver = nullptr;
    const int instance = 0;
    check(factory("ZorviDome", instance, nullptr, nullptr, nullptr, nullptr, logger, nullptr, nullptr, &driver) == 0 &&
              driver != nullptr,
          "factory makes a driver object");
    if (driver == nullptr) return 1;
    auto* root = static_cast<DriverRootInterface*>(driver);
    check(root->deviceType() == DeviceTypeDome, "deviceType is the dome's");

    const char* facets[] = {SerialPortParams2InterfaceName, ModalSettingsDialogInterfaceName, X2GUIEventInterfaceName};
    for (const char* facet : facets) {
        void* result = nullptr;
        check(root->queryAbstraction(facet, &result) == 0 && result != nullptr, std::string("facet ") + facet);
    }
    void* result = nullptr;
    check(root->queryAbstraction(LoggerInterfaceName, &result) == 0 && result == static_cast<LoggerInterface*>(logger),
          std::string("the host's logger for ") + LoggerInterfaceName);
    result = &result;
    check(root->queryAbstraction("com.example.NoSuchInterface/1.0", &result) == 0 && result == nullptr,
          "nothing for an unknown identifier");

    // The driver owns the services it was given and deletes them with itself.
    delete root;
    check(loggerDeleted, "delete: the driver deleted its logger");
    check(FreeLibrary(library) != 0, "FreeLibrary");
    std::printf("%s\n", failures == 0 ? "all checks passed" : "checks failed");
    return failures == 0 ? 0 : 1;
}
