#pragma once

// The two functions a host looks up by name in a driver library, and their identifiers.

class BasicStringInterface;
class SerXInterface;
class TheSkyXFacadeForDriversInterface;
class SleeperInterface;
class BasicIniUtilInterface;
class LoggerInterface;
class MutexInterface;
class TickCountInterface;

// Assigns the plug-in's name. Always 0.
using PlugInNameFunction = int (*)(BasicStringInterface& name);

// Creates one driver object and stores it (a DriverRootInterface*) in *driver, and answers 0. When
// no object can be made it stores a null pointer and answers 1; the services stay the host's.
using PlugInFactoryFunction = int (*)(const char* displayName, const int& instanceIndex, SerXInterface* serial,
                                      TheSkyXFacadeForDriversInterface* facade, SleeperInterface* sleeper,
                                      BasicIniUtilInterface* ini, LoggerInterface* logger, MutexInterface* mutex,
                                      TickCountInterface* tickCount, void** driver);

// TEMPORARY: hostcore/, zorvictl/ and indi/ still spell these six with a k; they lose it with
// the rest of those folders' names when the project's last step takes the folders into
// scripts/tidy.sh, and this exemption goes with it.
// NOLINTBEGIN(readability-identifier-naming)
constexpr const char* kPlugInNameSymbol = "sbPlugInName2";
constexpr const char* kPlugInFactorySymbol = "sbPlugInFactory2";

// Identifiers a host passes to DriverRootInterface::queryAbstraction.
constexpr const char* kLoggerInterfaceName = "com.bisque.TheSkyX.Components.LoggerInterface/1.0";
constexpr const char* kModalSettingsDialogInterfaceName = "com.bisque.TheSkyX.ModalSettingsDialogInterface/1.0";
constexpr const char* kX2GUIEventInterfaceName = "com.bisque.TheSkyX.X2GUIEventInterface/1.0";
constexpr const char* kSerialPortParams2InterfaceName = "com.bisque.TheSkyX.SerialPortParams2Interface/1.0";
// NOLINTEND(readability-identifier-naming)
