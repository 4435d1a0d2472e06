/*
 * Stops the dome and believes it only on evidence from the line. stop() sends the abort, has
 * stopProblem judge the unit's reply, then polls through standsStill until the unit reports rest,
 * and last reads the azimuth. Each step sets its own mark in the exchange count first, so that
 * older answers are not mistaken for new ones.
 */
#include "hostcore/domestopper.h"

#include "host/domedriverinterface.h"
#include "host/hostresultcodes.h"
#include "hostcore/linefinding.h"
#include "hostcore/linewatch.h"
#include "hostcore/polltimer.h"
#include "hostcore/positionreader.h"
#include "hostcore/unitverbs.h"

DomeStopper::DomeStopper(DomeDriverInterface& dome, const LineWatch& line, PollTimer& timer,
                         StopConfirmation confirmation)
    : dome(dome), line(line), timer(timer), confirmation(confirmation) {}

std::string DomeStopper::stopProblem(std::size_t before) const {
    const LineWatch::Exchange* stop = line.last(UnitVerbs::Stop);
    // An exchange numbered `before` or lower belongs to an earlier STOP, so nothing was written
    // for this one.
    if (stop == nullptr || stop->number <= before) return "STOP could not be sent";
    if (stop->portError != 0 && !stop->answered)
        return "STOP could not be sent (" + portErrorWords(stop->portError) + ")";
    // Bytes that arrived without making a complete answer are called broken; no bytes at all means
    // no answer.
    if (!stop->answered || stop->reply.empty())
        return stop->reply.empty() ? "STOP got no answer" : "STOP got a broken answer";
    if (stop->reply[0] != 'A') return "the unit refused STOP (it answered \"" + printable(stop->reply) + "\")";
    return {};
}

bool DomeStopper::standsStill(std::string& problem) {
    const std::size_t mark = line.exchanges();
    bool complete = false;
    // Moving or not is all this asks: the driver's window test on top of it does not matter.
    const int code = dome.dapiIsGotoComplete(&complete);
    // Tested before the poll's code is used, because without a number from the unit that code says
    // nothing about motion.
    if (!answeredWithNumber(line, UnitVerbs::Motion, mark)) {
        problem = "the unit took the STOP but gave no readable answer when asked whether it moves";
        return false;
    }
    // The poll answers "not complete" only while the unit reports motion.
    return code != HostResult::Ok || complete;
}

std::optional<double> DomeStopper::azimuthNow() {
    const std::size_t mark = line.exchanges();
    double azimuth = 0.0;
    double elevation = 0.0;
    dome.dapiGetAzEl(&azimuth, &elevation);
    // The driver's code is not consulted; without this test the initial 0.0 could pass for a real
    // position.
    if (!azimuthAnswered(line, mark)) return std::nullopt;
    return azimuth;
}

StopReport DomeStopper::stop() {
    StopReport report;
    report.sent = true;
    const std::size_t before = line.exchanges();
    // The driver answers 0 whenever linked, whatever became of the STOP: its answer says nothing.
    dome.dapiAbort();
    report.problem = stopProblem(before);
    if (!report.problem.empty()) return report;
    for (int poll = 0; poll < confirmation.polls; ++poll) {
        // The first poll follows the STOP at once. With the default 4 polls 0.5 seconds apart, the
        // waits add up to 1.5 seconds before the stop is given up as unconfirmed.
        if (poll > 0) timer.sleep(confirmation.periodSeconds);
        if (standsStill(report.problem)) {
            report.confirmed = true;
            report.azimuth = azimuthNow();
            return report;
        }
        // An empty problem means the dome still moves and polling goes on; an unreadable answer
        // ends it here.
        if (!report.problem.empty()) return report;
    }
    report.problem = "the unit took the STOP but still reports motion";
    return report;
}
