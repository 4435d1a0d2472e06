#include "alpaca/alpacaserver.h"

#include "alpaca/discovery.h"
#include "alpaca/serversettings.h"

namespace alpaca {

AlpacaServer::AlpacaServer(DomeDevice& device, ServerSettings& settings, ServerOptions options)
    : device_(device), settings_(settings), options_(std::move(options)) {}

AlpacaServer::~AlpacaServer() { stop(); }

std::string AlpacaServer::start() {
    stop();
    std::string warning;
    uniqueId_ = keptUniqueId(settings_, warning);
    if (!warning.empty() && options_.log) options_.log(warning);
    router_ = std::make_unique<Router>(device_, options_.description, uniqueId_);
    http_ = std::make_unique<HttpServer>([router = router_.get()](const HttpRequest& r) { return router->handle(r); },
                                         options_.limits, options_.log);
    if (std::string reason = http_->start(options_.address, options_.httpPort); !reason.empty()) {
        stop();
        return reason;
    }
    if (options_.discoveryPort != 0) {
        discovery_ = std::make_unique<DiscoveryResponder>(options_.log);
        if (std::string reason = discovery_->start(options_.discoveryPort, http_->port()); !reason.empty()) {
            stop();
            return reason;
        }
    }
    return {};
}

void AlpacaServer::stop() {
    discovery_.reset();
    http_.reset();
    router_.reset();
}

std::uint16_t AlpacaServer::httpPort() const { return http_ ? http_->port() : 0; }

}  // namespace alpaca
