/*
 * Turns the driver's park test into yes, no or failed, and trusts a yes only when the line backs
 * it.
 */
#include "hostcore/parkprobe.h"

#include "host/domedriverinterface.h"
#include "hostcore/linewatch.h"
#include "hostcore/unitverbs.h"

ParkAnswer askParked(DomeDriverInterface& dome, const LineWatch& line) {
    ParkAnswer answer;
    // Taken before the call, so only this test's own exchanges are judged.
    const std::size_t mark = line.exchanges();
    bool complete = false;
    answer.hostCode = dome.dapiIsParkComplete(&complete);
    if (answer.hostCode != 0) {
        answer.finding = findAfter(line, mark, FailedOperation::Test);
        return answer;
    }
    answer.parked = complete && answeredWithNumber(line, UnitVerbs::Park, mark);
    return answer;
}
