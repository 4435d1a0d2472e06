#pragma once

// A decimal-comma locale for the tests that prove the wire ignores the process locale: German,
// under the name the C library knows it by. glibc and Apple say de_DE.UTF-8 (Debian only once
// it is generated: scripts/setup.sh), Microsoft's C runtime (and wine's) German_Germany.1252.

#include <clocale>

// Switches LC_ALL to German; false, with the locale left as it was, where none is installed.
inline bool setCommaLocale() {
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "German_Germany.1252"})
        if (std::setlocale(LC_ALL, name) != nullptr) return true;
    return false;
}
