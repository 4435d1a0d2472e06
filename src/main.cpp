#include <type_traits>

#include "contract/contractnames.h"
#include "host/basicstringinterface.h"
#include "src/x2dome.h"
#include "src/x2export.h"

extern "C" {

int sbPlugInName2(BasicStringInterface& name) {
    try {
        name.assign(ZorviNames::PluginName);
    } catch (...) {
        // The host's own string object failed; there is nothing more to tell it.
    }
    return 0;
}

int sbPlugInFactory2(const char* displayName, const int& instanceIndex, SerXInterface* serial,
                     TheSkyXFacadeForDriversInterface* facade, SleeperInterface* sleeper, BasicIniUtilInterface* ini,
                     LoggerInterface* logger, MutexInterface* mutex, TickCountInterface* tickCount, void** driver) {
    *driver = nullptr;
    try {
        X2Dome* dome = new X2Dome(displayName, instanceIndex, serial, facade, sleeper, ini, logger, mutex, tickCount);
        // The root facet sits at the start of the object, where the host expects the driver.
        *driver = static_cast<DriverRootInterface*>(dome);
        return 0;
    } catch (...) {
        // No object, so the services stay the host's; a zero here would claim a driver that
        // does not exist.
        return 1;
    }
}
}

// A host calls the entry points through these pointer types; a signature drifting from them
// would still link and then corrupt the host's call.
static_assert(std::is_same_v<decltype(&sbPlugInName2), PlugInNameFunction>, "sbPlugInName2 as a host calls it");
static_assert(std::is_same_v<decltype(&sbPlugInFactory2), PlugInFactoryFunction>,
              "sbPlugInFactory2 as a host calls it");
