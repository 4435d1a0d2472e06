// zorvictl's stop request: the signal handlers themselves, raised for real, in this process.

#include "zorvictl/signalstop.h"

#include <gtest/gtest.h>
#include <signal.h>

namespace {

TEST(SignalStop, ABrokenPipeAsksForTheOrderlyStopHoweverOftenItComes) {
    struct sigaction before {};
    sigaction(SIGPIPE, nullptr, &before);
    {
        SignalStop stop;
        EXPECT_FALSE(stop.requested());
        ASSERT_EQ(raise(SIGPIPE), 0);
        EXPECT_TRUE(stop.requested());
        // Every later write to the closed pipe raises it again; the orderly stop must survive that.
        ASSERT_EQ(raise(SIGPIPE), 0);
        EXPECT_TRUE(stop.requested());
    }
    struct sigaction after {};
    sigaction(SIGPIPE, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler) << "the previous handler is put back";
}

TEST(SignalStop, ASigtermAsksForTheStop) {
    SignalStop stop;
    ASSERT_EQ(raise(SIGTERM), 0);
    EXPECT_TRUE(stop.requested());
}

}  // namespace
