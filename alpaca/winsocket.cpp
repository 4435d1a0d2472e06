/*
 * Opens and closes sockets so that Winsock's start count stays balanced: a socket from open()
 * holds one WSAStartup until close(), and a failed open() holds none. Use holds one in the same
 * way for its own lifetime.
 */
#include "alpaca/winsocket.h"

#include <windows.h>

namespace alpaca::winsocket {

int open(int family, int type, int protocol, int& error) {
    WSADATA data{};
    if (const int started = ::WSAStartup(MAKEWORD(2, 2), &data); started != 0) {
        error = started;
        return -1;
    }
    const SOCKET socket =
        ::WSASocketW(family, type, protocol, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (socket == INVALID_SOCKET) {
        // Read before WSACleanup(), a Winsock call that can itself change the last error.
        error = ::WSAGetLastError();
        ::WSACleanup();
        return -1;
    }
    error = 0;
    return asDescriptor(socket);
}

void close(int& descriptor) {
    // Returning here keeps a repeated close from giving up a use that another socket holds.
    if (descriptor < 0) return;
    ::closesocket(asSocket(descriptor));
    descriptor = -1;
    ::WSACleanup();
}

Use::Use() {
    WSADATA data{};
    startError = ::WSAStartup(MAKEWORD(2, 2), &data);
}

Use::~Use() {
    // A failed WSAStartup() added no use, so there is none to give back.
    if (startError == 0) ::WSACleanup();
}

std::string message(int code) {
    char* text = nullptr;
    // The system allocates the buffer and stores its address in `text`, hence the cast and the
    // LocalFree().
    const DWORD length =
        ::FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                         nullptr, static_cast<DWORD>(code), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                         reinterpret_cast<char*>(&text), 0, nullptr);
    std::string words = length != 0 && text != nullptr ? std::string(text, length) : std::string();
    if (text != nullptr) ::LocalFree(text);
    while (!words.empty() && (words.back() == '\r' || words.back() == '\n' || words.back() == ' ')) words.pop_back();
    // The line break follows the full stop, so it had to go first: "Access is denied.\r\n" ends as
    // "Access is denied".
    if (!words.empty() && words.back() == '.') words.pop_back();
    return words.empty() ? "error " + std::to_string(code) : words;
}

}  // namespace alpaca::winsocket
