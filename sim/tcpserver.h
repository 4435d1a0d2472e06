#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "sim/linkserver.h"

namespace zorvisim {

// Where to listen: a host name or address literal (IPv6 in brackets) and a port, 0 for any
// free one.
struct ListenAddress {
    std::string host;
    unsigned short port = 0;
};

// "HOST:PORT" or "[V6]:PORT", by the same rules as the driver's "tcp://" port names, and
// port 0 besides; the host must be given, so nothing listens on every interface unless asked
// to ("0.0.0.0:PORT").
std::optional<ListenAddress> parseListenAddress(std::string_view text);

// Serves a DomeModel over a raw TCP byte stream, as a network serial server does, bound to
// the given address only. One driver at a time: another that connects meanwhile is closed at
// once; a new one is taken after the first has gone. start() gives "tcp://HOST:PORT" with
// the port bound, and a start after a stop binds that same port again.
class TcpServer : public LinkServer {
public:
    TcpServer(DomeModel& dome, const ListenAddress& address, LinkOptions linkOptions = {});
};

}  // namespace zorvisim
