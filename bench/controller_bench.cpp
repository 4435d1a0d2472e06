// The controller's hot paths, timed over a port that answers at once, so what is measured is our
// own work per exchange: purge, write, flush, the byte-by-byte read and the reply handling.
// Each benchmark also reports the heap allocations it makes per call.

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench/counting_new.h"
#include "host/serxinterface.h"
#include "src/wallclock.h"
#include "src/zorvidome.h"

namespace {

// A clock that stands still: the periodic shutter poll never falls due, so every azimuth read
// costs exactly one exchange and the figures do not jump every three seconds.
class StillClock : public WallClock {
public:
    TimeOfDay now() const override { return {1767225600, 0}; }
};

// Answers each known command with its fixed reply, one byte per read, without recording
// anything and without allocating.
class InstantPort : public SerXInterface {
public:
    struct Answer {
        const char* command;
        const char* reply;
    };

    template <std::size_t N>
    explicit InstantPort(const Answer (&table)[N]) : answers(table), answerCount(N) {}

    int open(const char*, const unsigned long&, const Parity&, const char*) override { return 0; }
    int close() override { return 0; }
    int purge() override {
        pending = nullptr;
        return 0;
    }
    int flush() override { return 0; }
    int read(void* buffer, const unsigned long& count, unsigned long& bytesRead, const unsigned long&) override {
        bytesRead = 0;
        if (pending == nullptr) return 0;
        char* out = static_cast<char*>(buffer);
        while (bytesRead < count && *pending != '\0') out[bytesRead++] = *pending++;
        return 0;
    }
    int write(const void* buffer, const unsigned long& length, unsigned long& bytesWritten) override {
        bytesWritten = length;
        pending = nullptr;
        for (std::size_t i = 0; i < answerCount; ++i) {
            if (std::strlen(answers[i].command) == length && std::memcmp(answers[i].command, buffer, length) == 0) {
                pending = answers[i].reply;
                break;
            }
        }
        return 0;
    }

private:
    const Answer* answers;
    std::size_t answerCount;
    const char* pending = nullptr;
};

// A full report as the unit sends it: 18 fields, 61 characters before the CR.
constexpr const char fullReport[] = "123.4\t0\t1\t0\t0\t1\t12450\t0\t87\t3\t1\t0\t2\t12.61\t-0.125\t359.97\t0\t4096\r";

const InstantPort::Answer unitAnswers[] = {
    {"VER\r", "2.5\r"},     {"BBOND 1\r", "A\r"}, {"BBOND\r", "1\r"},    {"SHUTTER\r", "1\r"},
    {"ANGLE\r", "123.4\r"}, {"MSTATE\r", "0\r"},  {"GO 123.4\r", "A\r"}, {"V\r", fullReport},
};

// A connected controller over the instant port, as Connect leaves it.
struct Rig {
    StillClock clock;
    InstantPort port{unitAnswers};
    CZorviDome dome{clock};

    Rig() {
        dome.setSerial(&port);
        dome.setDebugLog(false);
        if (dome.Connect("bench") != 0) std::abort();
    }
};

class AllocationCounter {
public:
    explicit AllocationCounter(benchmark::State& run) : state(run), start(alloccount::calls()) {}
    // Allocations per iteration; call once the timing loop has ended.
    double perIteration(const char* name) {
        const double total = static_cast<double>(alloccount::calls() - start);
        state.counters[name] = benchmark::Counter(total, benchmark::Counter::kAvgIterations);
        return state.iterations() ? total / static_cast<double>(state.iterations()) : 0.0;
    }

private:
    benchmark::State& state;
    std::uint64_t start;
};

void commandExchange(benchmark::State& state) {
    Rig rig;
    char reply[20];
    AllocationCounter allocations(state);
    for (auto _ : state) {
        benchmark::DoNotOptimize(rig.dome.domeCommand("ANGLE\r", reply, sizeof reply));
        benchmark::ClobberMemory();
    }
    // The exchange path must not touch the heap at all.
    if (allocations.perIteration("allocs/exchange") != 0.0) state.SkipWithError("domeCommand allocated on the heap");
}
BENCHMARK(commandExchange);

void gotoPoll(benchmark::State& state) {
    Rig rig;
    if (rig.dome.gotoAzimuth(123.4) != 0) std::abort();
    bool complete = false;
    AllocationCounter allocations(state);
    for (auto _ : state) {
        benchmark::DoNotOptimize(rig.dome.isGoToComplete(complete));
        benchmark::DoNotOptimize(complete);
    }
    if (!complete) state.SkipWithError("the goto poll did not see the target reached");
    allocations.perIteration("allocs/poll");
}
BENCHMARK(gotoPoll);

void extendedStateReport(benchmark::State& state) {
    Rig rig;
    AllocationCounter allocations(state);
    for (auto _ : state) benchmark::DoNotOptimize(rig.dome.getExtendedState());
    // The temporary field list is the one allocation this path is allowed.
    allocations.perIteration("allocs/report");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * (sizeof fullReport - 1));
}
BENCHMARK(extendedStateReport);

void gotoWindowTest(benchmark::State& state) {
    static const double cases[][2] = {{359.5, 0.4}, {10.0, 11.5}, {0.0, 358.6}, {357.5, 0.2},
                                      {0.0, 1.5},   {12.0, 10.0}, {12.2, 10.0}, {180.0, 0.0}};
    for (auto _ : state) {
        for (const auto& c : cases) {
            double target = c[0], current = c[1];
            benchmark::DoNotOptimize(target);
            benchmark::DoNotOptimize(current);
            benchmark::DoNotOptimize(CZorviDome::checkBoundaries(target, current, 2.0));
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 8);
}
BENCHMARK(gotoWindowTest);

void reportFieldSplit(benchmark::State& state) {
    const std::string text(fullReport, sizeof fullReport - 2);  // without the CR
    std::vector<std::string> fields;
    AllocationCounter allocations(state);
    for (auto _ : state) {
        benchmark::DoNotOptimize(CZorviDome::parseFields(text.c_str(), fields, '\t'));
        benchmark::ClobberMemory();
    }
    if (fields.size() != 18) state.SkipWithError("the report did not split into 18 fields");
    // A reused list keeps its capacity, and short fields stay inside their strings.
    allocations.perIteration("allocs/split");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(reportFieldSplit);

}  // namespace

BENCHMARK_MAIN();
