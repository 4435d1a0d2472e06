/*
 * Runs the HTTP server, its router and the optional discovery responder as one unit. Start builds
 * them in order of dependence and undoes everything if HTTP or discovery fails; stop takes them
 * apart in reverse and may be called repeatedly.
 */
#include "alpaca/alpacaserver.h"

#include "alpaca/loopback.h"

#include "alpaca/discovery.h"
#include "alpaca/serversettings.h"

namespace alpaca {

AlpacaServer::AlpacaServer(DomeDevice& dome, ServerSettings& store, ServerOptions given)
    : device(dome), settings(store), options(std::move(given)) {}

AlpacaServer::~AlpacaServer() { stop(); }

std::string AlpacaServer::start() {
    stop();
    std::string warning;
    storedUniqueId = keptUniqueId(settings, warning);
    if (!warning.empty() && options.log) options.log(warning);
    router = std::make_unique<Router>(device, options.description, storedUniqueId);
    // The handler holds a bare pointer to the router, so the router must outlive the HTTP server.
    http = std::make_unique<HttpServer>([router = router.get()](const HttpRequest& r) { return router->handle(r); },
                                        options.limits, options.log);
    if (std::string reason = http->start(options.address, options.httpPort); !reason.empty()) {
        stop();
        return reason;
    }
    if (options.discoveryPort != 0) {
        discovery = std::make_unique<DiscoveryResponder>(options.log);
        // Announces the port actually bound, which differs from the option when that is 0.
        if (std::string reason =
                discovery->start(options.discoveryPort, http->port(), isLoopbackAddress(options.address));
            !reason.empty()) {
            stop();
            return reason;
        }
    }
    return {};
}

void AlpacaServer::stop() {
    discovery.reset();
    http.reset();
    router.reset();
}

std::uint16_t AlpacaServer::httpPort() const { return http ? http->port() : 0; }

}  // namespace alpaca
