#pragma once

#include <string>
#include <string_view>

#include "alpaca/domedevice.h"
#include "alpaca/httpmessage.h"

namespace alpaca {

// The page a person sets the dome up with in a browser: the serial port, the home and park
// azimuths and the event log, shown as stored and changed through a plain form. Nothing but
// this HTML is sent (no script, no style sheet, no picture), and every stored or entered text
// goes out escaped.
class SetupPage {
public:
    explicit SetupPage(DomeDevice& dome) : device(dome) {}

    // The page with the settings as they are.
    HttpResponse show();

    // Applies the form's changes, each one the device takes or refuses in its own words, and
    // answers the page with the settings as they then are and what became of each change.
    HttpResponse change(const Parameters& form);

    // The form's field names.
    static constexpr const char* portField = "PortName";
    static constexpr const char* homeField = "HomeAzimuth";
    static constexpr const char* parkField = "ParkAzimuth";
    static constexpr const char* eventLogField = "EventLog";

private:
    struct Notes;
    HttpResponse page(const Notes& notes);

    DomeDevice& device;
};

// Text made safe to stand in HTML, in an element or in a quoted attribute.
std::string escapeHtml(std::string_view text);

}  // namespace alpaca
