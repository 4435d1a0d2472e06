#pragma once

// What the settings store's tests check alike on POSIX and on Windows, where the store keeps the
// same rules with each system's own means.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "contract/contractnames.h"
#include "hostkit/inisettings.h"
#include "tests/support/scratchfolder.h"

// The port `ini` holds; "none" when it holds none.
inline std::string portOf(IniSettings& ini) {
    char port[ZorviNames::PortNameSize];
    ini.readString(ZorviNames::SettingsSection, ZorviNames::PortNameKey, "none", port, sizeof port);
    return port;
}

// A writer that another program's lock keeps out: storing `port` is refused as Busy, saying why,
// and both `file` and the port `ini` holds (`heldPort`) stay as they were.
inline void expectKeptOutByTheLock(IniSettings& ini, const std::filesystem::path& file, const char* port,
                                   const std::string& heldPort) {
    const std::string before = slurp(file);
    EXPECT_EQ(ini.writeString(ZorviNames::SettingsSection, ZorviNames::PortNameKey, port), IniSettings::Busy);
    EXPECT_NE(ini.lastErrorReason().find("another program"), std::string::npos) << ini.lastErrorReason();
    EXPECT_EQ(slurp(file), before);
    EXPECT_EQ(portOf(ini), heldPort);
}
