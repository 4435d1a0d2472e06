// The serial path on a real pseudo-terminal, side by side with the floor: a raw program that
// writes the command and blocks reading up to the CR. Each benchmark pairs one of ours with a raw
// client making the same exchanges, each on a responder thread of its own (ptyresponder.h):
//   raw      write + blocking read on a plain descriptor
//   port     CZorviDome over PosixSerialPort, as a host of ours links it
//   plugin   the plug-in loaded through its entry points, called as a host calls it
// The two take turns in short blocks, so a slow spell of the machine falls on both alike and the
// ratios of one run compare like with like. Every exchange's latency is recorded for the median
// and 99th percentile, each block's thread CPU time is summed, and the heap allocations of our
// side are counted; at the end the ratios to raw are printed beside the targets. Run it with
//   cmake --build build --target bench-serial

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "bench/clockns.h"
#include "bench/counting_new.h"
#include "bench/ptyresponder.h"
#include "contract/contractnames.h"
#include "host/basiciniutilinterface.h"
#include "host/domedriverinterface.h"
#include "hostcore/pluginlibrary.h"
#include "hostkit/posixserialport.h"
#include "hostkit/services.h"
#include "src/wallclock.h"
#include "src/zorvidome.h"

namespace {

constexpr int exchangesPerRun = 2000;  // per run, unpaced
constexpr int pacedCyclesPerRun = 60;  // per run, paced: about 5 ms each

// Latencies of one run, in nanoseconds; room is made before the timing starts so recording
// never allocates inside it.
class Samples {
public:
    explicit Samples(std::size_t room) { latencies.reserve(room); }
    void add(std::int64_t ns) {
        if (latencies.size() < latencies.capacity()) latencies.push_back(ns);
    }
    double quantileUs(double q) {
        if (latencies.empty()) return 0.0;
        std::sort(latencies.begin(), latencies.end());
        const std::size_t at =
            std::min(latencies.size() - 1, static_cast<std::size_t>(q * static_cast<double>(latencies.size())));
        return static_cast<double>(latencies[at]) / 1000.0;
    }

private:
    std::vector<std::int64_t> latencies;
};

// One side of a pair: its latencies and the CPU time of its blocks.
struct Side {
    explicit Side(std::size_t room) : samples(room) {}
    Samples samples;
    std::int64_t cpuNs = 0;
    std::size_t steps = 0;
};

// Runs `step` `count` times for `side`; false when an exchange failed.
template <typename Step>
bool runBlock(Side& side, int count, Step& step) {
    const std::int64_t cpuStart = threadCpuNs();
    for (int i = 0; i < count; ++i) {
        const std::int64_t start = nowNs();
        if (!step()) return false;
        side.samples.add(nowNs() - start);
    }
    side.cpuNs += threadCpuNs() - cpuStart;
    side.steps += static_cast<std::size_t>(count);
    return true;
}

// Each benchmark iteration is one block of `block` steps of each side, the order swapped every
// time. Reports our side's figures, the raw side's and their ratios as counters, and the heap
// allocations per step of our side.
template <typename Raw, typename Ours>
void paired(benchmark::State& state, int block, Raw raw, Ours ours) {
    const auto room = static_cast<std::size_t>(state.max_iterations) * static_cast<std::size_t>(block);
    Side rawSide(room);
    Side ourSide(room);
    std::uint64_t allocs = 0;
    bool oursFirst = false;
    for (auto _ : state) {
        bool ok = true;
        for (int turn = 0; turn < 2 && ok; ++turn) {
            if ((turn == 0) == oursFirst) {
                const std::uint64_t before = alloccount::calls();
                ok = runBlock(ourSide, block, ours);
                allocs += alloccount::calls() - before;
            } else {
                ok = runBlock(rawSide, block, raw);
            }
        }
        if (!ok) {
            state.SkipWithError("an exchange failed");
            break;
        }
        oursFirst = !oursFirst;
    }
    if (ourSide.steps == 0 || rawSide.steps == 0) return;
    const double rawMedian = rawSide.samples.quantileUs(0.5);
    const double rawP99 = rawSide.samples.quantileUs(0.99);
    const double ourMedian = ourSide.samples.quantileUs(0.5);
    const double ourP99 = ourSide.samples.quantileUs(0.99);
    const double rawCpu = static_cast<double>(rawSide.cpuNs) / static_cast<double>(rawSide.steps) / 1000.0;
    const double ourCpu = static_cast<double>(ourSide.cpuNs) / static_cast<double>(ourSide.steps) / 1000.0;
    state.counters["median_us"] = ourMedian;
    state.counters["raw_median_us"] = rawMedian;
    state.counters["cpu_us"] = ourCpu;
    state.counters["raw_cpu_us"] = rawCpu;
    state.counters["median_x"] = ourMedian / rawMedian;
    state.counters["p99_x"] = ourP99 / rawP99;
    state.counters["cpu_x"] = ourCpu / rawCpu;
    state.counters["allocs"] = static_cast<double>(allocs) / static_cast<double>(ourSide.steps);
}

// ---------------------------------------------------------------------------------------------
// The three clients

// The floor: what any program must do to make one exchange.
class RawClient {
public:
    explicit RawClient(const std::string& path) {
        fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) std::abort();
        makeRaw(fd);
    }
    ~RawClient() { ::close(fd); }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool exchange(const char* command) {
        const std::size_t length = std::strlen(command);
        if (::write(fd, command, length) != static_cast<ssize_t>(length)) return false;
        for (;;) {
            const ssize_t n = ::read(fd, reply, sizeof reply);
            if (n <= 0) return false;
            if (std::memchr(reply, '\r', static_cast<std::size_t>(n)) != nullptr) return true;
        }
    }

private:
    int fd = -1;
    char reply[128];
};

