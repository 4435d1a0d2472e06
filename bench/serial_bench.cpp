// The serial path on a real pseudo-terminal, side by side with the floor: a raw program that
// writes the command and blocks reading up to the CR. Every variant talks to the same responder
// thread (ptyresponder.h), so what differs between the figures is our own cost:
//   raw      write + blocking read on a plain descriptor
//   port     CZorviDome over PosixSerialPort, as a host of ours links it
//   plugin   the plug-in loaded through its entry points, called as a host calls it
// Each run records every exchange's latency for its median and 99th percentile, the thread's CPU
// time and the heap allocations made on the way; at the end the ratios to raw are printed
// beside the targets. Run it with  cmake --build build --target bench-serial

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include "basiciniutilinterface.h"
#include "contractnames.h"
#include "counting_new.h"
#include "domedriverinterface.h"
#include "pluginlibrary.h"
#include "posixserialport.h"
#include "ptyresponder.h"
#include "services.h"
#include "wallclock.h"
#include "zorvidome.h"

namespace {

constexpr int kExchanges = 2000;  // per run, unpaced
constexpr int kPacedCycles = 60;  // per run, paced: about 5 ms each

std::int64_t nowNs() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Latencies of one run, in nanoseconds; room is made before the timing starts so recording
// never allocates inside it.
class Samples {
public:
    explicit Samples(std::size_t room) { ns_.reserve(room); }
    void add(std::int64_t ns) {
        if (ns_.size() < ns_.capacity()) ns_.push_back(ns);
    }
    double quantileUs(double q) {
        if (ns_.empty()) return 0.0;
        std::sort(ns_.begin(), ns_.end());
        const std::size_t at = std::min(ns_.size() - 1, static_cast<std::size_t>(q * static_cast<double>(ns_.size())));
        return static_cast<double>(ns_[at]) / 1000.0;
    }

private:
    std::vector<std::int64_t> ns_;
};

// Times each call of `step` inside the benchmark loop and reports median, p99 and the heap
// allocations per call (per exchange, per cycle, per report) as counters.
template <typename Step>
void timeEach(benchmark::State& state, Step step) {
    Samples samples(static_cast<std::size_t>(state.max_iterations));
    const std::uint64_t allocsBefore = alloccount::calls();
    for (auto _ : state) {
        const std::int64_t start = nowNs();
        if (!step()) {
            state.SkipWithError("an exchange failed");
            break;
        }
        samples.add(nowNs() - start);
    }
    const double allocs = static_cast<double>(alloccount::calls() - allocsBefore);
    state.counters["allocs"] = benchmark::Counter(allocs, benchmark::Counter::kAvgIterations);
    state.counters["median_us"] = samples.quantileUs(0.5);
    state.counters["p99_us"] = samples.quantileUs(0.99);
}

// ---------------------------------------------------------------------------------------------
// The three clients

// The floor: what any program must do to make one exchange.
class RawClient {
public:
    explicit RawClient(const std::string& path) {
        fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (fd_ < 0) std::abort();
        termios tio{};
        ::tcgetattr(fd_, &tio);
        ::cfmakeraw(&tio);
        tio.c_cc[VMIN] = 1;
        tio.c_cc[VTIME] = 0;
        ::tcsetattr(fd_, TCSANOW, &tio);
    }
    ~RawClient() { ::close(fd_); }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool exchange(const char* command) {
        const std::size_t length = std::strlen(command);
        if (::write(fd_, command, length) != static_cast<ssize_t>(length)) return false;
        for (;;) {
            const ssize_t n = ::read(fd_, reply_, sizeof reply_);
            if (n <= 0) return false;
            if (std::memchr(reply_, '\r', static_cast<std::size_t>(n)) != nullptr) return true;
        }
    }

private:
    int fd_ = -1;
    char reply_[128];
};

// Never falls due for the shutter re-read, so an azimuth read is exactly one exchange.
class StillClock : public WallClock {
public:
    TimeOfDay now() const override { return {1767225600, 0}; }
};

class ControllerClient {
public:
    explicit ControllerClient(const std::string& path) {
        dome_.setSerial(&port_);
        if (dome_.Connect(path.c_str()) != 0) {
            std::fprintf(stderr, "serial bench: the controller could not link to %s\n", path.c_str());
            std::abort();
        }
    }
    ~ControllerClient() { dome_.Disconnect(); }
    ControllerClient(const ControllerClient&) = delete;
    ControllerClient& operator=(const ControllerClient&) = delete;

