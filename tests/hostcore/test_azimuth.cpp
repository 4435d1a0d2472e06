#include "contract/hostcodes.h"
#include "hostcore/azimuth.h"
#include "hostcore/wirewitness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

struct WireCase {
    double given;
    double sent;
};

class WireAzimuth : public ::testing::TestWithParam<WireCase> {};

// The wire carries one decimal in [0, 360): a request that rounds up to 360 must go out as 0.0,
// and a negative zero must not go out as "-0.0".
TEST_P(WireAzimuth, RoundsThenWraps) {
    const double sent = wireAzimuth(GetParam().given);
    EXPECT_DOUBLE_EQ(sent, GetParam().sent);
    EXPECT_FALSE(std::signbit(sent));
}

INSTANTIATE_TEST_SUITE_P(Cases, WireAzimuth,
                         ::testing::Values(WireCase{360.0, 0.0}, WireCase{359.95, 0.0}, WireCase{359.94, 359.9},
                                           WireCase{-0.0, 0.0}, WireCase{-0.04, 0.0}, WireCase{-90.0, 270.0},
                                           WireCase{725.25, 5.3}, WireCase{123.44, 123.4}));

TEST(AzimuthDistance, TakesTheShortWayRound) {
    EXPECT_NEAR(azimuthDistance(359.5, 0.3), 0.8, 1e-9);
    EXPECT_NEAR(azimuthDistance(0.3, 359.5), 0.8, 1e-9);
    EXPECT_NEAR(azimuthDistance(10.0, 190.0), 180.0, 1e-9);
    EXPECT_NEAR(azimuthDistance(0.0, 720.0), 0.0, 1e-9);
    EXPECT_GT(azimuthDistance(0.0, 181.0), kArrivalToleranceDegrees);
}

TEST(HostCodes, TheWitnessHoldBackHasItsOwnWords) {
    EXPECT_EQ(std::string(hostCodeMeaning(WireWitness::kHeldBack)),
              "the host held the command back because a stop was asked for");
}

}  // namespace
