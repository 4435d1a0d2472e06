// A host that calls the driver from several threads at once, as a desktop host does: four
// threads poll the dome and ask for device information while a fifth links and unlinks. The
// scripts/sanitize.sh ThreadSanitizer build runs this suite to find data races; here it checks
// that every answer is one a host may get and that the line stays usable throughout.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/hostresultcodes.h"
#include "hostkit/services.h"
#include "tests/zorvictl/e2ehost.h"

namespace {

using zorvisim::DomeConfig;
using zorvisim::DomeModel;
using zorvisim::ManualClock;

constexpr int workerCount = 4;
constexpr int linkCycles = 40;
// A safety bound only: on a sound driver the cycles end long before it.
constexpr auto patience = std::chrono::seconds(10);

// What the workers saw, gathered without a lock of their own so the test adds no ordering the
// driver does not already have.
struct Tally {
    std::atomic<int> calls{0};
    std::atomic<int> linkedAnswers{0};    // an operation that ran against the unit
    std::atomic<int> unlinkedAnswers{0};  // 215
    std::atomic<int> unexpectedCodes{0};  // anything but 0, 206 and 215
    std::atomic<int> unexpectedTexts{0};  // device information that is neither the unit's nor "N/A"
    std::atomic<int> lastUnexpectedCode{0};
};

class ThreadedHost : public DriverOverTransport {
protected:
    void SetUp() override {
        config.startAzimuth = 40.0;
        connect();
    }

    void count(int code) {
        ++tally.calls;
        if (code == HostResult::NotLinked)
            ++tally.unlinkedAnswers;
        else if (code == HostResult::Ok || code == HostResult::CommandFailed)
            ++tally.linkedAnswers;
        else {
            ++tally.unexpectedCodes;
            tally.lastUnexpectedCode = code;
        }
    }

    void expectText(void (DomeDriverInterface::*info)(BasicStringInterface&), const std::string& unitText) {
        StdString text;
        (dome().*info)(text);
        ++tally.calls;
        if (text.str() != unitText && text.str() != "N/A") ++tally.unexpectedTexts;
    }

    // One worker's round: the dome operations a host polls with, and device information.
    void workerRound(int worker, int round) {
        double az = 0.0;
        double el = 0.0;
        bool complete = false;
        switch ((worker + round) % 4) {
            case 0:
                count(dome().dapiGetAzEl(&az, &el));
                count(dome().dapiIsGotoComplete(&complete));
                break;
            case 1:
                count(dome().dapiGotoAzEl(40.0 + worker * 10.0, 0.0));
                count(dome().dapiIsOpenComplete(&complete));
                break;
            case 2:
                expectText(&DomeDriverInterface::deviceInfoFirmwareVersion, config.firmwareVersion);
                expectText(&DomeDriverInterface::deviceInfoModel, config.model);
                break;
            default:
                static_cast<void>(dome().isLinked());
                count(dome().dapiAbort());
                break;
        }
    }

    Tally tally;
};

TEST_P(ThreadedHost, FourPollingThreadsAndALinkingThreadGetOnlyHostAnswers) {
    std::atomic<bool> done{false};
    std::atomic<int> linkFailures{0};
    const auto deadline = std::chrono::steady_clock::now() + patience;

    std::vector<std::thread> workers;
    for (int w = 0; w < workerCount; ++w) {
        workers.emplace_back([&, w] {
            for (int round = 0; !done.load() && std::chrono::steady_clock::now() < deadline; ++round) {
                workerRound(w, round);
                // A host polls at intervals; without a pause the workers would keep the host
                // mutex from the linking thread, which std::mutex does not queue fairly.
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
        });
    }
    std::thread linker([&] {
        for (int cycle = 0; cycle < linkCycles && std::chrono::steady_clock::now() < deadline; ++cycle) {
            if (dome().establishLink() != HostResult::Ok) ++linkFailures;
            // Long enough for the workers to meet the link up and then down again.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            dome().terminateLink();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        done = true;
    });
    linker.join();
    for (auto& t : workers) t.join();

    EXPECT_EQ(linkFailures.load(), 0);
    EXPECT_EQ(tally.unexpectedCodes.load(), 0) << "last one: " << tally.lastUnexpectedCode.load();
    EXPECT_EQ(tally.unexpectedTexts.load(), 0);
    EXPECT_GT(tally.unlinkedAnswers.load(), 0) << "no call met the driver unlinked";
    EXPECT_GT(tally.linkedAnswers.load(), 0) << "no call met the driver linked";
    EXPECT_GT(tally.calls.load(), workerCount * 10);

    // Nothing of the crowd is left on the line: a fresh link talks to the unit as on the first day.
    ASSERT_EQ(dome().establishLink(), HostResult::Ok);
    StdString firmware;
    dome().deviceInfoFirmwareVersion(firmware);
    EXPECT_EQ(firmware.str(), config.firmwareVersion);
    double az = -1.0;
    double el = -1.0;
    EXPECT_EQ(dome().dapiGetAzEl(&az, &el), HostResult::Ok);
    EXPECT_NEAR(az, model->azimuth(), 0.05);
    EXPECT_EQ(dome().terminateLink(), HostResult::Ok);
}

INSTANTIATE_TEST_SUITE_P(Transports, ThreadedHost,
                         ::testing::Values(TransportKind::InProcess, TransportKind::PseudoTerminal),
                         [](const auto& info) { return transportName(info.param); });

}  // namespace
