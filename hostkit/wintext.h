#pragma once

// Our texts are UTF-8; Windows' wide functions take and give UTF-16. Paths, environment values
// and the system's messages cross between the two here. A text that is not valid in its encoding
// converts to the replacement character where it is broken, as the system itself does.

#include <string>

namespace WinText {

std::wstring wide(const std::string& utf8);
std::string narrow(const std::wstring& utf16);
// The variable's value, or empty when it is not set. Read through the system, not the C runtime's
// copy, so a change made with SetEnvironmentVariableW is seen.
std::string environment(const char* name);

}  // namespace WinText
