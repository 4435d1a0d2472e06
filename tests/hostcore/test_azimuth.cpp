#include "hostcore/azimuth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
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
    EXPECT_GT(azimuthDistance(0.0, 181.0), arrivalToleranceDegrees);
    EXPECT_TRUE(arrivedAt(359.6, 0.0)) << "0.4 the short way round";
    EXPECT_FALSE(arrivedAt(358.9, 0.0));
}

struct Refusal {
    double requested;
    const char* says;  // empty: a request to send
};

class AzimuthRequest : public ::testing::TestWithParam<Refusal> {};

// What no host may send: the driver would put "GO nan" or "ANGLE K 361.0" on the wire.
TEST_P(AzimuthRequest, IsRefusedWithWordsOnlyWhenNoAzimuth) {
    EXPECT_EQ(azimuthRefusal(GetParam().requested), GetParam().says);
}

constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

INSTANTIATE_TEST_SUITE_P(Cases, AzimuthRequest,
                         ::testing::Values(Refusal{notANumber,
                                                   "the azimuth is not a number; an azimuth runs from 0 to 360"},
                                           Refusal{infinity, "the azimuth is infinite; an azimuth runs from 0 to 360"},
                                           Refusal{-infinity, "the azimuth is infinite; an azimuth runs from 0 to 360"},
                                           Refusal{-0.1, "the azimuth -0.1 lies outside 0 to 360"},
                                           Refusal{360.5, "the azimuth 360.5 lies outside 0 to 360"}, Refusal{0.0, ""},
                                           Refusal{-0.0, ""}, Refusal{360.0, ""}, Refusal{123.45, ""}));

}  // namespace
