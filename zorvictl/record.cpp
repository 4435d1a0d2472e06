#include "zorvictl/record.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

Record& Record::text(const std::string& key, const std::string& value) {
    fields.push_back({key, Kind::Text, value});
    return *this;
}

Record& Record::number(const std::string& key, double value, int decimals) {
    // fmt formats independently of the C locale, so a decimal-comma desktop still prints points.
    fields.push_back({key, Kind::Number, fmt::format("{:.{}f}", value, decimals)});
    return *this;
}

Record& Record::integer(const std::string& key, long long value) {
    fields.push_back({key, Kind::Integer, std::to_string(value)});
    return *this;
}

Record& Record::flag(const std::string& key, bool value) {
    fields.push_back({key, Kind::Flag, value ? "true" : "false"});
    return *this;
}

Record& Record::none(const std::string& key) {
    fields.push_back({key, Kind::None, {}});
    return *this;
}

std::string Record::json() const {
    // The numbers go in as they are printed elsewhere ("90.0", not 90 or 89.99999), so the object is
    // assembled from already formatted values; only the texts need JSON's escaping.
    std::string out = "{\"kind\":" + nlohmann::json(recordKind).dump();
    for (const Field& field : fields) {
        out += ',' + nlohmann::json(field.key).dump() + ':';
        if (field.kind == Kind::None)
            out += "null";
        else if (field.kind == Kind::Text)
            out += nlohmann::json(field.value).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        else
            out += field.value;
    }
    return out + '}';
}

std::string Record::kv() const {
    std::string out;
    for (const Field& field : fields) {
        std::string value = field.value;
        // One field, one line: a line break inside a text would read as a second field.
        for (char& c : value)
            if (c == '\n' || c == '\r') c = ' ';
        out += recordKind + '.' + field.key + '=' + value + '\n';
    }
    return out;
}

void Record::print(std::FILE* out, OutputFormat format) const {
    switch (format) {
        case OutputFormat::Json: std::fprintf(out, "%s\n", json().c_str()); break;
        case OutputFormat::Kv: std::fputs(kv().c_str(), out); break;
        case OutputFormat::Text:
            for (const Field& field : fields) std::fprintf(out, "%-10s %s\n", field.key.c_str(), field.value.c_str());
            break;
    }
    std::fflush(out);
}
