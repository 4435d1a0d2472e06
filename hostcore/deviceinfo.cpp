/*
 * Gathers the driver's texts and lets the recorded line traffic decide whether the firmware
 * version counts. The version text is kept only when the unit answered with a number; otherwise
 * the same traffic supplies the words for its absence.
 */
#include "hostcore/deviceinfo.h"

#include "host/domedriverinterface.h"
#include "hostcore/linefinding.h"
#include "hostcore/linewatch.h"
#include "hostcore/unitverbs.h"
#include "hostkit/services.h"

bool versionAnswered(const LineWatch& line, std::size_t mark) {
    return answeredWithNumber(line, UnitVerbs::Version, mark);
}

LineFinding findVersionMissing(const LineWatch& line, std::size_t mark) {
    return findNumberMissing(line, UnitVerbs::Version, mark);
}

DeviceInfo readDeviceInfo(DomeDriverInterface& dome, const LineWatch& line, const std::string& pluginName) {
    DeviceInfo info;
    info.plugin = pluginName;
    info.device = driverText([&](StdString& text) { dome.deviceInfoNameShort(text); });
    info.deviceLong = driverText([&](StdString& text) { dome.deviceInfoNameLong(text); });
    info.description = driverText([&](StdString& text) { dome.deviceInfoDetailedDescription(text); });
    // Taken right before the version query, so that an answer to an earlier query cannot vouch for
    // this one.
    const std::size_t mark = line.exchanges();
    const std::string version = driverText([&](StdString& text) { dome.deviceInfoFirmwareVersion(text); });
    if (versionAnswered(line, mark)) {
        info.firmwareVersion = version;
    } else {
        const LineFinding finding = findVersionMissing(line, mark);
        // The fallback covers a line with no finding, so that the user still reads why no version
        // is shown.
        info.firmwareProblem = finding.found() ? finding.words : "the unit was not asked for its version";
    }
    info.model = driverText([&](StdString& text) { dome.deviceInfoModel(text); });
    info.driver = driverText([&](StdString& text) { dome.driverInfoDetailedInfo(text); });
    info.driverVersion = dome.driverInfoVersion();
    return info;
}
