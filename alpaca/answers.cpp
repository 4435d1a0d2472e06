/*
 * Reads the client's numbers out of a request and builds the two kinds of reply, JSON and plain
 * text. Device failures travel as HTTP 200 with their number in the JSON body, while the plain
 * form takes whatever status the caller gives.
 */
#include "alpaca/answers.h"

#include <fmt/format.h>

#include "alpaca/values.h"

namespace alpaca {

namespace {

constexpr const char* clientIdName = "ClientID";
constexpr const char* clientTransactionIdName = "ClientTransactionID";

// A value said back in a 400's text, short enough to stay readable.
std::string quoted(const std::string& value) {
    constexpr std::size_t shown = 40;
    // Counts bytes: 40 are shown whole, while 41 give the first 40 and an ellipsis.
    if (value.size() <= shown) return "\"" + value + "\"";
    return "\"" + value.substr(0, shown) + "...\"";
}

}  // namespace

std::variant<ClientNumbers, std::string> readClientNumbers(const Parameters& parameters) {
    ClientNumbers numbers;
    // Stops at the first bad number, so when both are bad the reason names ClientID.
    for (auto [name, field] : {std::pair{clientIdName, &ClientNumbers::clientId},
                               std::pair{clientTransactionIdName, &ClientNumbers::clientTransactionId}}) {
        const std::string* text = parameters.find(name);
        if (!text) continue;
        const auto number = parseTransactionNumber(*text);
        if (!number)
            return fmt::format("{} must be an unsigned 32-bit integer (0 to 4294967295), not {}", name, quoted(*text));
        numbers.*field = *number;
    }
    return numbers;
}

HttpResponse jsonAnswer(const AlpacaResult& result, const std::optional<Json>& value, std::uint32_t clientTransactionId,
                        std::uint32_t serverTransactionId) {
    Json body = Json::object();
    // A failed result has no Value field at all, rather than a null one.
    if (result.ok() && value) body["Value"] = *value;
    body["ClientTransactionID"] = clientTransactionId;
    body["ServerTransactionID"] = serverTransactionId;
    body["ErrorNumber"] = result.number;
    body["ErrorMessage"] = result.message;
    return {200, "application/json", jsonText(body), {}};
}

HttpResponse plainAnswer(int status, std::string text) {
    text += '\n';
    return {status, "text/plain; charset=utf-8", std::move(text), {}};
}

// The -1 keeps the text on one line, and false leaves non-ASCII characters unescaped.
std::string jsonText(const Json& json) { return json.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace alpaca
