/*
 * Plays the driver on one end of a pseudo-terminal while PtyServer answers from the dome model on
 * the other. The server works concurrently with the test, so model settings and options are put in
 * place before startServer, and what the serving loop recorded is compared after stop. Tests on
 * the steady clock mostly check lower bounds, since a busy machine can only make a reply later.
 * Where the exact schedule matters, SteppingWireClock replaces the loop's time and records each
 * jump.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/domemodel.h"
#include "sim/ptyserver.h"
#include "sim/wireclock.h"
#include "sim/wirepacer.h"
#include "tests/sim/unitonclock.h"

using namespace zorvisim;
using Clock = std::chrono::steady_clock;

namespace {

// The driver's end of the pseudo-terminal.
class PtyClient {
public:
    // With makeRaw the client switches off echo, line buffering and CR translation itself, as a
    // careful driver would. Without it the terminal stays as the server set it up.
    explicit PtyClient(const std::string& path, bool makeRaw = true) {
        descriptor = ::open(path.c_str(), O_RDWR | O_NOCTTY);
        if (descriptor >= 0 && makeRaw) {
            termios settings{};
            tcgetattr(descriptor, &settings);
            cfmakeraw(&settings);
            tcsetattr(descriptor, TCSANOW, &settings);
        }
    }
    ~PtyClient() { closeFd(); }

    bool ok() const { return descriptor >= 0; }
    int fd() const { return descriptor; }
    // Resetting the descriptor makes a second call, or the destructor after it, do nothing.
    void closeFd() {
        if (descriptor >= 0) {
            ::close(descriptor);
            descriptor = -1;
        }
    }
    void send(const std::string& bytes) {
        ASSERT_EQ(::write(descriptor, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }

    // Everything up to and including the next CR, or what came before waitMs ran out.
    std::string readLine(int waitMs = 2000) {
        std::string line;
        const auto end = Clock::now() + std::chrono::milliseconds(waitMs);
        while (Clock::now() < end) {
            pollfd p{descriptor, POLLIN, 0};
            // Time may run out between the loop's check and this line. A negative value would make
            // poll wait forever, so it is raised to 0 below.
            int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count());
            // A hang-up without data also wakes poll. Testing for POLLIN ends the line then
            // instead of reading from a dead terminal.
            if (poll(&p, 1, left > 0 ? left : 0) <= 0 || !(p.revents & POLLIN)) {
                break;
            }
            char c;
            if (::read(descriptor, &c, 1) != 1) {
                break;
            }
            line += c;
            if (c == '\r') {
                break;
            }
        }
        return line;
    }

private:
    int descriptor = -1;
};

// The server is a member and the model comes from the base class, so the server is destroyed first
// and does not outlive the model it was given.
class PtyServerTest : public ::testing::Test, protected UnitOnClock {
protected:
    // Sets path to the name that start reports, which is what PtyClient opens.
    void startServer(PtyOptions options = {}) {
        server = std::make_unique<PtyServer>(model, std::move(options));
        std::string error;
        ASSERT_TRUE(server->start(path, error)) << error;
        ASSERT_FALSE(path.empty());
    }

    std::unique_ptr<PtyServer> server;
    std::string path;
};

// Time for the serving loop that stands still while anything is ready and jumps straight to
// the loop's next deadline when nothing is: the loop's schedule, with no waiting at all.
class SteppingWireClock : public WireClock {
public:
    // Called by the serving loop while the test may call steps(), hence the lock around the shared
    // time and list.
    Time now() const override {
        std::lock_guard<std::mutex> lock(mutex);
        return current;
    }
    int wait(pollfd* fds, std::size_t count, Time deadline) override {
        // Ready descriptors come first and time stands still for them, so bytes already written
        // are handled at the current instant. An error from poll is returned as well.
        if (int ready = ::poll(fds, count, 0); ready != 0) {
            return ready;
        }
        if (deadline == Time::max()) {
            return ::poll(fds, count, -1);  // only a descriptor can end this
        }
        std::lock_guard<std::mutex> lock(mutex);
        // Time never runs backwards: a deadline already reached returns at once and leaves no
        // entry in the list.
        if (deadline > current) {
            current = deadline;
            deadlinesSlept.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(current - start).count());
        }
        return 0;
    }
    // Every deadline the loop slept to, in nanoseconds from the start.
    std::vector<long long> steps() const {
        std::lock_guard<std::mutex> lock(mutex);
        return deadlinesSlept;
    }

    // Must stay declared before current, which is initialised from it. The steps are differences
    // from this point, so its value does not show in them.
    const Time start = Time{} + std::chrono::hours(1);

private:
    mutable std::mutex mutex;
    Time current = start;
    std::vector<long long> deadlinesSlept;
};

// Wire time of n bytes as WirePacer works it out, cut to whole nanoseconds like the recorded
// steps, so the two can be compared exactly.
long long byteTimes(long long n) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(WirePacer(unitBaud).bytes(n)).count();
}

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

}  // namespace

TEST_F(PtyServerTest, AnswersCommandsWrittenThroughTheSlave) {
    startServer();
    PtyClient client(path);
    ASSERT_TRUE(client.ok());
    client.send("VER\r");
    EXPECT_EQ(client.readLine(), "2.31\r");
    client.send("GO 90.0\rMSTATE\r");
    EXPECT_EQ(client.readLine(), "A\r");
    EXPECT_EQ(client.readLine(), "1\r");
    // Moves the unit's own clock, so the turn to 90 degrees is over without any real waiting.
    clock.advance(18.0);
    // One command in two writes: the server has to keep "ANG" until the rest and the CR arrive.
    client.send("ANG");
    client.send("LE\r");
    EXPECT_EQ(client.readLine(), "90.0\r");
}

TEST_F(PtyServerTest, CarriageReturnsPassUntranslatedEvenToADriverThatSetsNothing) {
    startServer();
    // Under common terminal defaults an incoming CR becomes a newline. readLine would then find no
    // CR and the comparison would fail.
    PtyClient client(path, /*makeRaw=*/false);
    ASSERT_TRUE(client.ok());
    client.send("ANGLE\r");
    EXPECT_EQ(client.readLine(), "0.0\r");
}

