#include "hostkit/tcpendpoint.h"

#include <cstring>

bool TcpEndpoint::names(const char* name) {
    return name != nullptr && std::strncmp(name, TcpAddress::Scheme, std::strlen(TcpAddress::Scheme)) == 0;
}

bool TcpEndpoint::parse(const char* name, Address& address) {
    return names(name) && TcpAddress::parse(name + std::strlen(TcpAddress::Scheme), address);
}
