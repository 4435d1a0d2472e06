#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "alpaca/httpmessage.h"

struct MHD_Daemon;

namespace alpaca {

class WorkerPool;

// How much the HTTP server takes on, and for how long.
struct HttpLimits {
    unsigned networkThreads = 2;     // threads reading and writing every connection (event loops)
    unsigned workers = 4;            // threads running PUTs and POSTs (the device's commands)
    unsigned queueCapacity = 32;     // PUTs waiting for a worker; one more is answered 503 at once
    unsigned connectionLimit = 500;  // open connections; one more is closed as soon as it is accepted
    unsigned idleTimeoutSeconds =
        30;  // a connection that sends nothing this long, idle or half-way through a request, is closed
    std::size_t headerBytes = 16384;  // request line and headers: a longer URI is 414, longer headers 431
    std::size_t bodyBytes = 8192;     // a longer body is 413
    int listenBacklog = 64;
};

// The HTTP/1.1 side of the server, on libmicrohttpd: keep-alive connections served by a few event
// loops, whatever their number, so idle and slow clients cost no thread. A GET is answered on
// the event loop at once (the device answers reads from memory); a PUT or POST, which may wait
// for the unit, goes to the bounded worker pool, its connection set aside meanwhile.
class HttpServer {
public:
    using Handler = std::function<HttpResponse(const HttpRequest&)>;
    using Log = std::function<void(const std::string&)>;

    HttpServer(Handler handler, HttpLimits limits, Log log = {});
    ~HttpServer();  // stops
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Listens on `address` (numeric; empty for all) and `port` (0 for any free one) and serves.
    // Answers why not, empty once serving: "port busy: TCP port 11111 is in use by another program".
    std::string start(const std::string& address, std::uint16_t port);

    // Stops taking connections, answers the PUTs still queued with 503, lets the running ones end
    // and closes every connection.
    void stop();

    std::uint16_t port() const { return boundPort; }

    // Used by the library's callbacks.
    struct Exchange;
    const Handler& handler() const { return requestHandler; }
    const HttpLimits& limits() const { return httpLimits; }
    WorkerPool& workers() { return *workerPool; }
    void log(const std::string& line) const;
    std::atomic<unsigned>& openConnections() { return connectionCount; }

private:
    Handler requestHandler;
    HttpLimits httpLimits;
    Log logSink;
    std::uint16_t boundPort = 0;
    std::unique_ptr<WorkerPool> workerPool;
    MHD_Daemon* daemon = nullptr;
    std::atomic<unsigned> connectionCount{0};
};

}  // namespace alpaca