    CZorviDome& dome() { return dome_; }

private:
    StillClock clock_;
    PosixSerialPort port_;
    CZorviDome dome_{clock_};
};

// The settings store a host would hand over, holding only the port to link to.
class PortOnlySettings : public BasicIniUtilInterface {
public:
    explicit PortOnlySettings(std::string port) : port_(std::move(port)) {}
    int readInt(const char*, const char*, const int& defaultValue) override { return defaultValue; }
    int writeInt(const char*, const char*, const int&) override { return 0; }
    int writeDouble(const char*, const char*, const double&) override { return 0; }
    void readString(const char*, const char* key, const char* defaultText, char* destination, int size) override {
        const std::string value = std::strcmp(key, ZorviNames::PortNameKey) == 0 ? port_ : std::string(defaultText);
        std::snprintf(destination, static_cast<std::size_t>(size), "%s", value.c_str());
    }
    int writeString(const char*, const char*, const char*) override { return 0; }

private:
    std::string port_;
};

class PluginClient {
public:
    explicit PluginClient(const std::string& path) {
        std::string error;
        if (!library_.load(PluginLibrary::defaultPath(), error)) {
            std::fprintf(stderr, "serial bench: %s\n", error.c_str());
            std::abort();
        }
        HostServices services;
        services.serial = new PosixSerialPort();
        services.ini = new PortOnlySettings(path);
        services.mutex = new StdMutex();
        services.sleeper = new StdSleeper();
        services.tickCount = new SteadyTickCount();
        root_.reset(library_.createDriver(services));
        // The driver object is its own dome facet: that interface's first base is the root.
        if (!root_ || dome().establishLink() != 0) {
            std::fprintf(stderr, "serial bench: the plug-in could not link to %s\n", path.c_str());
            std::abort();
        }
    }
    ~PluginClient() {
        dome().terminateLink();
        root_.reset();
    }
    PluginClient(const PluginClient&) = delete;
    PluginClient& operator=(const PluginClient&) = delete;

