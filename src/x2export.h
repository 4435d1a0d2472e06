#pragma once

// The host finds the plug-in's two entry points by name, so they are the only symbols the
// library makes visible (everything else is built with hidden visibility) and they keep C
// linkage, which leaves their names unmangled.

#if defined(_WIN32)
#define ZORVI_PLUGIN_EXPORT __declspec(dllexport)
#else
#define ZORVI_PLUGIN_EXPORT __attribute__((visibility("default")))
#endif

#include "host/x2plugin.h"

extern "C" {

// Assigns "X2Dome ZorviDome" to `name`. Always 0.
ZORVI_PLUGIN_EXPORT int sbPlugInName2(BasicStringInterface& name);

// Creates one driver object, which takes ownership of the seven services (any of them may be
// null), and stores its DriverRootInterface facet in *driver. 0 with a new object; nonzero
// with *driver null only when the object could not be made at all.
ZORVI_PLUGIN_EXPORT int sbPlugInFactory2(const char* displayName, const int& instanceIndex, SerXInterface* serial,
                                         TheSkyXFacadeForDriversInterface* facade, SleeperInterface* sleeper,
                                         BasicIniUtilInterface* ini, LoggerInterface* logger, MutexInterface* mutex,
                                         TickCountInterface* tickCount, void** driver);
}
