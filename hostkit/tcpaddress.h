#pragma once

#include <string>
#include <string_view>

// The one way our programs read and write a TCP address, so that what the simulator listens on
// and prints is always something the serial service will open, and both refuse the same texts.
namespace TcpAddress {

constexpr const char* Scheme = "tcp://";

struct HostPort {
    std::string host;  // a name, an IPv4 address, or an IPv6 address (given in brackets)
    std::string port;  // decimal digits without leading zeros
};

// Whether a port of 0 ("any free port", which only a listener can ask for) is taken.
enum class PortZero {
    Refused,
    Allowed
};

// `text` must be HOST:PORT exactly: a host of letters, digits, dots and hyphens (not starting
// with a dot or a hyphen, at most 253 characters) or a bracketed IPv6 address, then a decimal
// port 1-65535 without sign or leading zero, nothing before or after.
bool parse(std::string_view text, HostPort& address, PortZero zero = PortZero::Refused);

// "tcp://HOST:PORT", an IPv6 host in brackets.
std::string format(const std::string& host, unsigned short port);

}  // namespace TcpAddress
