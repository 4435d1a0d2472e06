#pragma once

// The store zorvi-alpaca keeps its UniqueID in: a section of the plug-in's own settings file, so
// the dome keeps its identity wherever its port and azimuths are kept (--config, the state folder
// of the systemd unit).

#include <functional>
#include <string>

#include "alpaca/serversettings.h"

class BasicIniUtilInterface;

namespace alpaca {

// The server's keys in section [ZorviAlpaca] of a settings store the driver shares.
class IniStoredSettings : public ServerSettings {
public:
    static constexpr const char* section = "ZorviAlpaca";

    // `reason`: the store's own words for why its last write failed.
    IniStoredSettings(BasicIniUtilInterface& store, std::function<std::string()> reason);

    std::optional<std::string> read(std::string_view key) override;
    std::string write(std::string_view key, std::string_view value) override;

private:
    BasicIniUtilInterface& store;
    std::function<std::string()> reason;
};

}  // namespace alpaca