// Never falls due for the shutter re-read, so an azimuth read is exactly one exchange.
class StillClock : public WallClock {
public:
    TimeOfDay now() const override { return {1767225600, 0}; }
};

class ControllerClient {
public:
    explicit ControllerClient(const std::string& path) {
        controller.setSerial(&port);
        if (controller.Connect(path.c_str()) != 0) {
            std::fprintf(stderr, "serial bench: the controller could not link to %s\n", path.c_str());
            std::abort();
        }
    }
    ~ControllerClient() { controller.Disconnect(); }
    ControllerClient(const ControllerClient&) = delete;
    ControllerClient& operator=(const ControllerClient&) = delete;

    CZorviDome& dome() { return controller; }

private:
    StillClock clock;
    PosixSerialPort port;
    CZorviDome controller{clock};
};

// The settings store a host would hand over, holding only the port to link to.
class PortOnlySettings : public BasicIniUtilInterface {
public:
    explicit PortOnlySettings(std::string portName) : port(std::move(portName)) {}
    int readInt(const char*, const char*, const int& defaultValue) override { return defaultValue; }
    int writeInt(const char*, const char*, const int&) override { return 0; }
    int writeDouble(const char*, const char*, const double&) override { return 0; }
    void readString(const char*, const char* key, const char* defaultText, char* destination, int size) override {
        const std::string value = std::strcmp(key, ZorviNames::PortNameKey) == 0 ? port : std::string(defaultText);
        std::snprintf(destination, static_cast<std::size_t>(size), "%s", value.c_str());
    }
    int writeString(const char*, const char*, const char*) override { return 0; }

private:
    std::string port;
};

class PluginClient {
public:
    explicit PluginClient(const std::string& path) {
        std::string error;
        if (!library.load(PluginLibrary::defaultPath(), error)) {
            std::fprintf(stderr, "serial bench: %s\n", error.c_str());
            std::abort();
        }
        HostServices services;
        services.serial = new PosixSerialPort();
        services.ini = new PortOnlySettings(path);
        services.mutex = new StdMutex();
        services.sleeper = new StdSleeper();
        services.tickCount = new SteadyTickCount();
        root.reset(library.createDriver(services));
        // The driver object is its own dome facet: that interface's first base is the root.
        if (!root || dome().establishLink() != 0) {
            std::fprintf(stderr, "serial bench: the plug-in could not link to %s\n", path.c_str());
            std::abort();
        }
    }
    ~PluginClient() {
        dome().terminateLink();
        root.reset();
    }
    PluginClient(const PluginClient&) = delete;
    PluginClient& operator=(const PluginClient&) = delete;

    DomeDriverInterface& dome() { return static_cast<DomeDriverInterface&>(*root); }

private:
    PluginLibrary library;
    std::unique_ptr<DriverRootInterface> root;
};

// ---------------------------------------------------------------------------------------------
// Benchmarks. Each of ours has a raw counterpart making the same exchanges:
//   exchange   getDomeAz: "ANGLE"
//   getazel    dapiGetAzEl: "ANGLE", then the shutter state: "BBOND", "SHUTTER"
//   cycle      what a host does every half second during a goto: dapiIsGotoComplete ("MSTATE",
//              "ANGLE") and dapiGetAzEl; five exchanges, 51 bytes on the wire
//   report     the extended state report, "V", 61 characters

