#include "alpaca/httpserver.h"

#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <microhttpd.h>

#include "alpaca/answers.h"
#include "alpaca/listensocket.h"
#include "alpaca/workerpool.h"

namespace alpaca {

// One request as it comes in: what the routes will read, and the body's progress.
struct HttpServer::Exchange {
    HttpRequest request;
    MHD_PostProcessor* form = nullptr;
    std::size_t bodyBytes = 0;
    bool bodyTooLarge = false;
    bool handedOver = false;  // to a worker, which answers it

    ~Exchange() {
        if (form) MHD_destroy_post_processor(form);
    }
};

namespace {

enum MHD_Result queueAnswer(MHD_Connection* connection, const HttpResponse& answer) {
    MHD_Response* response = MHD_create_response_from_buffer(answer.body.size(), const_cast<char*>(answer.body.data()),
                                                             MHD_RESPMEM_MUST_COPY);
    if (!response) return MHD_NO;
    if (!answer.contentType.empty())
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, answer.contentType.c_str());
    for (const auto& [name, value] : answer.headers) MHD_add_response_header(response, name.c_str(), value.c_str());
    const enum MHD_Result queued = MHD_queue_response(connection, static_cast<unsigned int>(answer.status), response);
    MHD_destroy_response(response);
    return queued;
}

HttpResponse busyAnswer() {
    HttpResponse answer = plainAnswer(503, "the server is busy with other requests: try again in a moment");
    answer.headers.emplace_back("Retry-After", "1");
    return answer;
}

enum MHD_Result collectQuery(void* cls, enum MHD_ValueKind, const char* key, const char* value) {
    auto* exchange = static_cast<HttpServer::Exchange*>(cls);
    // "?ClientID" without '=' names the parameter with an empty value, which is no number.
    exchange->request.query.push_back({key ? key : "", value ? value : ""});
    return MHD_YES;
}

enum MHD_Result collectForm(void* cls, enum MHD_ValueKind, const char* key, const char*, const char*, const char*,
                            const char* data, uint64_t offset, size_t size) {
    auto* exchange = static_cast<HttpServer::Exchange*>(cls);
    auto& form = exchange->request.form;
    // A long value may come in several pieces, each after the one before.
    if (offset > 0 && !form.empty() && form.back().name == key) {
        form.back().value.append(data, size);
    } else {
        form.push_back({key ? key : "", std::string(data ? data : "", size)});
    }
    return MHD_YES;
}

std::optional<std::uint64_t> contentLength(MHD_Connection* connection) {
    const char* text = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
    if (!text) return std::nullopt;
    std::uint64_t length = 0;
    const char* end = text + std::strlen(text);
    if (std::from_chars(text, end, length).ptr != end) return std::nullopt;
    return length;
}

bool hasBody(const std::string& method) { return method == "PUT" || method == "POST"; }

// The first call: the request line and headers are in.
enum MHD_Result beginExchange(HttpServer& server, MHD_Connection* connection, const char* url, const char* method,
                              void** context) {
    auto exchange = std::make_unique<HttpServer::Exchange>();
    exchange->request.method = method;
    exchange->request.path = url;
    MHD_get_connection_values(connection, MHD_GET_ARGUMENT_KIND, collectQuery, exchange.get());
    const auto length = contentLength(connection);
    *context = exchange.release();
    if (length && *length > server.limits().bodyBytes)
        return queueAnswer(connection, plainAnswer(413, "the request's body is longer than the " +
                                                            std::to_string(server.limits().bodyBytes) +
                                                            " bytes this server takes"));
    auto* started = static_cast<HttpServer::Exchange*>(*context);
    // No form parser for a body that is no form: its parameters are then simply not there.
    if (hasBody(started->request.method))
        started->form = MHD_create_post_processor(connection, 1024, collectForm, started);
    return MHD_YES;
}

enum MHD_Result takeBody(HttpServer& server, HttpServer::Exchange& exchange, const char* data, size_t* size) {
    exchange.bodyBytes += *size;
    if (exchange.bodyBytes > server.limits().bodyBytes) {
        // Only a body without a length gets here (one with a length too long was answered 413
        // before it came). No answer can be sent in the middle of a body: the connection is closed.
        exchange.bodyTooLarge = true;
        return MHD_NO;
    }
    if (exchange.form && MHD_post_process(exchange.form, data, *size) != MHD_YES) {
        // A body the form reader gives up on has no more parameters than it read so far.
        MHD_destroy_post_processor(exchange.form);
        exchange.form = nullptr;
    }
    *size = 0;
    return MHD_YES;
}

enum MHD_Result handOver(HttpServer& server, MHD_Connection* connection, HttpServer::Exchange& exchange) {
    exchange.handedOver = true;
    WorkerPool::Job job;
    job.run = [&server, connection, &exchange] {
        queueAnswer(connection, server.handler()(exchange.request));
        MHD_resume_connection(connection);
    };
    job.cancel = [connection] {
        queueAnswer(connection, busyAnswer());
        MHD_resume_connection(connection);
    };
    // Set aside before queued, so that the worker can never resume a connection not yet suspended.
    MHD_suspend_connection(connection);
    if (!server.workers().trySubmit(job)) {
        queueAnswer(connection, busyAnswer());
        MHD_resume_connection(connection);
    }
    return MHD_YES;
}

enum MHD_Result onRequest(void* cls, MHD_Connection* connection, const char* url, const char* method, const char*,
                          const char* uploadData, size_t* uploadSize, void** context) {
    auto& server = *static_cast<HttpServer*>(cls);
    if (!*context) return beginExchange(server, connection, url, method, context);
    auto& exchange = *static_cast<HttpServer::Exchange*>(*context);
    if (*uploadSize > 0) return takeBody(server, exchange, uploadData, uploadSize);
    if (exchange.handedOver) return MHD_YES;
    if (exchange.form) {
        // The last value of a form is only complete once its parser is told the body has ended.
        MHD_destroy_post_processor(exchange.form);
        exchange.form = nullptr;
    }
    if (!hasBody(exchange.request.method)) return queueAnswer(connection, server.handler()(exchange.request));
    return handOver(server, connection, exchange);
}

void onCompleted(void*, MHD_Connection*, void** context, enum MHD_RequestTerminationCode) {
    delete static_cast<HttpServer::Exchange*>(*context);
    *context = nullptr;
}

// Our own connection limit, checked as each connection is accepted: one past it is closed at once.
// The library's limit, set above ours, would instead leave further clients waiting unaccepted.
enum MHD_Result admit(void* cls, const sockaddr*, socklen_t) {
    auto& server = *static_cast<HttpServer*>(cls);
    return server.openConnections().load() < server.limits().connectionLimit ? MHD_YES : MHD_NO;
}

void onConnection(void* cls, MHD_Connection*, void**, enum MHD_ConnectionNotificationCode code) {
    auto& open = static_cast<HttpServer*>(cls)->openConnections();
    if (code == MHD_CONNECTION_NOTIFY_STARTED) ++open;
    if (code == MHD_CONNECTION_NOTIFY_CLOSED) --open;
}

void onLibraryMessage(void* cls, const char* format, va_list arguments) {
    char line[512];
    std::vsnprintf(line, sizeof line, format, arguments);
    std::string text = line;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    static_cast<const HttpServer*>(cls)->log("http: " + text);
}

}  // namespace

