// The Alpaca routes and their parameter rules. The input is a request as the HTTP library hands
// it over: its first line the method, its second the path, and every further line one parameter,
// "?name=value" for the query string or "&name=value" for the form body (the library has decoded
// both, so any byte may stand in a name or a value). Whatever the request, the answer must be one
// the standard allows: a 4xx in plain text, or 200 with the JSON object whose ErrorNumber is 0,
// reserved or a driver error, with words beside any failure and a Value only beside success, or
// the setup page with no tag but its own, whatever it shows of what it was sent. And the dome is
// never given an azimuth out of 0 to below 360.

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "alpaca/router.h"
#include "alpaca/values.h"
#include "fuzz/fuzzcheck.h"
#include "tests/alpaca/fakedome.h"

namespace {

alpaca::HttpRequest requestOf(std::string_view input) {
    alpaca::HttpRequest request;
    std::size_t line = 0;
    while (!input.empty()) {
        const std::size_t end = input.find('\n');
        std::string_view text = input.substr(0, end);
        input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
        if (line == 0) {
            request.method = text;
        } else if (line == 1) {
            request.path = text;
        } else if (!text.empty() && (text[0] == '?' || text[0] == '&')) {
            const std::size_t equals = text.find('=');
            alpaca::Parameter pair{std::string(text.substr(1, equals == std::string_view::npos ? equals : equals - 1)),
                                   equals == std::string_view::npos ? "" : std::string(text.substr(equals + 1))};
            (text[0] == '?' ? request.query : request.form).push_back(std::move(pair));
        }
        ++line;
    }
    return request;
}

bool sendableNumber(int number) { return number == 0 || (number >= 0x400 && number <= 0xFFF); }

void checkJson(const alpaca::HttpResponse& answer) {
    FUZZ_CHECK(answer.contentType == "application/json");
    const auto json = nlohmann::json::parse(answer.body, nullptr, false);
    FUZZ_CHECK(json.is_object());
    FUZZ_CHECK(json.contains("ClientTransactionID") && json["ClientTransactionID"].is_number_unsigned());
    FUZZ_CHECK(json.contains("ServerTransactionID") && json["ServerTransactionID"].is_number_unsigned());
    FUZZ_CHECK(json.contains("ErrorNumber") && json["ErrorNumber"].is_number_integer());
    FUZZ_CHECK(json.contains("ErrorMessage") && json["ErrorMessage"].is_string());
    const int number = json["ErrorNumber"].get<int>();
    FUZZ_CHECK(sendableNumber(number));
    FUZZ_CHECK((number == 0) == json["ErrorMessage"].get<std::string>().empty());
    if (number != 0) FUZZ_CHECK(!json.contains("Value"));
}

// Every '<' of the page opens one of the page's own tags: none came in with what was sent.
void checkPage(const alpaca::HttpResponse& answer) {
    FUZZ_CHECK(answer.contentType == "text/html; charset=utf-8");
    static const char* const tags[] = {"<!DOCTYPE html>", "<html ",  "</html>",   "<head>",       "</head>",
                                       "<meta ",          "<title>", "</title>",  "<style>",      "</style>",
                                       "<body>",          "</body>", "<h1>",      "</h1>",        "<p>",
                                       "<p class=",       "</p>",    "<span id=", "</span>",      "<form ",
                                       "</form>",         "<label",  "</label>",  "<input type=", "<button ",
                                       "</button>"};
    const std::string& page = answer.body;
    for (std::size_t at = page.find('<'); at != std::string::npos; at = page.find('<', at + 1)) {
        bool known = false;
        for (const char* tag : tags) known = known || page.compare(at, std::char_traits<char>::length(tag), tag) == 0;
        FUZZ_CHECK(known);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const alpaca::HttpRequest request = requestOf(std::string_view(reinterpret_cast<const char*>(data), size));
    FakeDome dome;
    alpaca::Router router(dome, {}, "3f2c8d4e-0000-4000-8000-000000000001");
    const alpaca::HttpResponse answer = router.handle(request);

    FUZZ_CHECK(answer.status == 200 || answer.status == 400 || answer.status == 404 || answer.status == 405);
    if (answer.status != 200) {
        FUZZ_CHECK(answer.contentType == "text/plain; charset=utf-8");
    } else if (request.path.rfind("/setup", 0) == 0) {
        checkPage(answer);
    } else {
        checkJson(answer);
    }
    for (const std::string& command : dome.commands()) {
        for (const char* motion : {"slewToAzimuth ", "syncToAzimuth ", "setHomeAzimuth ", "setParkAzimuth "}) {
            const std::string_view prefix(motion);
            if (command.rfind(prefix, 0) != 0) continue;
            const auto azimuth = alpaca::parseNumber(std::string_view(command).substr(prefix.size()));
            FUZZ_CHECK(azimuth && alpaca::validAzimuth(*azimuth));
        }
    }
    return 0;
}
