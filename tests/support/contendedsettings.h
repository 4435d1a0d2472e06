#pragma once

// What the tests of one settings file under several threads store and read: port names that
// rarely fit where the one before them was kept, and a file slow enough to read that a save
// freeing the lines under a reader is caught in the act.

#include <algorithm>
#include <string>
#include <vector>

// Six port names of lengths from 30 to 230 characters.
inline std::vector<std::string> portNamesOfManyLengths() {
    std::vector<std::string> names;
    for (int i = 0; i < 6; ++i) names.push_back("/dev/serial/by-id/usb-" + std::string(8 + 40 * i, 'a' + i));
    return names;
}

// A thousand comment lines, for the top of the file: every read walks through them all.
inline std::string thousandCommentLines() {
    std::string text;
    for (int i = 0; i < 1000; ++i) text += ";" + std::to_string(i) + "\n";
    return text;
}

inline bool isOneOf(const std::vector<std::string>& names, const std::string& value) {
    return std::find(names.begin(), names.end(), value) != names.end();
}
