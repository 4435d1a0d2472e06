#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "alpaca/httpserver.h"
#include "alpaca/router.h"

namespace alpaca {

class DomeDevice;
class DiscoveryResponder;
class ServerSettings;

struct ServerOptions {
    std::string address;                  // numeric address to listen on; empty for every address
    std::uint16_t httpPort = 11111;       // 0 for any free one (see AlpacaServer::httpPort)
    std::uint16_t discoveryPort = 32227;  // 0 for no discovery
    HttpLimits limits;
    ServerDescription description;
    std::function<void(const std::string&)> log;  // what the server has to say beside its answers
};

// The whole Alpaca server of one dome: its routes over HTTP and its discovery over UDP.
class AlpacaServer {
public:
    // `store` keeps the dome's UniqueID from one start to the next.
    AlpacaServer(DomeDevice& dome, ServerSettings& store, ServerOptions given);
    ~AlpacaServer();
    AlpacaServer(const AlpacaServer&) = delete;
    AlpacaServer& operator=(const AlpacaServer&) = delete;

    // Serves; answers why not (nothing is left running then), empty once serving.
    std::string start();
    void stop();

    std::uint16_t httpPort() const;
    const std::string& uniqueId() const { return storedUniqueId; }

private:
    DomeDevice& device;
    ServerSettings& settings;
    ServerOptions options;
    std::string storedUniqueId;
    std::unique_ptr<Router> router;
    std::unique_ptr<HttpServer> http;
    std::unique_ptr<DiscoveryResponder> discovery;
};

}  // namespace alpaca