TEST_F(PtyServerTest, ServesADriverThatClosesAndReopensThePort) {
    startServer();
    {
        PtyClient first(path);
        first.send("VER\r");
        EXPECT_EQ(first.readLine(), "2.31\r");
    }
    // The first client's descriptor is closed by now, which the server sees as a hang-up on its
    // end. It has to outlast that and serve the next open of the same path.
    PtyClient second(path);
    second.send("KESTAL\r");
    EXPECT_EQ(second.readLine(), "Zorvi RDU-2\r");
}

TEST_F(PtyServerTest, ReportsEveryExchangeToTheHook) {
    std::mutex mutex;
    std::string seen;
    PtyOptions options;
    options.onExchange = [&](const std::string& command, const std::string& reply) {
        // The hook is called while the test thread is busy elsewhere, so the string is guarded.
        std::lock_guard<std::mutex> lock(mutex);
        seen += command + "=" + reply;
    };
    startServer(options);
    PtyClient client(path);
    client.send("VER\r");
    ASSERT_EQ(client.readLine(), "2.31\r");
    // Once the server has stopped, no hook call can be under way, so seen is read without the
    // lock. The command is reported without its CR, the reply with it.
    server->stop();
    EXPECT_EQ(seen, "VER=2.31\r");
}

TEST_F(PtyServerTest, LateRepliesAreHeldBack) {
    model.setLateSeconds(0.3);
    startServer();
    PtyClient client(path);
    // Taken before the command is sent, so the measured time cannot come out shorter than the
    // delay.
    const auto start = Clock::now();
    client.send("VER\r");
    EXPECT_EQ(client.readLine(), "2.31\r");
    EXPECT_GE(secondsSince(start), 0.3);
}

TEST_F(PtyServerTest, PacedRepliesTakeTheirWireTime) {
    PtyOptions options;
    options.paceBaud = true;
    startServer(options);
    PtyClient client(path);
    const std::string report = model.report() + "\r";
    const auto start = Clock::now();
    client.send("V\r");
    EXPECT_EQ(client.readLine(), report);
    // The last byte leaves when the others have had their 10 bits at 115200 baud.
    EXPECT_GE(secondsSince(start), (report.size() - 1) * 10.0 / 115200.0);
}

