#pragma once

#include <cstddef>

// The names the plug-in shares with whoever hosts it and with the dialog file: a host stores our
// settings under them, finds the dialog file beside the library by its name and delivers the
// dialog's events by widget name. Changing one breaks stored settings or the dialog file, so
// the plug-in, our hosts and the tests all spell them from here.
namespace ZorviNames {

// The name the plug-in gives itself through its first entry point.
constexpr const char* PluginName = "X2Dome ZorviDome";

// Settings store: one section, four keys.
constexpr const char* SettingsSection = "ZorviDome";
constexpr const char* PortNameKey = "PortName";
constexpr const char* LogEventsKey = "LogEvents";
constexpr const char* HomeAzimuthKey = "HomeAzimuth";
constexpr const char* ParkAzimuthKey = "ParkAzimuth";
// The driver reads the stored port name into this many bytes, its terminator included; a
// longer name would be cut and the link would go to a port nobody named, so every writer of
// the name refuses one longer than MaxPortNameLength.
constexpr std::size_t PortNameSize = 1000;
constexpr std::size_t MaxPortNameLength = PortNameSize - 1;
// The port a driver that was never configured links to.
constexpr const char* DefaultPortName = "/dev/cu.KeySerial1";

// The dialog file, installed beside the library.
constexpr const char* DialogFile = "ZorviDome.ui";

// Widgets of the dialog file.
constexpr const char* OkButton = "pushButtonOK";
constexpr const char* CancelButton = "pushButtonCancel";
constexpr const char* CalibrateButton = "pushButton";
constexpr const char* BondButton = "pushButton_2";  // forces the shutter bond
constexpr const char* EventLogBox = "enableEventLog";
constexpr const char* HomePositionBox = "homePosition";
constexpr const char* ParkPositionBox = "parkPosition";
constexpr const char* TicksPerRevLabel = "ticksPerRev";
constexpr const char* BatteryLevelLabel = "shutterBatteryLevel";
constexpr const char* ShutterControlBox = "hasShutterCtrl";

// Events the host delivers while the dialog runs.
constexpr const char* TimerEvent = "on_timer";
constexpr const char* CalibrateClicked = "on_pushButton_clicked";
constexpr const char* BondClicked = "on_pushButton_2_clicked";
constexpr const char* CancelClicked = "on_pushButtonCancel_clicked";

}  // namespace ZorviNames
