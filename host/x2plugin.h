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

constexpr const char* PlugInNameSymbol = "sbPlugInName2";
constexpr const char* PlugInFactorySymbol = "sbPlugInFactory2";

// Identifiers a host passes to DriverRootInterface::queryAbstraction.
constexpr const char* LoggerInterfaceName = "com.bisque.TheSkyX.Components.LoggerInterface/1.0";
constexpr const char* ModalSettingsDialogInterfaceName = "com.bisque.TheSkyX.ModalSettingsDialogInterface/1.0";
constexpr const char* X2GUIEventInterfaceName = "com.bisque.TheSkyX.X2GUIEventInterface/1.0";
constexpr const char* SerialPortParams2InterfaceName = "com.bisque.TheSkyX.SerialPortParams2Interface/1.0";
