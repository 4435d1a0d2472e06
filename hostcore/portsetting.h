#pragma once

// The serial port a host shows and stores through the driver, as a host's port setting does:
// zorvictl's `port [NAME]` and the INDI driver's port property.

#include <functional>
#include <string>

class SerialPortParams2Interface;

// Why `name` cannot be a port name the driver keeps (empty, longer than it reads back, a NUL
// inside), in words; empty when it can be one.
std::string portNameProblem(const std::string& name);

// The port a host offers where the user has stored none: the first USB serial adapter's name on
// the platform it runs on. The plug-in's own default names a macOS adapter, whatever the platform.
const char* platformDefaultPort();

// The port name the driver holds.
std::string storedPortName(SerialPortParams2Interface& params);

// Stores `name` through the driver and reads it back: the driver ignores the settings store's
// answer, so reading back is how a failed save shows. Empty when it is stored; else why not, in
// the store's own words (`storeReason`, the store's last error reason) when it gave any.
std::string storePortName(SerialPortParams2Interface& params, const std::string& name,
                          const std::function<std::string()>& storeReason);
