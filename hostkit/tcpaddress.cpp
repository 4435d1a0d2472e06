/*
 * Splits HOST:PORT text, already without its scheme, into two checked parts, and builds the full
 * name from such parts. A leading bracket selects the IPv6 branch, where inet_pton judges the
 * host; otherwise the host is checked character by character. The caller's address is written only
 * once host and port have both passed, so a refused text leaves it unchanged.
 */
#include "hostkit/tcpaddress.h"

#ifdef _WIN32
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#endif

namespace TcpAddress {

namespace {

bool isHostCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

bool validPort(std::string_view port, PortZero zero) {
    if (port == "0") return zero == PortZero::Allowed;
    // At most five digits keeps value within 99999, so the sum below cannot overflow.
    if (port.empty() || port.size() > 5 || port[0] == '0') return false;
    long value = 0;
    for (char c : port) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return value >= 1 && value <= 65535;
}

bool validHostName(std::string_view host) {
    if (host.empty() || host.size() > 253 || host.front() == '-' || host.front() == '.') return false;
    for (char c : host)
        if (!isHostCharacter(c)) return false;
    return true;
}

}  // namespace

bool parse(std::string_view text, HostPort& address, PortZero zero) {
    std::string host;
    std::string_view port;
    if (!text.empty() && text[0] == '[') {
        const std::size_t close = text.find(']');
        // In "[::1]:80" close is 4: the host is the 3 characters from 1, the port starts at 6.
        if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') return false;
        host = std::string(text.substr(1, close - 1));
        port = text.substr(close + 2);
        in6_addr probe{};
        if (::inet_pton(AF_INET6, host.c_str(), &probe) != 1) return false;
    } else {
        const std::size_t colon = text.find(':');
        // A second colon is refused, so an IPv6 address without brackets never gets through here.
        if (colon == std::string_view::npos || text.find(':', colon + 1) != std::string_view::npos) return false;
        host = std::string(text.substr(0, colon));
        port = text.substr(colon + 1);
        if (!validHostName(host)) return false;
    }
    if (!validPort(port, zero)) return false;
    address.host = std::move(host);
    address.port = std::string(port);
    return true;
}

std::string format(const std::string& host, unsigned short port) {
    const bool v6 = host.find(':') != std::string::npos;
    return std::string(Scheme) + (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

}  // namespace TcpAddress
