/*
 * Keeps the dome's UniqueID the same from start to start through a ServerSettings store.
 * keptUniqueId asks the store first, checks what it finds with isUuid, and only failing that makes
 * an id with randomUuid and writes it back. MemorySettings is such a store, held in a map.
 */
#include "alpaca/serversettings.h"

#include <array>
#include <random>

#include <fmt/format.h>

namespace alpaca {

std::optional<std::string> MemorySettings::read(std::string_view key) {
    // The map's std::less<> lets it be searched by a string_view without making a std::string.
    const auto found = values.find(key);
    if (found == values.end()) return std::nullopt;
    return found->second;
}

std::string MemorySettings::write(std::string_view key, std::string_view value) {
    values[std::string(key)] = std::string(value);
    return {};
}

std::string keptUniqueId(ServerSettings& settings, std::string& warning) {
    warning.clear();
    if (const auto stored = settings.read(uniqueIdKey); stored && isUuid(*stored)) return *stored;
    std::string id = randomUuid();
    if (std::string reason = settings.write(uniqueIdKey, id); !reason.empty())
        warning = fmt::format("the dome's UniqueID {} could not be kept ({}): the next start will give it another", id,
                              reason);
    return id;
}

// Sixteen bytes from the system's random source with the version and variant bits of RFC 4122.
// libuuid would do the same but exists on Linux only, and the server is to build for Windows.
std::string randomUuid() {
    std::random_device source;
    std::array<unsigned char, 16> bytes{};
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
        const unsigned int word = source();
        for (std::size_t j = 0; j < 4; ++j) bytes[i + j] = static_cast<unsigned char>(word >> (8 * j));
    }
    // The high half of this byte becomes the version, and the top two bits of byte 8 the variant:
    // 0xAB turns into 0x4B, 0xFF into 0xBF.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // These dashes land at characters 8, 13, 18 and 23, where isUuid expects them; with 32
        // digits that makes its 36.
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        text += fmt::format("{:02x}", bytes[i]);
    }
    return text;
}

bool isUuid(std::string_view text) {
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') return false;
        } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
            return false;
        }
    }
    return true;
}

}  // namespace alpaca
