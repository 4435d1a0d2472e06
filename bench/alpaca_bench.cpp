// The Alpaca server answering GET azimuth to 8 keep-alive clients on loopback, side by side with
// the floor: a minimal HTTP server in this same program (a thread per connection, a blocking
// read up to the end of the headers, one write of a fixed answer of the same size). The dome is a
// fake answering from memory, so the figures are the protocol layer's own cost. Each benchmark
// iteration is one block of requests from every client against each server in turn, the order
// swapped every time, so a slow spell of the machine falls on both alike; every request's
// latency is recorded, and at the end the medians and 99th percentiles are printed beside the
// targets. The same is then done against the real dome device (the plug-in on the simulated
// unit, in-process): its GETs are answered from the poller's state too, and the exchanges the
// unit sees per second are counted while 1 and then 8 clients poll, which must come out the same.
// Run it with
//   cmake --build build --target bench-alpaca

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <curl/curl.h>

#include "alpaca/alpacaserver.h"
#include "alpaca/plugindomedevice.h"
#include "alpaca/serversettings.h"
#include "bench/clockns.h"
#include "tests/alpaca/fakedomeserver.h"
#include "tests/alpaca/loopback.h"

namespace {

constexpr int clientCount = 8;
constexpr int requestsPerBlock = 50;  // requests per client per server per iteration
constexpr int blockCount = 100;       // iterations per run
constexpr double medianTarget = 5.0;
constexpr double p99Target = 10.0;

// ---------------------------------------------------------------------------------------------
// The floor: the least an HTTP/1.1 server can do for a keep-alive GET.

class MinimalServer {
public:
    explicit MinimalServer(std::string body) {
        answer = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                 "\r\n\r\n" + body;
        listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 64) != 0)
            std::abort();
        socklen_t length = sizeof address;
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
        boundPort = ntohs(address.sin_port);
        acceptor = std::thread([this] { acceptAll(); });
    }
    ~MinimalServer() {
        ::shutdown(listener, SHUT_RDWR);
        ::close(listener);
        acceptor.join();
        std::lock_guard<std::mutex> lock(mutex);
        for (int fd : connections) ::shutdown(fd, SHUT_RDWR);
        for (std::thread& t : served) t.join();
    }
    MinimalServer(const MinimalServer&) = delete;
    MinimalServer& operator=(const MinimalServer&) = delete;

    std::uint16_t port() const { return boundPort; }

private:
    void acceptAll() {
        while (true) {
            const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) return;
            std::lock_guard<std::mutex> lock(mutex);
            connections.push_back(fd);
            served.emplace_back([this, fd] { serve(fd); });
        }
    }
    void serve(int fd) {
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        std::string pending;
        char buffer[4096];
        while (true) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            pending.append(buffer, static_cast<std::size_t>(n));
            for (std::size_t end; (end = pending.find("\r\n\r\n")) != std::string::npos;) {
                pending.erase(0, end + 4);
                if (::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(answer.size()))
                    break;
            }
        }
        ::close(fd);
    }

    std::string answer;
    int listener = -1;
    std::uint16_t boundPort = 0;
    std::thread acceptor;
    std::mutex mutex;
    std::vector<int> connections;
    std::vector<std::thread> served;
};

// ---------------------------------------------------------------------------------------------
// The clients: libcurl, one kept-alive connection each, the same for both servers.

