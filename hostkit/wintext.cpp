/*
 * Converts between UTF-8 and UTF-16 by calling the system twice, once to measure and once to fill
 * a string of that size; environment values are read the same way.
 */
#include "hostkit/wintext.h"

#include <windows.h>

namespace WinText {

std::wstring wide(const std::string& utf8) {
    // The system call treats a zero length as an error, so empty text is answered here.
    if (utf8.empty()) return std::wstring();
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring text(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), text.data(), length);
    return text;
}

std::string narrow(const std::wstring& utf16) {
    if (utf16.empty()) return std::string();
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), text.data(), length, nullptr,
                        nullptr);
    return text;
}

std::string environment(const char* name) {
    const std::wstring key = wide(name);
    const DWORD needed = GetEnvironmentVariableW(key.c_str(), nullptr, 0);
    if (needed == 0) return std::string();
    std::wstring value(needed, L'\0');
    const DWORD length = GetEnvironmentVariableW(key.c_str(), value.data(), needed);
    // `needed` counts the terminator, `length` does not: "abc" gives 4, then 3. A value that grew
    // between the calls answers at least `needed` and becomes empty.
    value.resize(length < needed ? length : 0);
    return narrow(value);
}

}  // namespace WinText