using Commands = std::vector<const char*>;

const Commands angleCommands = {"ANGLE\r"};
const Commands getAzElCommands = {"ANGLE\r", "BBOND\r", "SHUTTER\r"};
const Commands pollCycleCommands = {"MSTATE\r", "ANGLE\r", "ANGLE\r", "BBOND\r", "SHUTTER\r"};
const Commands reportCommands = {"V\r"};

std::size_t wireBytes(const Commands& commands) {
    std::size_t bytes = 0;
    for (const char* command : commands)
        bytes += std::strlen(command) + std::strlen(PtyResponder::replyTo(command, std::strlen(command), false));
    return bytes;
}

auto rawSteps(RawClient& raw, const Commands& commands) {
    return [&raw, &commands] {
        bool ok = true;
        for (const char* command : commands) ok = raw.exchange(command) && ok;
        return ok;
    };
}

// What ours does in one step, given its client.
enum class Step {
    Azimuth,
    PollCycle,
    Report,
    GetAzEl
};

// One step of ours through the controller.
bool ourStep(CZorviDome& dome, Step step) {
    double az = 0.0;
    bool complete = false;
    switch (step) {
        case Step::Azimuth: return dome.getDomeAz(az) == 0;
        case Step::Report: return dome.getExtendedState() == 0;
        case Step::PollCycle: {
            // The controller calls the driver makes for one host poll cycle, without the driver.
            const bool ok = dome.isGoToComplete(complete) == 0 && complete;
            benchmark::DoNotOptimize(dome.getCurrentAz());
            benchmark::DoNotOptimize(dome.getCurrentEl());
            return ok;
        }
        default: return false;
    }
}

// One step of ours through the plug-in, as a host makes it.
bool ourStep(DomeDriverInterface& dome, Step step) {
    double az = 0.0, el = 0.0;
    bool complete = false;
    switch (step) {
        case Step::GetAzEl: return dome.dapiGetAzEl(&az, &el) == 0;
        case Step::PollCycle:
            return dome.dapiIsGotoComplete(&complete) == 0 && complete && dome.dapiGetAzEl(&az, &el) == 0;
        default: return false;
    }
}

// Our `Client` against the raw one, each with a unit of its own so neither sees the other's bytes.
template <class Client>
void againstRaw(benchmark::State& state, PtyResponder::Options options, const Commands& commands, Step step,
                int block) {
    PtyResponder rawUnit(options);
    PtyResponder ourUnit(options);
    RawClient raw(rawUnit.path());
    Client client(ourUnit.path());
    paired(state, block, rawSteps(raw, commands), [&] { return ourStep(client.dome(), step); });
}

// ---------------------------------------------------------------------------------------------
// The ratio table

struct RunFigures {
    double medianX = 0.0;
    double p99X = 0.0;
    double cpuX = 0.0;
    double medianUs = 0.0;
    double rawMedianUs = 0.0;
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
            auto counter = [&](const char* name) {
                const auto it = run.counters.find(name);
                return it == run.counters.end() ? 0.0 : static_cast<double>(it->second);
            };
            RunFigures f;
            f.medianX = counter("median_x");
            f.p99X = counter("p99_x");
            f.cpuX = counter("cpu_x");
            f.medianUs = counter("median_us");
            f.rawMedianUs = counter("raw_median_us");
            f.allocs = counter("allocs");
            figuresByName[run.run_name.function_name].push_back(f);
        }
    }

    // Median over the runs of one benchmark, figure by figure; the most allocations of any run.
    RunFigures summary(const std::string& name) const {
        RunFigures s;
        const auto it = figuresByName.find(name);
        if (it == figuresByName.end()) return s;
        auto pick = [&](double RunFigures::*field) {
            std::vector<double> v;
            for (const RunFigures& f : it->second) v.push_back(f.*field);
            return medianOf(v);
        };
        s.medianX = pick(&RunFigures::medianX);
        s.p99X = pick(&RunFigures::p99X);
        s.cpuX = pick(&RunFigures::cpuX);
        s.medianUs = pick(&RunFigures::medianUs);
        s.rawMedianUs = pick(&RunFigures::rawMedianUs);
        for (const RunFigures& f : it->second) s.allocs = std::max(s.allocs, f.allocs);
        return s;
    }
    std::size_t runsOf(const std::string& name) const {
        const auto it = figuresByName.find(name);
        return it == figuresByName.end() ? 0 : it->second.size();
    }

