// The extended state report through getExtendedState, then a calibration poll on what is left.
// Input: the bytes the unit sends. Whenever the report ends in a CR within 127 characters (a
// length every report buffer must hold), the applied fields are checked against a plain split
// of the text; otherwise the rules that hold for any report are checked.

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzzsupport.h"
#include "src/wirenumber.h"

namespace {

std::vector<std::string> splitTabs(const std::string& text) {
    std::vector<std::string> fields;
    std::string field;
    bool open = false;
    for (char c : text) {
        if (c == '\t') {
            fields.push_back(field);
            field.clear();
            open = false;
        } else {
            field.push_back(c);
            open = true;
        }
    }
    if (open) fields.push_back(field);
    return fields;
}

// The state before the report. An applied report always changes it (the previous shutter state
// takes the shutter state it held), so a change tells that a report was applied.
constexpr double knownAz = 42.0;
constexpr int knownStatus = 9;
constexpr int knownShutter = 1;
constexpr int knownPreviousShutter = 3;

void setKnownState(CZorviDomeProbe& p) {
    p.currentAz() = knownAz;
    p.extStatus() = knownStatus;
    p.shutterState() = knownShutter;
    p.previousShutterState() = knownPreviousShutter;
    p.shutterUnitPresent() = true;
    p.shutterOpened() = false;
}

bool changedFromKnownState(CZorviDomeProbe& p) {
    return p.currentAz() != knownAz || p.extStatus() != knownStatus || p.shutterState() != knownShutter ||
           p.previousShutterState() != knownPreviousShutter || !p.shutterUnitPresent() || p.shutterOpened();
}

// A report is applied whole or not at all: only a report that was taken changes the state, and
// then the old state moves along and the shutter flags follow the new one.
void checkAppliedWhole(CZorviDomeProbe& p, int result, bool changed) {
    if (result != 0) FUZZ_CHECK(!changed);
    if (!changed) return;
    FUZZ_CHECK(p.previousShutterState() == knownShutter);
    FUZZ_CHECK(p.shutterOpened() == (p.shutterState() == 0));
    FUZZ_CHECK(p.shutterUnitPresent() == (p.shutterState() != 6));
}

// A report that ended in time is what a plain split of its text says: no field is refused, 13
// fields or more are applied, fewer change nothing.
void checkAgainstPlainSplit(const std::string& text, CZorviDomeProbe& p, int result, bool changed) {
    const std::vector<std::string> fields = splitTabs(text);
    FUZZ_CHECK(result == (fields.empty() ? 206 : 0));
    std::vector<std::string> split;
    FUZZ_CHECK(CZorviDome::parseFields(text.c_str(), split, '\t') == result);
    FUZZ_CHECK(split == fields);
    if (fields.size() >= 13) {
        // Compare through the bits: a NaN must not sneak past an equality test.
        const double az = wire::readDecimal(fields[0].c_str());
        FUZZ_CHECK(fuzz::sameBits(az, p.currentAz()));
        FUZZ_CHECK(p.extStatus() == wire::readInteger(fields[1].c_str()));
        FUZZ_CHECK(p.shutterState() == wire::readInteger(fields[5].c_str()));
        FUZZ_CHECK(p.previousShutterState() == knownShutter);
    } else {
        FUZZ_CHECK(!changed);
    }
}

// A calibration poll on the rest of the line answers from the status it has.
void checkCalibrationPoll(fuzz::ConnectedDome& rig) {
    bool complete = true;
    const int poll = rig.dome.isCalibratingComplete(complete);
    FUZZ_CHECK(poll == 0 || poll == 3 || poll == 206);
    FUZZ_CHECK(complete == (poll == 0 && rig.probe.extStatus() == 0));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::InputPort port(data, size);
    fuzz::ConnectedDome rig(port);
    setKnownState(rig.probe);

    const int result = rig.dome.getExtendedState();
    FUZZ_CHECK(result == 0 || result == 3 || result == 206);
    const bool changed = changedFromKnownState(rig.probe);
    checkAppliedWhole(rig.probe, result, changed);

    std::size_t cr = 0;
    while (cr < size && cr < 128 && data[cr] != '\r') ++cr;
    if (cr < size && cr < 128) {
        const char* report = reinterpret_cast<const char*>(data);
        checkAgainstPlainSplit(std::string(report, strnlen(report, cr)), rig.probe, result, changed);
        // The read took the report and its CR, and nothing after them.
        FUZZ_CHECK(port.consumed() == cr + 1);
    }
    checkCalibrationPoll(rig);
    return 0;
}
