#pragma once

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "zorvictl/outputformat.h"

// One piece of output data (a status, one progress step, an error): named fields in the order
// they were added, printed in one of the output formats. A script reads the same names whatever
// the format: kv prints "<kind>.<field>=<value>" lines as INDI's command-line tools print
// properties, json one object per line with "kind" first.
class Record {
public:
    explicit Record(std::string kind) : recordKind(std::move(kind)) {}

    Record& text(const std::string& key, const std::string& value);
    // A number with a fixed count of decimals, the way the wire and the text output show it.
    Record& number(const std::string& key, double value, int decimals);
    Record& integer(const std::string& key, long long value);
    Record& flag(const std::string& key, bool value);
    // A field with no value: null in json, empty in kv.
    Record& none(const std::string& key);

    const std::string& kind() const { return recordKind; }

    // "{"kind":"status","azimuth":90.0,...}" on one line, no newline.
    std::string json() const;
    // "status.azimuth=90.0" lines, each ending in a newline.
    std::string kv() const;
    // Prints in `format` (json and kv as above, text as "field  value" lines for a person).
    void print(std::FILE* out, OutputFormat format) const;

private:
    enum class Kind {
        Text,
        Number,
        Integer,
        Flag,
        None
    };
    struct Field {
        std::string key;
        Kind kind;
        std::string value;  // numbers already formatted
    };
    std::string recordKind;
    std::vector<Field> fields;
};
