// The field splitter. The first input byte is the delimiter; the rest, up to its first NUL, is
// the text. The fields must put the text back together and obey the counting rule.

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzzsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const char delimiter = static_cast<char>(data[0]);
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::string visible = text.substr(0, text.find('\0'));

    std::vector<std::string> fields = {"left over"};
    const int result = CZorviDome::parseFields(text.c_str(), fields, delimiter);
    FUZZ_CHECK(result == (fields.empty() ? 206 : 0));
    FUZZ_CHECK(fields.empty() == visible.empty());

    std::size_t delimiters = 0;
    for (char c : visible) delimiters += c == delimiter;
    const bool endsInDelimiter = !visible.empty() && visible.back() == delimiter;
    if (!visible.empty()) FUZZ_CHECK(fields.size() == delimiters + (endsInDelimiter ? 0 : 1));

    std::string joined;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        FUZZ_CHECK(fields[i].find(delimiter) == std::string::npos);
        if (i) joined += delimiter;
        joined += fields[i];
    }
    if (endsInDelimiter) joined += delimiter;
    FUZZ_CHECK(joined == visible);
    return 0;
}
