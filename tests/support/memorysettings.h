#pragma once

// The settings store of a host that keeps nothing on disk, and writes down every call made to it
// so a test can see what the driver asked for and in which order.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/basiciniutilinterface.h"

class MemorySettings : public BasicIniUtilInterface {
public:
    int readInt(const char* section, const char* key, const int& defaultValue) override {
        const std::string name = entry(section, key);
        calls.push_back("readInt " + name + " " + std::to_string(defaultValue));
        if (throwOnRead) throw std::runtime_error("settings store unavailable");
        auto it = ints.find(name);
        return it != ints.end() ? it->second : defaultValue;
    }

    int writeInt(const char* section, const char* key, const int& value) override {
        const std::string name = entry(section, key);
        calls.push_back("writeInt " + name + " " + std::to_string(value));
        return store(ints, name, value);
    }

    int writeDouble(const char* section, const char* key, const double& value) override {
        const std::string name = entry(section, key);
        char text[64];
        std::snprintf(text, sizeof text, "%.10g", value);
        calls.push_back("writeDouble " + name + " " + text);
        return store(doubles, name, value);
    }

    void readString(const char* section, const char* key, const char* defaultText, char* destination,
                    int size) override {
        const std::string name = entry(section, key);
        calls.push_back("readString " + name + " " + (defaultText ? defaultText : "(null)") + " " +
                        std::to_string(size));
        if (throwOnRead) throw std::runtime_error("settings store unavailable");
        // The default may live in the destination itself, so take it before writing anything.
        auto it = strings.find(name);
        const std::string value = it != strings.end() ? it->second : std::string(defaultText ? defaultText : "");
        if (size <= 0) return;
        const std::size_t n = std::min(value.size(), static_cast<std::size_t>(size - 1));
        std::memcpy(destination, value.data(), n);
        destination[n] = '\0';
    }

    int writeString(const char* section, const char* key, const char* text) override {
        const std::string name = entry(section, key);
        calls.push_back("writeString " + name + " " + (text ? text : "(null)"));
        strings[name] = text ? text : "";
        return 0;
    }

    // Entries are "section/key".
    std::map<std::string, int> ints;
    std::map<std::string, double> doubles;
    std::map<std::string, std::string> strings;
    std::vector<std::string> calls;           // "readInt ZorviDome/LogEvents 0", "writeDouble ...", ...
    std::map<std::string, int> writeResults;  // a write of a number to this entry fails with this code
                                              // (and stores nothing)
    bool throwOnRead = false;                 // the host's store throws from every read

private:
    static std::string entry(const char* section, const char* key) {
        return std::string(section ? section : "(null)") + "/" + (key ? key : "(null)");
    }

    template <class Value>
    int store(std::map<std::string, Value>& values, const std::string& name, const Value& value) {
        auto failure = writeResults.find(name);
        if (failure != writeResults.end()) return failure->second;
        values[name] = value;
        return 0;
    }
};