    DomeDriverInterface& dome() { return static_cast<DomeDriverInterface&>(*root_); }

private:
    PluginLibrary library_;
    std::unique_ptr<DriverRootInterface> root_;
};

// ---------------------------------------------------------------------------------------------
// Benchmarks. Each of ours has a raw counterpart making the same exchanges:
//   exchange   getDomeAz: "ANGLE"
//   getazel    dapiGetAzEl: "ANGLE", then the shutter state: "BBOND", "SHUTTER"
//   cycle      what a host does every half second during a goto: dapiIsGotoComplete ("MSTATE",
//              "ANGLE") and dapiGetAzEl; five exchanges, 51 bytes on the wire
//   report     the extended state report, "V", 61 characters

using Commands = std::vector<const char*>;

const Commands kAngle = {"ANGLE\r"};
const Commands kGetAzEl = {"ANGLE\r", "BBOND\r", "SHUTTER\r"};
const Commands kPollCycle = {"MSTATE\r", "ANGLE\r", "ANGLE\r", "BBOND\r", "SHUTTER\r"};
const Commands kReport = {"V\r"};

std::size_t wireBytes(const Commands& commands) {
    std::size_t bytes = 0;
    for (const char* command : commands)
        bytes += std::strlen(command) + std::strlen(PtyResponder::replyTo(command, std::strlen(command), false));
    return bytes;
}

void rawSequence(benchmark::State& state, PtyResponder::Options options, const Commands& commands) {
    PtyResponder unit(options);
    RawClient raw(unit.path());
    timeEach(state, [&] {
        bool ok = true;
        for (const char* command : commands) ok = raw.exchange(command) && ok;
        return ok;
    });
}

void portExchange(benchmark::State& state, PtyResponder::Options options) {
    PtyResponder unit(options);
    ControllerClient client(unit.path());
    double az = 0.0;
    timeEach(state, [&] { return client.dome().getDomeAz(az) == 0; });
}

// The controller calls the driver makes for one host poll cycle, without the driver.
void portPollCycle(benchmark::State& state, PtyResponder::Options options) {
    PtyResponder unit(options);
    ControllerClient client(unit.path());
    bool complete = false;
    timeEach(state, [&] {
        const bool ok = client.dome().isGoToComplete(complete) == 0 && complete;
        benchmark::DoNotOptimize(client.dome().getCurrentAz());
        benchmark::DoNotOptimize(client.dome().getCurrentEl());
        return ok;
    });
}

void portReport(benchmark::State& state) {
    PtyResponder unit({});
    ControllerClient client(unit.path());
    timeEach(state, [&] { return client.dome().getExtendedState() == 0; });
}

void pluginGetAzEl(benchmark::State& state, PtyResponder::Options options) {
    PtyResponder unit(options);
    PluginClient client(unit.path());
    double az = 0.0, el = 0.0;
    timeEach(state, [&] { return client.dome().dapiGetAzEl(&az, &el) == 0; });
}

void pluginPollCycle(benchmark::State& state, PtyResponder::Options options) {
    PtyResponder unit(options);
    PluginClient client(unit.path());
    double az = 0.0, el = 0.0;
    bool complete = false;
    timeEach(state, [&] {
        return client.dome().dapiIsGotoComplete(&complete) == 0 && complete && client.dome().dapiGetAzEl(&az, &el) == 0;
    });
}

// ---------------------------------------------------------------------------------------------
// The ratio table

struct RunFigures {
    double medianUs = 0.0;
    double p99Us = 0.0;
    double cpuUs = 0.0;
    double allocs = 0.0;
};

double medianOf(std::vector<double> values) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

// Passes every run to the console as usual and keeps its figures for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
            RunFigures f;
            auto counter = [&](const char* name) {
                const auto it = run.counters.find(name);
                return it == run.counters.end() ? 0.0 : static_cast<double>(it->second);
            };
            f.medianUs = counter("median_us");
            f.p99Us = counter("p99_us");
            f.cpuUs = run.GetAdjustedCPUTime() * multiplierToUs(run.time_unit);
            f.allocs = counter("allocs");
            runs_[run.run_name.function_name].push_back(f);
        }
    }

    // Median over the runs of one benchmark, figure by figure.
    RunFigures summary(const std::string& name) const {
        RunFigures s;
        const auto it = runs_.find(name);
        if (it == runs_.end()) return s;
        auto pick = [&](double RunFigures::*field) {
            std::vector<double> v;
            for (const RunFigures& f : it->second) v.push_back(f.*field);
            return medianOf(v);
        };
        s.medianUs = pick(&RunFigures::medianUs);
        s.p99Us = pick(&RunFigures::p99Us);
        s.cpuUs = pick(&RunFigures::cpuUs);
        s.allocs = 0.0;
        for (const RunFigures& f : it->second) s.allocs = std::max(s.allocs, f.allocs);
        return s;
    }
    std::size_t runsOf(const std::string& name) const {
        const auto it = runs_.find(name);
        return it == runs_.end() ? 0 : it->second.size();
    }

private:
    static double multiplierToUs(benchmark::TimeUnit unit) {
        switch (unit) {
            case benchmark::kNanosecond: return 1e-3;
            case benchmark::kMicrosecond: return 1.0;
            case benchmark::kMillisecond: return 1e3;
            default: return 1e6;
        }
    }
    std::map<std::string, std::vector<RunFigures>> runs_;
};

const char* mark(bool met) { return met ? "ok" : "MISSED"; }

