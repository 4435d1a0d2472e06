/*
 * Shows the dome's settings as an HTML form and stores what is posted back. SetupPage::change
 * reads the current settings, stores only the fields that differ from them and records in Notes
 * what became of each. Both show and change end in page, which reads the settings from the device
 * again, so the form holds what is stored now and the notes tell what was saved or refused. Texts
 * from the device or the user go through escapeHtml on their way into the page.
 */
#include "alpaca/setuppage.h"

#include <optional>

#include <fmt/format.h>

#include "alpaca/values.h"

namespace alpaca {

namespace {

constexpr const char* formAction = "/setup/v1/dome/0/setup";

// What became of one field's change: nothing asked, stored, or refused with words.
struct FieldNote {
    enum class Kind {
        None,
        Saved,
        Refused,
    };
    Kind kind = Kind::None;
    std::string words;
};

// A person may type a decimal comma; the value is theirs, not a client's wire value.
std::optional<double> typedDegrees(std::string text) {
    // Only a lone comma in a text without a dot is taken for the decimal sign: "123,5" becomes
    // "123.5". "1,234.5" and "1,2,3" go to parseNumber as typed.
    if (text.find('.') == std::string::npos) {
        const std::size_t comma = text.find(',');
        if (comma != std::string::npos && text.find(',', comma + 1) == std::string::npos) text[comma] = '.';
    }
    return parseNumber(text);
}

// fmt writes the shortest text that reads back as the same double, such as "123.5", so a field
// posted back untouched can compare equal to the stored value.
std::string degreesText(double degrees) { return fmt::format("{}", degrees); }

std::string noteHtml(const char* field, const FieldNote& note) {
    if (note.kind == FieldNote::Kind::None) return {};
    const char* css = note.kind == FieldNote::Kind::Saved ? "saved" : "refused";
    return fmt::format("<p class=\"{}\" id=\"{}-note\">{}</p>\n", css, field, escapeHtml(note.words));
}

}  // namespace

// Carries the results from change to page. show passes an empty one, and a note of Kind::None puts
// nothing into the page.
struct SetupPage::Notes {
    std::string page;  // about the whole page: the settings could not be read
    FieldNote port, home, park, eventLog;
};

std::string escapeHtml(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // One pass over the input, so the ampersands written here are not escaped again: "a<b" becomes
    // "a&lt;b". The quotes matter because values are put inside quoted attributes.
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

HttpResponse SetupPage::show() { return page({}); }

HttpResponse SetupPage::change(const Parameters& form) {
    Notes notes;
    // Every field is compared with this one reading, taken before the first change. Without it
    // there is no telling what was changed, so nothing is stored.
    const AlpacaValue<DomeSettings> stored = device.settings();
    if (!stored.result.ok()) {
        notes.page = "Nothing was changed: the settings could not be read: " + stored.result.message;
        return page(notes);
    }
    const DomeSettings& now = stored.value;

    auto apply = [](FieldNote& note, const AlpacaResult& result, const std::string& entered) {
        if (result.ok()) {
            note = {FieldNote::Kind::Saved, "Saved."};
        } else {
            // The entry is quoted because the form shows the stored value again, not what was
            // typed.
            note = {FieldNote::Kind::Refused,
                    fmt::format("Not changed (\"{}\"): {}", entered, sendable(result).message)};
        }
    };

    // An absent port field leaves the port alone, and an unchanged one is not stored again. An
    // empty text is passed on, for the device to accept or refuse.
    if (const std::string* port = form.find(portField); port && *port != now.portName)
        apply(notes.port, device.setPortName(*port), *port);

    // Home and park differ only in their field, note and setter, so the setter comes in as a
    // pointer to a member function. A bad number or range is refused here, before the device is
    // called.
    auto azimuth = [&](const char* field, double current, FieldNote& note, AlpacaResult (DomeDevice::*store)(double)) {
        const std::string* text = form.find(field);
        if (!text) return;
        const auto degrees = typedDegrees(*text);
        if (!degrees) {
            note = {FieldNote::Kind::Refused,
                    fmt::format("Not changed (\"{}\"): that is not a number of degrees", *text)};
        } else if (!validAzimuth(*degrees)) {
            note = {
                FieldNote::Kind::Refused,
                fmt::format("Not changed (\"{}\"): an azimuth is from 0 up to but not including 360 degrees", *text)};
        } else if (*degrees != current) {
            apply(note, (device.*store)(*degrees), *text);
        }
    };
    azimuth(homeField, now.homeAzimuth, notes.home, &DomeDevice::setHomeAzimuth);
    azimuth(parkField, now.parkAzimuth, notes.park, &DomeDevice::setParkAzimuth);

    // A browser sends a checkbox only when it is ticked.
    const bool eventLog = form.find(eventLogField) != nullptr;
    // Unlike the text fields, an absent checkbox is an answer: a form posted without it switches a
    // running event log off.
    if (eventLog != now.eventLog) apply(notes.eventLog, device.setEventLog(eventLog), eventLog ? "on" : "off");

    return page(notes);
}

HttpResponse SetupPage::page(const Notes& notes) {
    const AlpacaValue<DeviceTexts> texts = device.texts();
    const std::string name = texts.result.ok() && !texts.value.name.empty() ? texts.value.name : "Dome";
    const AlpacaValue<bool> connected = device.connected();
    const AlpacaValue<DomeSettings> settings = device.settings();

    std::string html;
    html += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
    html += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
    html += fmt::format("<title>{} setup</title>\n", escapeHtml(name));
    html += "<style>\n"
            "body { font-family: sans-serif; max-width: 36em; margin: 2em auto; padding: 0 1em; }\n"
            "label { display: block; margin-top: 1em; font-weight: bold; }\n"
            "input[type=text] { width: 100%; box-sizing: border-box; padding: 0.3em; }\n"
            ".saved { color: #060; margin: 0.2em 0; }\n"
            ".refused { color: #a00; margin: 0.2em 0; }\n"
            "button { margin-top: 1.5em; padding: 0.4em 1.5em; }\n"
            "</style>\n</head>\n<body>\n";
    html += fmt::format("<h1>{}</h1>\n", escapeHtml(name));
    if (texts.result.ok() && !texts.value.description.empty())
        html += fmt::format("<p>{}</p>\n", escapeHtml(texts.value.description));
    const char* link = !connected.result.ok() ? "connection unknown" : connected.value ? "connected" : "not connected";
    html += fmt::format("<p>Alpaca dome 0, <span id=\"connection\">{}</span>.</p>\n", link);
    if (!notes.page.empty())
        html += fmt::format("<p class=\"refused\" id=\"page-note\">{}</p>\n", escapeHtml(notes.page));

    if (!settings.result.ok()) {
        html += fmt::format("<p class=\"refused\" id=\"page-note\">The settings could not be read: {}</p>\n",
                            escapeHtml(sendable(settings.result).message));
        html += "</body>\n</html>\n";
        // The page is still a 200, with the reason in place of the form. no-store keeps a browser
        // from showing old settings out of its cache.
        return {200, "text/html; charset=utf-8", std::move(html), {{"Cache-Control", "no-store"}}};
    }
    const DomeSettings& s = settings.value;
    html += fmt::format("<form method=\"post\" action=\"{}\">\n", formAction);
    // `mode` is put into the tag as it stands, so it must be fixed text that begins with a space.
    // The field name serves as the input's id and name, and ties the label to it.
    auto textField = [&](const char* field, const char* label, const std::string& value, const FieldNote& note,
                         const char* mode) {
        html += fmt::format(
            "<label for=\"{0}\">{1}</label>\n<input type=\"text\" id=\"{0}\" name=\"{0}\" value=\"{2}\"{3}>\n", field,
            label, escapeHtml(value), mode);
        html += noteHtml(field, note);
    };
    textField(portField, "Serial port", s.portName, notes.port, " spellcheck=\"false\"");
    textField(homeField, "Home azimuth (degrees)", degreesText(s.homeAzimuth), notes.home, " inputmode=\"decimal\"");
    textField(parkField, "Park azimuth (degrees)", degreesText(s.parkAzimuth), notes.park, " inputmode=\"decimal\"");
    // change looks only at whether this field was sent; its value "on" is not read.
    html += fmt::format("<label><input type=\"checkbox\" id=\"{0}\" name=\"{0}\" value=\"on\"{1}> Event log</label>\n",
                        eventLogField, s.eventLog ? " checked" : "");
    html += noteHtml(eventLogField, notes.eventLog);
    html += "<button type=\"submit\" id=\"save\">Save</button>\n</form>\n</body>\n</html>\n";
    return {200, "text/html; charset=utf-8", std::move(html), {{"Cache-Control", "no-store"}}};
}

}  // namespace alpaca