TEST_F(PtyServerTest, StopIsPromptEvenWhileAReplyIsHeldBack) {
    model.setLateSeconds(30.0);
    startServer();
    PtyClient client(path);
    client.send("VER\r");
    // Waits until the unit has taken the command. Stopping earlier could miss the case under test,
    // a reply held back for 30 seconds.
    while (model.commandCount() == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const auto start = Clock::now();
    server->stop();
    EXPECT_LT(secondsSince(start), 2.0);
    EXPECT_FALSE(server->running());
    server->stop();  // a second stop is harmless
}

TEST_F(PtyServerTest, StartsOnlyOnceAtATimeAndAgainAfterAStop) {
    startServer();
    // A separate string receives the path of the later start, which need not equal the first one.
    std::string other;
    std::string error;
    EXPECT_FALSE(server->start(other, error));
    EXPECT_FALSE(error.empty());
    server->stop();
    ASSERT_TRUE(server->start(other, error)) << error;
    PtyClient client(other);
    client.send("VER\r");
    EXPECT_EQ(client.readLine(), "2.31\r");
}

TEST_F(PtyServerTest, VanishingHangsUpTheDriversSide) {
    startServer();
    PtyClient client(path);
    client.send("VER\r");
    ASSERT_EQ(client.readLine(), "2.31\r");
    server->vanish();
    pollfd p{client.fd(), POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 1000), 1);
    // poll reports these two even though only POLLIN was asked for. The read that follows gives 0
    // or -1, but no data.
    EXPECT_TRUE(p.revents & (POLLHUP | POLLERR));
    char c;
    EXPECT_LE(::read(client.fd(), &c, 1), 0);
}

TEST_F(PtyServerTest, PacedCommandsAreTakenWhenTheirLastByteIsInAndRepliesLeaveAByteTimeApart) {
    // The server lives in the fixture and outlasts this local clock, so it has to be stopped
    // before the test body ends.
    SteppingWireClock wire;
    PtyOptions options;
    options.paceBaud = true;
    options.clock = &wire;
    startServer(options);
    PtyClient client(path);
    client.send("GO 90.0\rMSTATE\r");  // 8 and 7 bytes, handed over together
    EXPECT_EQ(client.readLine(), "A\r");
    EXPECT_EQ(client.readLine(), "1\r");
    server->stop();
    // GO is in after 8 byte-times, its reply's bytes are through one and two later; MSTATE,
    // right behind it on the line, is in after 15 and answered the same way.
    const long long go = byteTimes(8);
    const long long mstate = byteTimes(15);
    const std::vector<long long> expected = {go,     go + byteTimes(1),     go + byteTimes(2),
                                             mstate, mstate + byteTimes(1), mstate + byteTimes(2)};
    // Comparing the whole list also shows that the loop set no timer besides these six.
    EXPECT_EQ(wire.steps(), expected);
}

TEST_F(PtyServerTest, ALateReplyHoldsTheNextCommandBackUntilItIsThrough) {
    SteppingWireClock wire;
    PtyOptions options;
    options.clock = &wire;
    model.setLateSeconds(0.5);
    startServer(options);
    PtyClient client(path);
    client.send("VER\rKESTAL\r");
    EXPECT_EQ(client.readLine(), "2.31\r");
    EXPECT_EQ(client.readLine(), "Zorvi RDU-2\r");
    server->stop();
    // The delays add up instead of overlapping: VER's reply leaves at 0.5 s, and only then does
    // KESTAL begin its own half second, ending at 1.0 s. Pacing is off, so no byte times appear.
    const std::vector<long long> expected = {500000000, 1000000000};
    EXPECT_EQ(wire.steps(), expected);
}

TEST_F(PtyServerTest, AnIdleServerSetsNoTimerAndStopsThroughItsWakeDescriptor) {
    SteppingWireClock wire;
    PtyOptions options;
    options.clock = &wire;
    startServer(options);
    PtyClient client(path);
    client.send("VER\r");
    ASSERT_EQ(client.readLine(), "2.31\r");
    // The loop now waits on descriptors alone; without the wake-up this stop would hang.
    server->stop();
    EXPECT_FALSE(server->running());
    // With neither lateness nor pacing, the reply goes out without a single jump in time.
    EXPECT_TRUE(wire.steps().empty());
}
