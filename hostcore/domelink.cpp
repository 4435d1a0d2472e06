/*
 * Links through the driver, then checks in the exchanges recorded since a mark that the unit gave
 * a number as its version. A driver failure ends in hostCode and finding, a failed identity check
 * in problem, and the run's port is stored only after both tests have passed.
 */
#include "hostcore/domelink.h"

#include "host/domedriverinterface.h"
#include "hostcore/deviceinfo.h"
#include "hostcore/linefinding.h"
#include "hostcore/linewatch.h"
#include "hostcore/runsettings.h"
#include "hostcore/unitverbs.h"

DomeLink::DomeLink(DomeDriverInterface& dome, const LineWatch& line, RunSettings& settings)
    : dome(dome), line(line), settings(settings) {}

std::string DomeLink::identityProblem(std::size_t mark) const {
    if (versionAnswered(line, mark)) return {};
    const LineFinding finding = findVersionMissing(line, mark);
    const LineWatch::Exchange* version = line.last(UnitVerbs::Version);
    // There may be no version exchange at all, hence the null test; the reply then stays empty.
    const std::string reply = version ? "\"" + printable(version->reply) + "\"" : std::string();
    std::string why;
    switch (finding.kind) {
        case LineFinding::Kind::Nothing: why = "it was not asked for its version"; break;
        case LineFinding::Kind::NoNumber:
            why = std::string("it answered \"") + UnitVerbs::Version + "\" with " + reply + ", which is no version";
            break;
        case LineFinding::Kind::CutOff:
            why =
                std::string("its answer to \"") + UnitVerbs::Version + "\" (" + reply + ") did not end as a line does";
            break;
        default: why = finding.words; break;
    }
    return "the device does not answer as a Zorvi rotation unit: " + why;
}

LinkResult DomeLink::link() {
    LinkResult result;
    // The driver asks for the version while it links, so the mark has to be set before
    // establishLink.
    const std::size_t mark = line.exchanges();
    result.hostCode = dome.establishLink();
    if (result.hostCode != 0) {
        result.finding = findAfter(line, mark, FailedOperation::Test);
        return result;
    }
    result.problem = identityProblem(mark);
    if (!result.problem.empty()) {
        // The driver counts itself as linked here and hostCode stays 0, so the link must be
        // undone, and ok() turns false through problem alone.
        dome.terminateLink();
        return result;
    }
    result.portStored = settings.keepRunPort();
    return result;
}

void DomeLink::unlink() { dome.terminateLink(); }
