#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace alpaca {

// Where the server keeps what must outlive it: so far its device's UniqueID, which clients
// recognise the dome by from one start to the next. The program hands the server its own store
// (a settings file); tests hand it a map.
class ServerSettings {
public:
    virtual ~ServerSettings() = default;

    // The text stored under `key`; nothing when none is.
    virtual std::optional<std::string> read(std::string_view key) = 0;
    // Stores `value` under `key`; answers why not (empty when stored).
    virtual std::string write(std::string_view key, std::string_view value) = 0;
};

// A store that lives as long as it does.
class MemorySettings : public ServerSettings {
public:
    std::optional<std::string> read(std::string_view key) override;
    std::string write(std::string_view key, std::string_view value) override;

private:
    std::map<std::string, std::string, std::less<>> values;
};

// The key the UniqueID is kept under.
constexpr const char* uniqueIdKey = "AlpacaUniqueID";

// The device's UniqueID: the one stored, or a new random UUID, stored for the next start. A
// stored text that is no UUID is replaced. When the new one cannot be stored, it serves this run
// and `warning` says why the next run will have another.
std::string keptUniqueId(ServerSettings& settings, std::string& warning);

// A random (version 4) UUID in lower case: "3f2c...-4...-[89ab]...-...".
std::string randomUuid();

// Whether `text` is a UUID as randomUuid writes one (any version, lower or upper case hex).
bool isUuid(std::string_view text);

}  // namespace alpaca
