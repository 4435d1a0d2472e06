/*
 * Turns system error codes into trimmed message text, and ties one WSAStartup to one WSACleanup
 * through an object's lifetime.
 */
#include "hostkit/winsystem.h"

// Winsock's header before windows.h, which would bring in its first version.
#include <winsock2.h>

#include <windows.h>

namespace WinSystem {

std::string message(unsigned long code) {
    char* text = nullptr;
    // With ALLOCATE_BUFFER the call stores the address of its own buffer in `text`, hence the cast
    // and the LocalFree below. IGNORE_INSERTS leaves marks such as %1 alone, as no arguments are
    // passed.
    const DWORD length = ::FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
        MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<char*>(&text), 0, nullptr);
    std::string words = length != 0 && text != nullptr ? std::string(text, length) : std::string();
    if (text != nullptr) ::LocalFree(text);
    while (!words.empty() && (words.back() == '\r' || words.back() == '\n' || words.back() == ' ')) words.pop_back();
    if (!words.empty() && words.back() == '.') words.pop_back();
    return words.empty() ? "error " + std::to_string(code) : words;
}

}  // namespace WinSystem

WinsockSession::WinsockSession() {
    WSADATA data{};
    startError = ::WSAStartup(MAKEWORD(2, 2), &data);
}

WinsockSession::~WinsockSession() {
    // Only a start that succeeded may be matched by a cleanup.
    if (startError == 0) ::WSACleanup();
}
