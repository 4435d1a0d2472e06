#pragma once

#include <string>

#include "contract/contractnames.h"

// How our in-memory settings stores in the tests file an entry: "section/key", in the driver's
// one section.
inline std::string settingsEntry(const char* key) { return std::string(ZorviNames::SettingsSection) + "/" + key; }
