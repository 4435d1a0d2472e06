#pragma once

// Host-side core: linking to the unit, and what counts as a link. zorvictl's session and the
// INDI driver's Connect link through it, and so will the Alpaca server's.

#include <optional>
#include <string>

#include "hostcore/linefinding.h"

class DomeDriverInterface;
class LineWatch;
class RunSettings;

// What became of a link.
struct LinkResult {
    int hostCode = 0;     // the driver's answer to establishLink
    LineFinding finding;  // what the line showed when the driver's link failed
    std::string problem;  // why the link does not count although the driver linked: the identity check
    // The run's named port, stored once the link worked: none when there was nothing to store,
    // else 0 or the settings store's code.
    std::optional<int> portStored;
    bool ok() const { return hostCode == 0 && problem.empty(); }
};

// The link as every front end makes it. The driver links to anything that answers its version
// query at all, so the link counts as working only when the unit answered that first exchange as
// the unit does, with a number: a pseudo-terminal streaming GPS sentences or a TCP server sending
// digits without line ends is a failed link with words, unlinked again. Only a link that counts
// stores the port the user named for it (RunSettings).
class DomeLink {
public:
    DomeLink(DomeDriverInterface& dome, const LineWatch& line, RunSettings& settings);

    LinkResult link();
    void unlink();

private:
    std::string identityProblem(std::size_t mark) const;

    DomeDriverInterface& dome;
    const LineWatch& line;
    RunSettings& settings;
};
