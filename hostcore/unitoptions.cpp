/*
 * Turns command-line flags into one unit source or a refusal text, and parses numbers so that no
 * partly read text passes.
 */
#include "hostcore/unitoptions.h"

#include <fast_float/fast_float.h>

#include <cmath>

std::string chooseUnitSource(const UnitFlags& flags, UnitSource& source) {
    const int sources = (flags.simulate ? 1 : 0) + (flags.real ? 1 : 0) + (flags.portName.empty() ? 0 : 1);
    // Refused here, `source` keeps the caller's value; the refusal below comes after it has been
    // set.
    if (sources > 1) return "--simulate, --real and --port exclude one another";
    source = UnitSource::Simulated;
    if (flags.real) source = UnitSource::StoredPort;
    if (!flags.portName.empty()) source = UnitSource::NamedPort;
    if (source != UnitSource::Simulated && flags.simulatorOnly)
        return "--pace and --time-scale act on the simulator only, not with --real or --port";
    return {};
}

bool readDecimal(const std::string& text, double& value) {
    const char* first = text.data();
    const char* last = first + text.size();
    if (first != last && *first == '+') ++first;  // a plus sign is as good as none
    if (first != last && *first == '+') return false;
    // "123,4" stops at the comma and "1e3" at the e, so end != last refuses both; isfinite refuses
    // inf and nan.
    auto [end, error] = fast_float::from_chars(first, last, value, fast_float::chars_format::fixed);
    return error == std::errc() && end == last && first != last && std::isfinite(value);
}