size_t collect(char* data, size_t size, size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

class Client {
public:
    explicit Client(std::uint16_t port)
        : curl(curl_easy_init()), url("http://127.0.0.1:" + std::to_string(port) + "/api/v1/dome/0/azimuth") {
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 5000L);
        curl_easy_setopt(curl, CURLOPT_TCP_NODELAY, 1L);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
        body.reserve(256);
        get();  // connects, outside any timing
    }
    ~Client() { curl_easy_cleanup(curl); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // One GET azimuth; false unless it was a 200 with the azimuth in it.
    bool get() {
        body.clear();
        if (curl_easy_perform(curl) != CURLE_OK) return false;
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        return status == 200 && body.find("\"Value\":123.4") != std::string::npos;
    }

private:
    CURL* curl;
    std::string url;
    std::string body;
};

// Every request's latency of one side, and its failures.
struct Side {
    std::vector<std::unique_ptr<Client>> clients;
    std::vector<std::int64_t> latencies;
    std::int64_t errors = 0;
    std::int64_t requests = 0;

    // One block: every client makes `count` requests at once, each on its own thread.
    void block(int count) {
        std::vector<std::vector<std::int64_t>> taken(clients.size());
        std::atomic<std::int64_t> failed{0};
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < clients.size(); ++i) {
            taken[i].reserve(static_cast<std::size_t>(count));
            threads.emplace_back([&, i] {
                for (int r = 0; r < count; ++r) {
                    const std::int64_t start = nowNs();
                    const bool ok = clients[i]->get();
                    taken[i].push_back(nowNs() - start);
                    if (!ok) ++failed;
                }
            });
        }
        for (std::thread& t : threads) t.join();
        for (const auto& t : taken) latencies.insert(latencies.end(), t.begin(), t.end());
        errors += failed;
        requests += static_cast<std::int64_t>(clients.size()) * count;
    }
};

double quantileUs(std::vector<std::int64_t> values, double q) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(std::lround(q * static_cast<double>(values.size() - 1)));
    return static_cast<double>(values[at]) / 1000.0;
}

struct Totals {
    Side floor;
    Side ours;
    Side device;  // the server on the real dome device
};

Totals* totals = nullptr;

void getAzimuth(benchmark::State& state) {
    bool oursFirst = false;
    for (auto _ : state) {
        for (int turn = 0; turn < 2; ++turn)
            ((turn == 0) == oursFirst ? totals->ours : totals->floor).block(requestsPerBlock);
        totals->device.block(requestsPerBlock);
        oursFirst = !oursFirst;
    }
    state.counters["requests"] = static_cast<double>(totals->ours.requests);
}

const char* mark(bool met) { return met ? "ok" : "MISSED"; }

void printFigures() {
    const Side& f = totals->floor;
    const Side& o = totals->ours;
    const double floorMedian = quantileUs(f.latencies, 0.5);
    const double floorP99 = quantileUs(f.latencies, 0.99);
    const double ourMedian = quantileUs(o.latencies, 0.5);
    const double ourP99 = quantileUs(o.latencies, 0.99);
    std::printf("\nGET /api/v1/dome/0/azimuth, %d keep-alive clients on loopback, %lld requests to each server\n",
                clientCount, static_cast<long long>(o.requests));
    std::printf("%-30s %10s %10s %8s\n", "", "median", "p99", "errors");
    std::printf("%-30s %7.1f us %7.1f us %8lld\n", "floor: minimal HTTP server", floorMedian, floorP99,
                static_cast<long long>(f.errors));
    std::printf("%-30s %7.1f us %7.1f us %8lld\n", "the Alpaca server", ourMedian, ourP99,
                static_cast<long long>(o.errors));
    const double medianX = ourMedian / floorMedian;
    const double p99X = ourP99 / floorP99;
    std::printf("%-30s %9.2fx %9.2fx   targets: median <= %.0fx %s, p99 <= %.0fx %s, 0 errors %s\n",
                "ratio to the floor", medianX, p99X, medianTarget, mark(medianX <= medianTarget), p99Target,
                mark(p99X <= p99Target), mark(o.errors == 0 && f.errors == 0));
    const Side& d = totals->device;
    const double deviceMedian = quantileUs(d.latencies, 0.5);
    const double deviceP99 = quantileUs(d.latencies, 0.99);
    std::printf("%-30s %7.1f us %7.1f us %8lld\n", "the real device (simulator)", deviceMedian, deviceP99,
                static_cast<long long>(d.errors));
    std::printf("%-30s %9.2fx %9.2fx   targets: median <= %.0fx %s, p99 <= %.0fx %s, 0 errors %s\n",
                "its ratio to the floor", deviceMedian / floorMedian, deviceP99 / floorP99, medianTarget,
                mark(deviceMedian / floorMedian <= medianTarget), p99Target, mark(deviceP99 / floorP99 <= p99Target),
                mark(d.errors == 0));
}

