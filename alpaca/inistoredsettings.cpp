/*
 * Reads and writes text values in one section of a shared settings store, turning its buffers and
 * codes into optionals and error texts.
 */
#include "alpaca/inistoredsettings.h"

#include <string>

#include "contract/hostcodes.h"
#include "host/basiciniutilinterface.h"

namespace alpaca {

// Only a reference is kept, so the store must outlive this object.
IniStoredSettings::IniStoredSettings(BasicIniUtilInterface& store, std::function<std::string()> reason)
    : store(store), reason(std::move(reason)) {}

std::optional<std::string> IniStoredSettings::read(std::string_view key) {
    char text[256] = {};
    store.readString(section, std::string(key).c_str(), "", text, static_cast<int>(sizeof text));
    // A key stored empty reads as nullopt too.
    if (text[0] == '\0') return std::nullopt;
    return std::string(text);
}

std::string IniStoredSettings::write(std::string_view key, std::string_view value) {
    const int code = store.writeString(section, std::string(key).c_str(), std::string(value).c_str());
    if (code == 0) return {};
    // Calling an empty std::function throws, hence the test.
    const std::string why = reason ? reason() : std::string();
    return describeCode(code) + (why.empty() ? std::string() : " (" + why + ")");
}

}  // namespace alpaca
