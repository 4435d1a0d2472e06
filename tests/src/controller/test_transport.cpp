// The command exchange: purge, write, flush, then the CR-terminated reply read byte by byte.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "tests/src/controller/connectedcontroller.h"

namespace {
// While set, every allocation on this thread fails: shows what needs the heap and what does not.
thread_local bool refuseAllocations = false;
}  // namespace

// Replaces allocation for the whole test program, yet refuses only on the thread whose flag is
// set. A size of 0 is raised to 1 because malloc(0) may return null, which would look like
// exhausted memory here.
void* operator new(std::size_t size) {
    if (refuseAllocations) throw std::bad_alloc();
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
// g++ takes a replaced delete that calls free for a mismatch with the new it cannot see here.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

namespace {

using Op = FakeSerial::Op;

// Refuses every allocation for the lifetime of the guard.
struct NoHeap {
    NoHeap() { refuseAllocations = true; }
    // Switches allocation back on outright instead of restoring an earlier state, so guards must
    // not be nested.
    ~NoHeap() { refuseAllocations = false; }
    NoHeap(const NoHeap&) = delete;
    NoHeap& operator=(const NoHeap&) = delete;
};

class Transport : public ConnectedControllerTest {
protected:
    Transport() { std::memset(buffer, '#', sizeof buffer); }

    // Whether `buffer` still holds the sentinel from position `from` on.
    bool untouchedFrom(int from) const {
        for (std::size_t i = static_cast<std::size_t>(from); i < sizeof buffer; ++i)
            if (buffer[i] != '#') return false;
        return true;
    }

    using Call = FakeSerial::Call;

    // ops() shows a run of reads as a single entry, so tests that count reads or look at timeouts
    // need the individual calls.
    std::vector<Call> readCalls() const {
        std::vector<Call> reads;
        for (const auto& c : port.calls())
            if (c.op == Op::Read) reads.push_back(c);
        return reads;
    }

    // Four bytes longer than the usual reply length of 20, so a write past that length lands in
    // positions 20 to 23 and is noticed.
    char buffer[24];
};

TEST_F(Transport, PurgesWritesFlushesThenReadsOneByteAtATime) {
    port.reply("123.4\r");
    ASSERT_EQ(dome.domeCommand("ANGLE\r", buffer, 20), 0);

    EXPECT_EQ(port.ops(), (std::vector<Op>{Op::Purge, Op::Write, Op::Flush, Op::Read}));
    ASSERT_EQ(port.writes(), std::vector<std::string>{"ANGLE\r"}) << "no terminating zero on the line";
    const auto reads = readCalls();
    ASSERT_EQ(reads.size(), 6u) << "one read per byte, stopping at the CR";
    for (const auto& r : reads) {
        EXPECT_EQ(r.data.size(), 1u);
        EXPECT_EQ(r.timeoutMs, 5000u) << "every byte gets its own 5000 ms";
    }
    EXPECT_STREQ(buffer, "123.4");
}

struct ReplyCase {
    const char* name;
    std::string wire;
    std::string handedOver;
    std::size_t leftInPort;
};

class ReplyShapes : public Transport, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(ReplyShapes, FillExactlyTwentyBytesOfTheCallersBuffer) {
    const ReplyCase& c = GetParam();
    port.reply(c.wire);
    ASSERT_EQ(dome.domeCommand("X\r", buffer, 20), 0);

    EXPECT_EQ(std::string(buffer), c.handedOver);
    // The rest of the 20 bytes is zeroed, not just terminated: for "A", bytes 1 to 19 must be
    // zero.
    for (std::size_t i = c.handedOver.size(); i < 20; ++i) EXPECT_EQ(buffer[i], '\0') << "byte " << i;
    EXPECT_TRUE(untouchedFrom(20)) << "only replyLen bytes are written";
    EXPECT_EQ(port.unreadBytes(), c.leftInPort);
}

// Nineteen characters are the most that fit in 20 bytes with a terminating zero. The longer text
// and its CR put 26 bytes on the wire, of which 20 are read and 6 stay.
const std::string nineteen = "ABCDEFGHIJKLMNOPQRS";
const std::string twentyFive = "ABCDEFGHIJKLMNOPQRSTUVWXY";

INSTANTIATE_TEST_SUITE_P(Transport, ReplyShapes,
                         ::testing::Values(ReplyCase{"Ack", "A\r", "A", 0}, ReplyCase{"LoneCr", "\r", "", 0},
                                           ReplyCase{"Nineteen", nineteen + "\r", nineteen, 0},
                                           // The 20th character is read and dropped; the last five
                                           // and the CR wait for the next purge.
                                           ReplyCase{"TwentyFive", twentyFive + "\r", nineteen, 6}),
                         [](const auto& info) { return std::string(info.param.name); });

// Both replies are queued up front. The first exchange stops after 20 reads without having seen a
// CR, so the second would start with "UVWXY" if it did not purge first.
TEST_F(Transport, TailOfAnOverlongReplyIsPurgedAndNeverRead) {
    port.reply(twentyFive + "\r").reply("A\r");
    ASSERT_EQ(dome.domeCommand("X\r", buffer, 20), 0);
    EXPECT_EQ(readCalls().size(), 20u);
    port.clearCalls();

    ASSERT_EQ(dome.domeCommand("Y\r", buffer, 20), 0);
    EXPECT_STREQ(buffer, "A");
    std::string delivered;
    for (const auto& r : readCalls()) delivered += r.data;
    EXPECT_EQ(delivered, "A\r");
}

TEST_F(Transport, SilenceGivesThreeAndLeavesTheBufferAlone) {
    port.silence();
    EXPECT_EQ(dome.domeCommand("ANGLE\r", buffer, 20), 3);
    EXPECT_TRUE(untouchedFrom(0));
    EXPECT_EQ(readCalls().size(), 1u);
}

// Characters are handed over only once the reply has ended. Here '1' and '2' arrive, the third
// read brings nothing, and the two are discarded rather than passed on as a number.
TEST_F(Transport, PartialReplyThenSilenceIsDropped) {
    port.reply("12");
    EXPECT_EQ(dome.domeCommand("ANGLE\r", buffer, 20), 3);
    EXPECT_TRUE(untouchedFrom(0));
    EXPECT_EQ(readCalls().size(), 3u);
}

// Without a buffer the reply text is dropped, but the exchange still waits for it, so an
// unanswered command gives 3 here as well.
TEST_F(Transport, NullReplyBufferStillAwaitsTheReply) {
    port.reply("ANYTHING\r");
    EXPECT_EQ(dome.domeCommand("STOP\r", nullptr, 20), 0);
    EXPECT_EQ(port.unreadBytes(), 0u) << "the whole reply was read";

    port.silence();
    EXPECT_EQ(dome.domeCommand("STOP\r", nullptr, 20), 3);
}

// The write's own code has to survive the flush that follows it, and the exchange ends there
// instead of waiting for a reply.
TEST_F(Transport, WriteErrorIsReturnedAfterTheFlushWithoutReading) {
    port.failOn(Op::Write, 42);
    port.reply("A\r");
    EXPECT_EQ(dome.domeCommand("GO P\r", buffer, 20), 42);
    EXPECT_EQ(port.ops(), (std::vector<Op>{Op::Purge, Op::Write, Op::Flush}));
    EXPECT_TRUE(untouchedFrom(0));
}

// The third read is set to fail with 9, after '1' and '2' have arrived. The port's code is passed
// on unchanged, distinct from the 3 of a silent unit.
TEST_F(Transport, ReadErrorMidReplyIsReturnedAtOnce) {
    port.reply("12345\r");
    port.failOn(Op::Read, 9, 3);
    EXPECT_EQ(dome.domeCommand("ANGLE\r", buffer, 20), 9);
    EXPECT_EQ(readCalls().size(), 3u);
    EXPECT_TRUE(untouchedFrom(0));
}

// The first command has already given up with 3 when "99.9" and its CR, five bytes, arrive. Only
// the purge that opens the next exchange keeps them from being read as the answer to GO H.
TEST_F(Transport, LateReplyIsNotTakenForTheNextOne) {
    port.lateReply("99.9\r");
    port.reply("A\r");
    EXPECT_EQ(dome.domeCommand("ANGLE\r", buffer, 20), 3);
    ASSERT_EQ(port.unreadBytes(), 5u) << "the straggler has landed in the port";

    port.clearCalls();
    ASSERT_EQ(dome.domeCommand("GO H\r", buffer, 20), 0);
    EXPECT_STREQ(buffer, "A");
    EXPECT_EQ(port.ops().front(), Op::Purge);
}

// With a length of 3 all three bytes go to characters and none to a zero, so a caller must not
// treat such a result as a C string. The comparison therefore gives an explicit length.
TEST_F(Transport, ShortCallerBufferGetsNoTerminator) {
    port.reply("ABCDE\r");
    ASSERT_EQ(dome.domeCommand("KESTAL\r", buffer, 3), 0);
    EXPECT_EQ(std::string(buffer, 3), "ABC");
    EXPECT_TRUE(untouchedFrom(3));
}

// The extended state report is the one reply read whole; every other keeps 19 characters.
TEST_F(Transport, ExtendedStateReportIsReadPastNineteenCharacters) {
    CZorviDomeProbe probe(dome);
    // 13 fields, 43 characters: azimuth, status and shutter code among realistic values.
    const std::string report = "123.4\t0\t12\t3456\t7\t1\t12600\t85\t1\t0\t0\t2048\t360";
    // Cut at 19 characters, this report would end after its sixth field and, being short of 13,
    // would change nothing.
    port.reply(report + "\r");
    ASSERT_EQ(dome.getExtendedState(), 0);
    EXPECT_EQ(probe.currentAz(), 123.4);
    EXPECT_EQ(probe.extStatus(), 0);
    EXPECT_EQ(probe.shutterState(), 1);
    EXPECT_EQ(port.unreadBytes(), 0u);
}

TEST_F(Transport, ExtendedStateReportIsCutAt255Characters) {
    CZorviDomeProbe probe(dome);
    // Field 1 is padded so the report's 13th field would start beyond the cut.
    const std::string report = "10.0\t7" + std::string(260, ' ') + "\t2\t3\t4\t0\t6\t7\t8\t9\t10\t11\t12";
    // The cut falls inside the 260 blanks, leaving two fields. The exchange itself still counts as
    // a success, hence the 0.
    port.reply(report + "\r").reply("A\r");
    ASSERT_EQ(dome.getExtendedState(), 0);
    EXPECT_EQ(probe.extStatus(), -1) << "a report cut below 13 fields changes nothing";
    EXPECT_GT(port.unreadBytes(), 0u);
    ASSERT_EQ(dome.domeCommand("GO H\r", buffer, 20), 0);
    EXPECT_STREQ(buffer, "A") << "the rest of the report was purged";
}

TEST_F(Transport, ExtendedStateReportKeepsTheExchangeOrder) {
    port.reply("0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\r");
    ASSERT_EQ(dome.getExtendedState(), 0);
    EXPECT_EQ(port.ops(), (std::vector<Op>{Op::Purge, Op::Write, Op::Flush, Op::Read}));
    EXPECT_EQ(port.writes(), std::vector<std::string>{"V\r"});
}

// A port that needs no heap of its own, unlike the recording fake: it answers every command with
// the same fixed reply.
class FixedReplyPort : public SerXInterface {
public:
    explicit FixedReplyPort(const char* reply) : fixedReply(reply) {}
    int open(const char*, const unsigned long&, const Parity&, const char*) override { return 0; }
    int close() override { return 0; }
    int purge() override { return 0; }
    int flush() override { return 0; }
    int write(const void*, const unsigned long& length, unsigned long& written) override {
        // Claims the whole command went out and rewinds the reply, so one port can answer any
        // number of commands.
        written = length;
        next = fixedReply;
        return 0;
    }
    int read(void* buffer, const unsigned long&, unsigned long& got, const unsigned long&) override {
        got = 0;
        // Past the end of the text no byte is delivered although the result is still 0. A
        // controller that stops at the CR does not get here.
        if (*next == '\0') return 0;
        *static_cast<char*>(buffer) = *next++;
        got = 1;
        return 0;
    }

private:
    const char* fixedReply;
    const char* next = "";
};

TEST_F(Transport, ExchangeNeedsNoHeap) {
    FixedReplyPort fixed("123.4\r");
    // The recording fake would allocate for its own lists, so it is swapped out before the heap is
    // refused.
    dome.setSerial(&fixed);
    int result = -1;
    double az = 0.0;
    {
        // The block holds nothing but the calls under test. Checks wait until the guard is gone,
        // since a failing assertion allocates for its message.
        NoHeap guard;
        result = dome.domeCommand("ANGLE\r", buffer, 20);
        dome.getDomeAz(az);
    }
    EXPECT_EQ(result, 0);
    EXPECT_STREQ(buffer, "123.4");
    EXPECT_EQ(az, 123.4);
}

TEST_F(Transport, ExtendedStateReportWithoutMemoryCountsAsEmpty) {
    CZorviDomeProbe probe(dome);
    // The report carries 0 in every field after the azimuth, so a 1 set beforehand tells an
    // untouched state from an applied one.
    probe.shutterState() = 1;
    FixedReplyPort fixed("123.4\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\r");
    dome.setSerial(&fixed);
    int result = -1;
    {
        NoHeap guard;
        result = dome.getExtendedState();
    }
    EXPECT_EQ(result, CZorviDome::TestFailed);
    EXPECT_EQ(probe.extStatus(), -1);
    EXPECT_EQ(probe.shutterState(), 1);
    EXPECT_EQ(probe.currentAz(), 0.0);

    EXPECT_EQ(dome.getExtendedState(), 0) << "with memory the same report is applied";
    EXPECT_EQ(probe.extStatus(), 0);
    EXPECT_EQ(probe.currentAz(), 123.4);
}

}  // namespace
