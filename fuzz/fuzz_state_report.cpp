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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::InputPort port(data, size);
    fuzz::ConnectedDome rig(port);
    CZorviDomeProbe& p = rig.probe;
    p.currentAz() = 42.0;
    p.extStatus() = 9;
    p.shutterState() = 1;
    p.previousShutterState() = 3;
    p.shutterUnitPresent() = true;
    p.shutterOpened() = false;

    const int result = rig.dome.getExtendedState();
    FUZZ_CHECK(result == 0 || result == 3 || result == 206);

    const bool changed = p.currentAz() != 42.0 || p.extStatus() != 9 || p.shutterState() != 1 ||
                         p.previousShutterState() != 3 || !p.shutterUnitPresent() || p.shutterOpened();
    if (result != 0) FUZZ_CHECK(!changed);
    if (changed) {
        // Applied: the old state moved along, and the shutter flags follow the new state.
        FUZZ_CHECK(p.previousShutterState() == 1);
        FUZZ_CHECK(p.shutterOpened() == (p.shutterState() == 0));
        FUZZ_CHECK(p.shutterUnitPresent() == (p.shutterState() != 6));
    }

    std::size_t cr = 0;
    while (cr < size && cr < 128 && data[cr] != '\r') ++cr;
    if (cr < size && cr < 128) {
        const std::string text(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), cr));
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
            FUZZ_CHECK(p.previousShutterState() == 1);
        } else {
            FUZZ_CHECK(!changed);
        }
        FUZZ_CHECK(port.consumed() == cr + 1);
    }

    // A calibration poll on the rest of the line answers from the status it has.
    bool complete = true;
    const int poll = rig.dome.isCalibratingComplete(complete);
    FUZZ_CHECK(poll == 0 || poll == 3 || poll == 206);
    FUZZ_CHECK(complete == (poll == 0 && p.extStatus() == 0));
    return 0;
}