HttpServer::HttpServer(Handler handler, HttpLimits limits, Log log)
    : requestHandler(std::move(handler)), httpLimits(limits), logSink(std::move(log)) {}

HttpServer::~HttpServer() { stop(); }

void HttpServer::log(const std::string& line) const {
    if (logSink) logSink(line);
}

std::string HttpServer::start(const std::string& address, std::uint16_t port) {
    stop();
    ListenSocket listener;
    if (std::string reason = listener.open(address, port, httpLimits.listenBacklog); !reason.empty()) return reason;
    workerPool = std::make_unique<WorkerPool>(httpLimits.workers, httpLimits.queueCapacity);
    connectionCount = 0;
    // Room above our own limit for the connections several event loops may accept at one moment.
    const unsigned int libraryLimit = httpLimits.connectionLimit + 4 * httpLimits.networkThreads + 16;
    const unsigned int flags = MHD_USE_AUTO_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_ERROR_LOG;
    // The logger comes first, or libmicrohttpd warns on stderr that the options before it may log
    // through its own.
    daemon =
        MHD_start_daemon(flags, 0, admit, this, onRequest, this,                                                   //
                         MHD_OPTION_EXTERNAL_LOGGER, onLibraryMessage, this,                                       //
                         MHD_OPTION_LISTEN_SOCKET, static_cast<MHD_socket>(listener.descriptor()),                 //
                         MHD_OPTION_THREAD_POOL_SIZE, static_cast<unsigned int>(httpLimits.networkThreads),        //
                         MHD_OPTION_CONNECTION_LIMIT, libraryLimit,                                                //
                         MHD_OPTION_CONNECTION_TIMEOUT, static_cast<unsigned int>(httpLimits.idleTimeoutSeconds),  //
                         MHD_OPTION_CONNECTION_MEMORY_LIMIT, httpLimits.headerBytes,                               //
                         MHD_OPTION_NOTIFY_COMPLETED, onCompleted, nullptr,                                        //
                         MHD_OPTION_NOTIFY_CONNECTION, onConnection, this,                                         //
                         MHD_OPTION_END);
    if (!daemon) {
        workerPool.reset();
        return "the HTTP server could not be started (libmicrohttpd refused its settings)";
    }
    // The library closes the listening socket when it stops.
    boundPort = listener.port();
    listener.release();
    return {};
}

void HttpServer::stop() {
    if (!daemon) return;
    // Every connection set aside for a worker is answered before the library may close them; a
    // PUT that comes in meanwhile finds the pool stopped and is answered 503 at once.
    workerPool->stop();
    MHD_stop_daemon(daemon);
    daemon = nullptr;
    workerPool.reset();
    boundPort = 0;
}

}  // namespace alpaca
