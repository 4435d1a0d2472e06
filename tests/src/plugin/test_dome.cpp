// The fifteen dome operations: the mutex, the link test, the controller calls and the mapping
// of the controller's results onto the host's.

#include <functional>

#include <gtest/gtest.h>

#include "contract/contractnames.h"
#include "host/hostresultcodes.h"
#include "tests/src/plugin/pluginhost.h"

namespace {

// The out-places a host hands in, filled with values no operation produces by itself.
struct Outs {
    double az = -1.0;
    double el = -1.0;
    // Starts as true so that a poll which writes false differs from one which leaves the place
    // alone: GotoStoppedOffTarget expects 0, GotoPollUnanswered still finds 1.
    bool complete = true;
};

using DapiCall = std::function<int(DomeDriverInterface&, Outs&)>;

struct NamedCall {
    // Used twice: as the suffix of the generated test names, which gtest requires to be unique and
    // alphanumeric, and as the key by which call() finds the operation.
    const char* name;
    DapiCall call;
};

// One entry per operation, each with fixed arguments. The expected commands further down depend on
// them: 123.4 returns as "GO 123.4" and 200.0 as "ANGLE K 200.0", so a change here must be carried
// over there. Operations without out-places leave the Outs parameter unnamed.
const NamedCall everyOperation[] = {
    {"GetAzEl", [](DomeDriverInterface& d, Outs& o) { return d.dapiGetAzEl(&o.az, &o.el); }},
    {"GotoAzEl", [](DomeDriverInterface& d, Outs&) { return d.dapiGotoAzEl(123.4, 45.0); }},
    {"Abort", [](DomeDriverInterface& d, Outs&) { return d.dapiAbort(); }},
    {"Open", [](DomeDriverInterface& d, Outs&) { return d.dapiOpen(); }},
    {"Close", [](DomeDriverInterface& d, Outs&) { return d.dapiClose(); }},
    {"Park", [](DomeDriverInterface& d, Outs&) { return d.dapiPark(); }},
    {"Unpark", [](DomeDriverInterface& d, Outs&) { return d.dapiUnpark(); }},
    {"FindHome", [](DomeDriverInterface& d, Outs&) { return d.dapiFindHome(); }},
    {"IsGotoComplete", [](DomeDriverInterface& d, Outs& o) { return d.dapiIsGotoComplete(&o.complete); }},
    {"IsOpenComplete", [](DomeDriverInterface& d, Outs& o) { return d.dapiIsOpenComplete(&o.complete); }},
    {"IsCloseComplete", [](DomeDriverInterface& d, Outs& o) { return d.dapiIsCloseComplete(&o.complete); }},
    {"IsParkComplete", [](DomeDriverInterface& d, Outs& o) { return d.dapiIsParkComplete(&o.complete); }},
    {"IsUnparkComplete", [](DomeDriverInterface& d, Outs& o) { return d.dapiIsUnparkComplete(&o.complete); }},
    {"IsFindHomeComplete", [](DomeDriverInterface& d, Outs& o) { return d.dapiIsFindHomeComplete(&o.complete); }},
    {"Sync", [](DomeDriverInterface& d, Outs&) { return d.dapiSync(200.0, 45.0); }},
};

// Runs the whole of everyOperation, so an operation added to the table is covered by both link
// tests without further work.
class Unlinked : public ::testing::TestWithParam<NamedCall> {};

// The link test comes before anything else an operation does. Even IsUnparkComplete, which sends
// nothing when linked, must answer 215, and the caller's variables keep their starting values.
TEST_P(Unlinked, Answers215WithoutTouchingTheUnitOrTheOutPlaces) {
    Host host;
    Outs outs;
    EXPECT_EQ(GetParam().call(*host.dome, outs), HostResult::NotLinked);
    EXPECT_TRUE(host.serial->calls().empty());
    EXPECT_EQ(outs.az, -1.0);
    EXPECT_EQ(outs.el, -1.0);
    EXPECT_TRUE(outs.complete);
    EXPECT_TRUE(host.mutexBalanced());
}

// Guards against state left over from an earlier link: once the link is terminated, the driver
// must answer as if it had never been linked.
TEST_P(Unlinked, AfterUnlinkAnswers215Too) {
    Host host;
    host.link();
    host.dome->terminateLink();
    // Drops the traffic of linking and unlinking, so that the empty list below speaks for the
    // operation alone.
    host.serial->clearCalls();
    Outs outs;
    EXPECT_EQ(GetParam().call(*host.dome, outs), HostResult::NotLinked);
    EXPECT_TRUE(host.serial->calls().empty());
}

INSTANTIATE_TEST_SUITE_P(Dome, Unlinked, ::testing::ValuesIn(everyOperation),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- linked: what is sent and what the host hears --------------------------------------

struct LinkedCase {
    const char* name;
    DapiCall call;
    std::vector<std::string> replies;  // "" = no answer at all
    // The code the host receives. A unit that refuses a command or, for most operations, stays
    // silent is reported as CommandFailed.
    int expected;
    // Every command written, in order and with nothing extra. A list shorter than the operation's
    // usual one proves that it stopped at the failed step.
    std::vector<std::string> sent;
    int complete = -1;  // expected flag: -1 not checked, else 0/1
    // As with the flag, -1.0 means that the value is not checked; it is also what Outs starts
    // with.
    double az = -1.0, el = -1.0;
};

class Linked : public ::testing::TestWithParam<LinkedCase> {};

// Runs one operation against scripted replies and compares the result, the exact commands and,
// where the case asks for it, the out-places. The mutex is checked in every case, for failures as
// well as successes.
TEST_P(Linked, SendsTheCommandsAndMapsTheResult) {
    const LinkedCase& c = GetParam();
    Host host;
    host.link(90.0, 1);  // the unit stands at 90 with the shutter closed; that is the goto target too
    // Scripted only after linking, so that the first reply meets the first command of the
    // operation under test.
    host.script(c.replies);
    Outs outs;
    EXPECT_EQ(c.call(*host.dome, outs), c.expected);
    EXPECT_EQ(host.serial->writes(), c.sent);
    if (c.complete >= 0) {
        EXPECT_EQ(outs.complete, c.complete == 1);
    }
    if (c.az != -1.0) {
        EXPECT_DOUBLE_EQ(outs.az, c.az);
    }
    if (c.el != -1.0) {
        EXPECT_DOUBLE_EQ(outs.el, c.el);
    }
    EXPECT_TRUE(host.mutexBalanced());
    // A balanced mutex alone would not show a command sent before the lock or after the unlock;
    // the journal records such writes separately.
    EXPECT_TRUE(host.journal->writesOutsideMutex.empty());
}

// Finds an operation in everyOperation by name, so the cases below need not repeat its lambda. The
// name must match exactly.
DapiCall call(const char* name) {
    for (const auto& c : everyOperation)
        if (std::string(c.name) == name) return c.call;
    // An unknown name yields an empty function. Calling it throws std::bad_function_call, so a
    // misspelt name fails its test instead of passing unnoticed.
    return nullptr;
}

INSTANTIATE_TEST_SUITE_P(
    Dome, Linked,
    ::testing::Values(
        LinkedCase{"GotoAccepted", call("GotoAzEl"), {"A\r"}, 0, {"GO 123.4\r"}},
        LinkedCase{"GotoRejected", call("GotoAzEl"), {"E\r"}, HostResult::CommandFailed, {"GO 123.4\r"}},
        LinkedCase{"GotoUnanswered", call("GotoAzEl"), {""}, HostResult::CommandFailed, {"GO 123.4\r"}},
        LinkedCase{"AbortAnswered", call("Abort"), {"A\r"}, 0, {"STOP\r"}},
        LinkedCase{"AbortUnanswered", call("Abort"), {""}, 0, {"STOP\r"}},
        LinkedCase{"OpenAccepted", call("Open"), {"A\r"}, 0, {"OPEN\r"}},
        LinkedCase{"OpenRejected", call("Open"), {"a\r"}, HostResult::CommandFailed, {"OPEN\r"}},
        LinkedCase{"CloseAccepted", call("Close"), {"A\r"}, 0, {"CLOSE\r"}},
        LinkedCase{"CloseUnanswered", call("Close"), {""}, HostResult::CommandFailed, {"CLOSE\r"}},
        LinkedCase{"ParkClosesFirst", call("Park"), {"A\r", "A\r"}, 0, {"CLOSE\r", "GO P\r"}},
        LinkedCase{"ParkStopsWhenTheCloseIsRejected", call("Park"), {"N\r"}, HostResult::CommandFailed, {"CLOSE\r"}},
        LinkedCase{"ParkRejected", call("Park"), {"A\r", "N\r"}, HostResult::CommandFailed, {"CLOSE\r", "GO P\r"}},
        // Unparking declares the park azimuth the unit itself reports (90 here, where the
        // controller's stored value is still 180).
        LinkedCase{"UnparkOpensFirstAndDeclaresTheUnitsParkAzimuth",
                   call("Unpark"),
                   {"A\r", "90.0\r", "A\r"},
                   0,
                   {"OPEN\r", "PARK\r", "ANGLE K 90.0\r"}},
        LinkedCase{"UnparkDeclaresTheStoredParkAzimuthWhenTheUnitCannotSay",
                   call("Unpark"),
                   {"A\r", "", "A\r"},
                   0,
                   {"OPEN\r", "PARK\r", "ANGLE K 180.0\r"}},
        LinkedCase{"UnparkStopsWhenTheOpenIsRejected", call("Unpark"), {"N\r"}, HostResult::CommandFailed, {"OPEN\r"}},
        // Unparking only declares the position, so the unit's answer to it does not count.
        LinkedCase{
            "UnparkSyncRejected", call("Unpark"), {"A\r", "90.0\r", "N\r"}, 0, {"OPEN\r", "PARK\r", "ANGLE K 90.0\r"}},
        LinkedCase{"FindHomeAccepted", call("FindHome"), {"A\r"}, 0, {"GO H\r"}},
        LinkedCase{"FindHomeRejected", call("FindHome"), {"X\r"}, HostResult::CommandFailed, {"GO H\r"}},
        LinkedCase{"SyncSendsTheAzimuthOnly", call("Sync"), {"A\r"}, 0, {"ANGLE K 200.0\r"}},
        LinkedCase{"SyncRejected", call("Sync"), {"\r"}, HostResult::CommandFailed, {"ANGLE K 200.0\r"}},
        LinkedCase{"GotoCompleteOnTarget", call("IsGotoComplete"), {"0\r", "90.0\r"}, 0, {"MSTATE\r", "ANGLE\r"}, 1},
        LinkedCase{"GotoStillMoving", call("IsGotoComplete"), {"1\r", "80.0\r"}, 0, {"MSTATE\r", "ANGLE\r"}, 0},
        LinkedCase{"GotoStoppedOffTarget",
                   call("IsGotoComplete"),
                   {"0\r", "120.0\r"},
                   HostResult::CommandFailed,
                   {"MSTATE\r", "ANGLE\r"},
                   0},
        LinkedCase{"GotoPollUnanswered", call("IsGotoComplete"), {""}, HostResult::CommandFailed, {"MSTATE\r"}, 1},
        LinkedCase{"OpenComplete", call("IsOpenComplete"), {"1\r", "0\r"}, 0, {"BBOND\r", "SHUTTER\r"}, 1},
        LinkedCase{"OpenStillMoving", call("IsOpenComplete"), {"1\r", "2\r"}, 0, {"BBOND\r", "SHUTTER\r"}, 0},
        LinkedCase{"OpenPollWithoutBond", call("IsOpenComplete"), {"0\r"}, HostResult::CommandFailed, {"BBOND\r"}, 1},
        LinkedCase{"CloseComplete", call("IsCloseComplete"), {"1\r", "1\r"}, 0, {"BBOND\r", "SHUTTER\r"}, 1},
        LinkedCase{"CloseStillMoving", call("IsCloseComplete"), {"1\r", "3\r"}, 0, {"BBOND\r", "SHUTTER\r"}, 0},
        LinkedCase{"ParkComplete", call("IsParkComplete"), {"0\r", "1\r"}, 0, {"MSTATE\r", "PARK ?\r"}, 1},
        LinkedCase{"ParkPollUnanswered",
                   call("IsParkComplete"),
                   {"0\r", ""},
                   HostResult::CommandFailed,
                   {"MSTATE\r", "PARK ?\r"},
                   0},
        LinkedCase{"UnparkCompleteAtOnce", call("IsUnparkComplete"), {}, 0, {}, 1},
        LinkedCase{"HomeFound", call("IsFindHomeComplete"), {"0\r", "1\r"}, 0, {"MSTATE\r", "HOME ?\r"}, 1},
        LinkedCase{"HomeSearchStillMoving", call("IsFindHomeComplete"), {"2\r"}, 0, {"MSTATE\r"}, 0},
        LinkedCase{"HomeSearchStoppedAway",
                   call("IsFindHomeComplete"),
                   {"0\r", "0\r"},
                   HostResult::CommandFailed,
                   {"MSTATE\r", "HOME ?\r"},
                   0},
        LinkedCase{"AzElRead",
                   call("GetAzEl"),
                   {"123.5\r", "1\r", "0\r"},
                   0,
                   {"ANGLE\r", "BBOND\r", "SHUTTER\r"},
                   -1,
                   123.5,
                   90.0},
        // A unit gone quiet: the last known azimuth, and the elevation of the last known shutter.
        LinkedCase{"AzElFromAQuietUnit", call("GetAzEl"), {"", ""}, 0, {"ANGLE\r", "BBOND\r"}, -1, 90.0, 0.0}),
    [](const auto& info) { return std::string(info.param.name); });

// The same azimuth is sent with elevations 0 and 80. Both calls must yield the identical command,
// since the unit is only told the azimuth.
TEST(Dome, GotoIgnoresTheElevation) {
    Host host;
    host.link();
    host.script({"A\r", "A\r"});
    EXPECT_EQ(host.dome->dapiGotoAzEl(123.4, 0.0), 0);
    EXPECT_EQ(host.dome->dapiGotoAzEl(123.4, 80.0), 0);
    EXPECT_EQ(host.serial->writes(), (std::vector<std::string>{"GO 123.4\r", "GO 123.4\r"}));
}

// While a calibration is running, opening and finding home answer 0 without sending anything, so
// the host sees success although the unit was never asked. A goto is exempt and goes out as usual.
TEST(Dome, ACalibrationLeftRunningMakesGuardedOperationsSucceedSilently) {
    Host host;
    host.linkAndStartCalibration();
    // Makes sure that the calibration has really been started; otherwise the silence checked below
    // would have another cause.
    ASSERT_EQ(host.serial->writes(), std::vector<std::string>{"CALIBRATE\r"});
    host.serial->clearCalls();

    // No replies are scripted for these two calls. If they did send a command, the list of writes
    // below would not be empty.
    EXPECT_EQ(host.dome->dapiOpen(), 0);
    EXPECT_EQ(host.dome->dapiFindHome(), 0);
    EXPECT_TRUE(host.serial->writes().empty());
    // A goto is never held back.
    host.script({"A\r"});
    EXPECT_EQ(host.dome->dapiGotoAzEl(10.0, 0.0), 0);
    EXPECT_EQ(host.serial->writes(), std::vector<std::string>{"GO 10.0\r"});
}

}  // namespace