void printRatios(const RatioReporter& reporter) {
    std::printf("\nRatios to the raw round trip (median over %zu runs of each benchmark)\n",
                reporter.runsOf("exchange/raw"));
    std::printf("%-24s %9s %9s %9s %8s   targets: median <= 1.05, p99 <= 1.10, cpu <= 1.15, 0 allocs\n", "", "median",
                "p99", "cpu", "allocs");
    struct Row {
        const char* name;
        const char* raw;
        bool allocTarget;
    };
    const Row rows[] = {
        {"exchange/port", "exchange/raw", true}, {"exchange/port-overlong", "exchange/raw-overlong", true},
        {"getazel/plugin", "getazel/raw", true}, {"cycle/port", "cycle/raw", true},
        {"cycle/plugin", "cycle/raw", true},     {"report/port", "report/raw", false},
    };
    for (const Row& row : rows) {
        if (reporter.runsOf(row.name) == 0 || reporter.runsOf(row.raw) == 0) continue;
        const RunFigures ours = reporter.summary(row.name);
        const RunFigures raw = reporter.summary(row.raw);
        const double median = ours.medianUs / raw.medianUs;
        const double p99 = ours.p99Us / raw.p99Us;
        const double cpu = ours.cpuUs / raw.cpuUs;
        std::printf("%-24s %8.3fx %8.3fx %8.3fx %8.2f   %s %s %s %s\n", row.name, median, p99, cpu, ours.allocs,
                    mark(median <= 1.05), mark(p99 <= 1.10), mark(cpu <= 1.15),
                    row.allocTarget ? mark(ours.allocs == 0.0) : "(the field list)");
    }

    const std::size_t bytes = wireBytes(kPollCycle);
    const double wireUs = static_cast<double>(bytes) * PtyResponder::kByteWireSeconds * 1e6;
    std::printf("\nPaced at 115200 baud: a poll cycle of %zu bytes stands for %.1f us of wire time\n", bytes, wireUs);
    const RunFigures raw = reporter.summary("paced-cycle/raw");
    for (const char* name : {"paced-cycle/raw", "paced-cycle/port", "paced-cycle/plugin"}) {
        if (reporter.runsOf(name) == 0) continue;
        const RunFigures f = reporter.summary(name);
        std::printf("%-24s %8.1f us  %6.4fx wire", name, f.medianUs, f.medianUs / wireUs);
        if (raw.medianUs > 0.0 && std::strcmp(name, "paced-cycle/raw") != 0)
            std::printf("  %6.4fx raw  %s (target <= 1.01x raw)", f.medianUs / raw.medianUs,
                        mark(f.medianUs / raw.medianUs <= 1.01));
        std::printf("\n");
    }
}

void registerAll() {
    const PtyResponder::Options plain{};
    PtyResponder::Options overlong{};
    overlong.overlongAngle = true;
    PtyResponder::Options paced{};
    paced.paced = true;

    auto reg = [](const char* name, auto fn, int iterations) {
        benchmark::RegisterBenchmark(name, fn)->Iterations(iterations)->Unit(benchmark::kMicrosecond);
    };
    auto raw = [](PtyResponder::Options o, const Commands& c) {
        return [o, &c](benchmark::State& s) { rawSequence(s, o, c); };
    };
    reg("exchange/raw", raw(plain, kAngle), kExchanges);
    reg(
        "exchange/port", [=](benchmark::State& s) { portExchange(s, plain); }, kExchanges);
    reg("exchange/raw-overlong", raw(overlong, kAngle), kExchanges);
    reg(
        "exchange/port-overlong", [=](benchmark::State& s) { portExchange(s, overlong); }, kExchanges);
    reg("getazel/raw", raw(plain, kGetAzEl), kExchanges / 3);
    reg(
        "getazel/plugin", [=](benchmark::State& s) { pluginGetAzEl(s, plain); }, kExchanges / 3);
    reg("cycle/raw", raw(plain, kPollCycle), kExchanges / 5);
    reg(
        "cycle/port", [=](benchmark::State& s) { portPollCycle(s, plain); }, kExchanges / 5);
    reg(
        "cycle/plugin", [=](benchmark::State& s) { pluginPollCycle(s, plain); }, kExchanges / 5);
    reg("report/raw", raw(plain, kReport), kExchanges);
    reg(
        "report/port", [](benchmark::State& s) { portReport(s); }, kExchanges);
    reg("paced-cycle/raw", raw(paced, kPollCycle), kPacedCycles);
    reg(
        "paced-cycle/port", [=](benchmark::State& s) { portPollCycle(s, paced); }, kPacedCycles);
    reg(
        "paced-cycle/plugin", [=](benchmark::State& s) { pluginPollCycle(s, paced); }, kPacedCycles);
}

}  // namespace

int main(int argc, char** argv) {
    registerAll();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printRatios(reporter);
    benchmark::Shutdown();
    return 0;
}