private:
    std::map<std::string, std::vector<RunFigures>> figuresByName;
};

const char* mark(bool met) { return met ? "ok" : "MISSED"; }

void printRatios(const RatioReporter& reporter) {
    std::printf("\nRatios to the raw round trip (median over %zu runs of each benchmark)\n",
                reporter.runsOf("exchange/port"));
    std::printf("%-24s %9s %9s %9s %8s   targets: median <= 1.05, p99 <= 1.10, cpu <= 1.15, 0 allocs\n", "", "median",
                "p99", "cpu", "allocs");
    for (const char* name :
         {"exchange/port", "exchange/port-overlong", "getazel/plugin", "cycle/port", "cycle/plugin", "report/port"}) {
        if (reporter.runsOf(name) == 0) continue;
        const RunFigures f = reporter.summary(name);
        const bool report = std::strcmp(name, "report/port") == 0;
        std::printf("%-24s %8.3fx %8.3fx %8.3fx %8.2f   %s %s %s %s\n", name, f.medianX, f.p99X, f.cpuX, f.allocs,
                    mark(f.medianX <= 1.05), mark(f.p99X <= 1.10), mark(f.cpuX <= 1.15),
                    report ? "(the field list)" : mark(f.allocs == 0.0));
    }

    const std::size_t bytes = wireBytes(pollCycleCommands);
    const double wireUs = static_cast<double>(bytes) * PtyResponder::byteWireSeconds * 1e6;
    std::printf("\nPaced at 115200 baud: a poll cycle of %zu bytes stands for %.1f us of wire time\n", bytes, wireUs);
    for (const char* name : {"paced-cycle/port", "paced-cycle/plugin"}) {
        if (reporter.runsOf(name) == 0) continue;
        const RunFigures f = reporter.summary(name);
        std::printf("%-24s %8.1f us  %6.4fx wire (raw %8.1f us  %6.4fx wire)  %6.4fx raw  %s (target <= 1.01x raw)\n",
                    name, f.medianUs, f.medianUs / wireUs, f.rawMedianUs, f.rawMedianUs / wireUs, f.medianX,
                    mark(f.medianX <= 1.01));
    }
}

void registerAll() {
    const PtyResponder::Options plain{};
    PtyResponder::Options overlong{};
    overlong.overlongAngle = true;
    PtyResponder::Options paced{};
    paced.paced = true;

    // Iterations are blocks; each block is `block` steps of either side.
    auto reg = [](const char* name, auto fn, int blocks) {
        benchmark::RegisterBenchmark(name, fn)->Iterations(blocks)->Unit(benchmark::kMicrosecond);
    };
    constexpr int exchangesPerBlock = 50;
    constexpr int blocksPerRun = exchangesPerRun / exchangesPerBlock;
    auto port = [](PtyResponder::Options o, const Commands& c, Step step, int block) {
        return [=, &c](benchmark::State& s) { againstRaw<ControllerClient>(s, o, c, step, block); };
    };
    auto plugin = [](PtyResponder::Options o, const Commands& c, Step step, int block) {
        return [=, &c](benchmark::State& s) { againstRaw<PluginClient>(s, o, c, step, block); };
    };
    reg("exchange/port", port(plain, angleCommands, Step::Azimuth, exchangesPerBlock), blocksPerRun);
    reg("exchange/port-overlong", port(overlong, angleCommands, Step::Azimuth, exchangesPerBlock), blocksPerRun);
    reg("getazel/plugin", plugin(plain, getAzElCommands, Step::GetAzEl, exchangesPerBlock / 3), blocksPerRun);
    reg("cycle/port", port(plain, pollCycleCommands, Step::PollCycle, exchangesPerBlock / 5), blocksPerRun);
    reg("cycle/plugin", plugin(plain, pollCycleCommands, Step::PollCycle, exchangesPerBlock / 5), blocksPerRun);
    reg("report/port", port(plain, reportCommands, Step::Report, exchangesPerBlock), blocksPerRun);
    reg("paced-cycle/port", port(paced, pollCycleCommands, Step::PollCycle, 5), pacedCyclesPerRun / 5);
    reg("paced-cycle/plugin", plugin(paced, pollCycleCommands, Step::PollCycle, 5), pacedCyclesPerRun / 5);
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
