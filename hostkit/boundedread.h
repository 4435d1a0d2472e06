#pragma once

// Reading the settings file within the store's size limit, the same on every system: the store
// never holds more than one byte over the limit of a file, whatever the file does meanwhile.

#include <algorithm>
#include <cstddef>
#include <string>

#include "hostkit/inisettings.h"

namespace BoundedRead {

// The limit as the messages give it ("1 MiB"), made from the limit itself.
inline std::string limitText() {
    return std::to_string(IniSettings::maxFileSize / (std::size_t{1024} * 1024)) + " MiB";
}

// Why a file over the limit is left alone.
inline std::string tooLargeReason(const std::string& path) {
    return "the settings file " + path + " is larger than " + limitText() + "; it is neither read nor replaced";
}

// The text of a file whose size was just taken as `size`. `readNext(buffer, count, offset)`
// answers how many bytes it read at `offset` (0 at the end of the file), or a negative number
// for a failure whose reason it keeps. Answers NoError with `content` the file's text, else
// FileTooLarge or NotLoaded with `content` empty.
//
// The file may grow after its size was taken, so the limit holds again while reading: one byte
// more than the size tells a file that grew, and the buffer grows only up to one byte over the
// limit.
template <typename ReadNext>
int readWithinLimit(unsigned long long size, std::string& content, ReadNext&& readNext) {
    if (size > IniSettings::maxFileSize) return IniSettings::FileTooLarge;
    content.assign(static_cast<std::size_t>(size) + 1, '\0');
    std::size_t done = 0;
    for (;;) {
        if (done == content.size()) {
            if (content.size() > IniSettings::maxFileSize) break;
            content.resize(std::min(content.size() * 2, IniSettings::maxFileSize + 1));
        }
        const long long got = readNext(content.data() + done, content.size() - done, done);
        if (got < 0) {
            content.clear();
            return IniSettings::NotLoaded;
        }
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    if (done > IniSettings::maxFileSize) {
        content.clear();
        return IniSettings::FileTooLarge;
    }
    content.resize(done);
    return IniSettings::NoError;
}

}  // namespace BoundedRead
