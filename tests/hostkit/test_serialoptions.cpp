/*
 * Runs settings strings through `SerialOptions::dtrRequest` and checks for 1 or 0 where the text
 * asks for it and -1 where it makes no valid request.
 */
#include "hostkit/serialoptions.h"

#include <gtest/gtest.h>

namespace {

struct DtrCase {
    const char* settings;
    int request;
};

class DtrRequestTest : public ::testing::TestWithParam<DtrCase> {};

TEST_P(DtrRequestTest, OnlyAnExplicitZeroOrOneIsARequest) {
    EXPECT_EQ(SerialOptions::dtrRequest(GetParam().settings), GetParam().request)
        << (GetParam().settings != nullptr ? GetParam().settings : "(null)");
}

// The last complete pair wins: 1 followed by 0 gives 0, but a trailing option without a value
// leaves the earlier 1 standing. Names are case-sensitive.
INSTANTIATE_TEST_SUITE_P(Settings, DtrRequestTest,
                         ::testing::Values(DtrCase{nullptr, -1}, DtrCase{"", -1}, DtrCase{"-DTR_CONTROL 1", 1},
                                           DtrCase{"-DTR_CONTROL 0", 0}, DtrCase{"  -DTR_CONTROL\t1  ", 1},
                                           DtrCase{"-RTS_CONTROL 1 -DTR_CONTROL 0", 0},
                                           DtrCase{"-DTR_CONTROL 1 -DTR_CONTROL 0", 0}, DtrCase{"-DTR_CONTROL 2", -1},
                                           DtrCase{"-DTR_CONTROL", -1}, DtrCase{"-dtr_control 1", -1},
                                           DtrCase{"-DTR_CONTROL 1 -DTR_CONTROL", 1}));

}  // namespace
