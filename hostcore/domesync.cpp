/*
 * Refuses an unusable azimuth, otherwise declares its wire form through the driver: a request of
 * 360 goes out as 0.0.
 */
#include "hostcore/domesync.h"

#include "host/domedriverinterface.h"
#include "host/hostresultcodes.h"
#include "hostcore/azimuth.h"
#include "hostcore/linewatch.h"

SyncResult syncAzimuth(DomeDriverInterface& dome, const LineWatch& line, double requested) {
    SyncResult result;
    result.refusal = azimuthRefusal(requested);
    if (!result.refusal.empty()) return result;
    result.sent = wireAzimuth(requested);
    const std::size_t mark = line.exchanges();
    result.hostCode = dome.dapiSync(result.sent, 0.0);
    // Only a failed command is explained from the line; other codes leave the finding at its
    // default.
    if (result.hostCode == HostResult::CommandFailed) result.finding = findAfter(line, mark, FailedOperation::Command);
    return result;
}
