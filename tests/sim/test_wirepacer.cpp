#include <gtest/gtest.h>

#include <chrono>

#include "sim/wirepacer.h"

using namespace zorvisim;
using std::chrono::nanoseconds;

namespace {

class WirePacerTest : public ::testing::Test {
protected:
    // Whole nanoseconds of n byte-times at 115200 baud, 10 bits a byte.
    static nanoseconds wire(long long n) { return nanoseconds(n * 10 * 1000000000LL / 115200); }

    WirePacer pacer{unitBaud};
    const WirePacer::Time t0 = WirePacer::Time{} + std::chrono::seconds(100);
};

}  // namespace

TEST_F(WirePacerTest, AByteTakesTenBitTimesAndLongRunsDoNotDrift) {
    EXPECT_EQ(pacer.bytes(1), nanoseconds(86805));  // 86.8 us
    EXPECT_EQ(pacer.bytes(51), nanoseconds(4427083));
    EXPECT_EQ(pacer.bytes(115200), std::chrono::seconds(10));
}

TEST_F(WirePacerTest, ACommandHandedOverAtOnceIsInWhenItsLastByteWouldHaveArrived) {
    WirePacer::Time last{};
    for (int i = 0; i < 6; ++i) {  // "ANGLE\r"
        last = pacer.arrive(t0);
        EXPECT_EQ(last, t0 + wire(i + 1));
    }
    // A byte handed over while the line is still busy queues behind the others ...
    EXPECT_EQ(pacer.arrive(t0 + wire(2)), t0 + wire(7));
    // ... and one handed over after the line went quiet starts afresh.
    const WirePacer::Time later = t0 + std::chrono::milliseconds(5);
    EXPECT_EQ(pacer.arrive(later), later + wire(1));
    pacer.reset();
    EXPECT_EQ(pacer.arrive(t0), t0 + wire(1));  // a new connection has no history
}

TEST_F(WirePacerTest, ReplyBytesLeaveOneByteTimeApartTheFirstOneAfterTheStart) {
    EXPECT_EQ(pacer.due(t0, 0), t0 + wire(1));
    EXPECT_EQ(pacer.due(t0, 4), t0 + wire(5));
}

TEST_F(WirePacerTest, UnpacedEverythingIsThereAtOnce) {
    WirePacer unpaced;
    EXPECT_FALSE(unpaced.paced());
    EXPECT_EQ(unpaced.arrive(t0), t0);
    EXPECT_EQ(unpaced.arrive(t0), t0);
    EXPECT_EQ(unpaced.due(t0, 40), t0);
}
