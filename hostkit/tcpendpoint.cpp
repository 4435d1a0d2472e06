#include "hostkit/tcpendpoint.h"

#include <cstring>

bool TcpEndpoint::names(const char* name) {
    return name != nullptr && std::strncmp(name, kScheme, std::strlen(kScheme)) == 0;
}

bool TcpEndpoint::parse(const char* name, Address& address) {
    return names(name) && TcpAddress::parse(name + std::strlen(kScheme), address);
}
