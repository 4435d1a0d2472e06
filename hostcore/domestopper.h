#pragma once

// Host-side core: the one way a host of ours stops the dome and decides whether it stopped. The
// motion supervisor stops through it; front ends stop through the supervisor.

#include <optional>
#include <string>

class DomeDriverInterface;
class LineWatch;
class PollTimer;

// What became of a STOP a host sent.
struct StopReport {
    bool sent = false;
    bool confirmed = false;  // the unit answered "A" and then reported no motion
    std::string problem;     // why it is not confirmed, for the user
    // Where the dome stands once the stop is confirmed, when the unit answered that read with a
    // number; none otherwise.
    std::optional<double> azimuth;
};

// How often, and how far apart, a host asks whether the dome has come to rest after an accepted
// STOP: a real drive takes a moment to brake.
struct StopConfirmation {
    int polls = 4;
    double periodSeconds = 0.5;
};

// The stop as every host of ours believes it: STOP through the driver, then believed only when
// the unit answered it "A" and, asked through the plug-in's own completion poll, reports no
// motion. The driver answers a stop with 0 whenever it is linked, whatever the unit said, and
// which motion codes mean standing still is the controller's to know, so the answer comes from
// the line and from the plug-in's poll, never from the host reading the motion code itself.
// The motion supervisor stops through this after a motion went wrong; a front end's own abort
// (zorvictl's, the INDI driver's, the Alpaca server's AbortSlew) stops through the supervisor.
class DomeStopper {
public:
    DomeStopper(DomeDriverInterface& dome, const LineWatch& line, PollTimer& timer, StopConfirmation confirmation = {});

    StopReport stop();

private:
    // Why the STOP written after exchange `before` does not count as taken ("STOP got no answer",
    // "the unit refused STOP (it answered "E")", ...); empty when the unit answered "A".
    std::string stopProblem(std::size_t before) const;
    // True once the plug-in's poll, answered with a motion code, no longer reports motion; empty
    // `problem` with false: still moving.
    bool standsStill(std::string& problem);
    std::optional<double> azimuthNow();

    DomeDriverInterface& dome;
    const LineWatch& line;
    PollTimer& timer;
    StopConfirmation confirmation;
};
