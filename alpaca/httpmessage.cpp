/*
 * Finds a request parameter by linear scan; the pointer returned is into the caller's own vector,
 * which must outlive it.
 */
#include "alpaca/httpmessage.h"

#include "alpaca/values.h"

namespace alpaca {

const std::string* Parameters::find(std::string_view name) const {
    for (const Parameter& pair : pairs) {
        const bool same = match == Match::Exactly ? pair.name == name : equalsIgnoringCase(pair.name, name);
        if (same) return &pair.value;
    }
    return nullptr;
}

}  // namespace alpaca