// The unit's exchanges per second while the side's clients poll for `seconds`.
double exchangesPerSecond(alpaca::PluginDomeDevice& device, Side& side, double seconds) {
    const std::size_t before = device.unitExchanges();
    const std::int64_t start = nowNs();
    while (static_cast<double>(nowNs() - start) < seconds * 1e9) side.block(10);
    const double elapsed = static_cast<double>(nowNs() - start) / 1e9;
    return static_cast<double>(device.unitExchanges() - before) / elapsed;
}

void printExchanges(alpaca::PluginDomeDevice& device, Side& one, Side& eight) {
    const double withOne = exchangesPerSecond(device, one, 3.0);
    const double withEight = exchangesPerSecond(device, eight, 3.0);
    const double change = withOne > 0.0 ? (withEight - withOne) / withOne : 1.0;
    std::printf("\nexchanges with the unit per second, GET azimuth in a loop: 1 client %.1f, 8 clients %.1f "
                "(%+.0f%%; %lld and %lld requests; target: the same, within 10%% %s)\n",
                withOne, withEight, 100.0 * change, static_cast<long long>(one.requests),
                static_cast<long long>(eight.requests), mark(change < 0.1 && change > -0.1));
}

// The real device: the plug-in on the simulated unit, in-process.
alpaca::DeviceOptions realDeviceOptions() {
    alpaca::DeviceOptions options;
    options.unit.source = UnitSource::Simulated;
    options.unit.simulation.transport = SimulatedUnit::Transport::InProcess;
    options.settingsPath = "/dev/null/no-settings.ini";  // nothing of the bench is kept
    return options;
}

// Opens and connects `device`, served by `server`, at azimuth 123.4; empty, or why not.
std::string startRealDevice(alpaca::PluginDomeDevice& device, alpaca::AlpacaServer& server) {
    std::string reason = device.open();
    if (reason.empty()) reason = server.start();
    if (reason.empty()) reason = device.setConnected(true).message;
    if (reason.empty()) reason = device.syncToAzimuth(123.4).message;
    return reason;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    curl_global_init(CURL_GLOBAL_DEFAULT);

    FakeDomeServer fake;
    if (!fake.start("alpaca bench")) return 1;
    // The floor answers with as many bytes as the server does.
    std::string body = R"({"Value":123.4,"ClientTransactionID":0,"ServerTransactionID":1,"ErrorNumber":0,)"
                       R"("ErrorMessage":""})";
    MinimalServer floor(body);

    alpaca::PluginDomeDevice device(realDeviceOptions());
    alpaca::MemorySettings deviceSettings;
    alpaca::AlpacaServer deviceServer(device, deviceSettings, loopbackOptions());
    if (const std::string reason = startRealDevice(device, deviceServer); !reason.empty()) {
        std::fprintf(stderr, "alpaca bench: the real device: %s\n", reason.c_str());
        return 1;
    }

    Totals all;
    for (int i = 0; i < clientCount; ++i) {
        all.floor.clients.push_back(std::make_unique<Client>(floor.port()));
        all.ours.clients.push_back(std::make_unique<Client>(fake.server.httpPort()));
        all.device.clients.push_back(std::make_unique<Client>(deviceServer.httpPort()));
    }
    Side one;
    one.clients.push_back(std::make_unique<Client>(deviceServer.httpPort()));
    Side eight;
    for (int i = 0; i < clientCount; ++i) eight.clients.push_back(std::make_unique<Client>(deviceServer.httpPort()));
    totals = &all;
    benchmark::RegisterBenchmark("get-azimuth/8-clients", getAzimuth)
        ->Iterations(blockCount)
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    printFigures();
    printExchanges(device, one, eight);
    all.floor.clients.clear();
    all.ours.clients.clear();
    all.device.clients.clear();
    one.clients.clear();
    eight.clients.clear();
    deviceServer.stop();
    device.close();
    totals = nullptr;
    benchmark::Shutdown();
    curl_global_cleanup();
    return 0;
}
