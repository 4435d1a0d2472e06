#pragma once

#include <string>

// What the Windows serial service needs of the system beyond its I/O: the system's words for an
// error code, and Winsock started while a port may use it.
namespace WinSystem {

// FormatMessage's text for a Win32 or Winsock error code, in the user's language, without the
// line end and the full stop that end it ("The system cannot find the file specified"), so it
// reads after a colon as strerror's words do; "error N" for a code the system has no text for.
std::string message(unsigned long code);

}  // namespace WinSystem

// Winsock counts its users: a session starts it (WSAStartup) and lets it go again (WSACleanup),
// so every port that may connect holds one, and nothing is started for the whole program.
class WinsockSession {
public:
    WinsockSession();
    ~WinsockSession();
    WinsockSession(const WinsockSession&) = delete;
    WinsockSession& operator=(const WinsockSession&) = delete;

    // 0 once Winsock is started, else the error WSAStartup answered.
    int error() const { return startError; }

private:
    int startError = 0;
};
