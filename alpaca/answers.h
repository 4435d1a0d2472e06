#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "alpaca/alpacaerrors.h"
#include "alpaca/httpmessage.h"

namespace alpaca {

// Answers keep the standard's field order, which is also the order a person reads them in.
using Json = nlohmann::ordered_json;

// The numbers a client sends with a request; a missing one is 0.
struct ClientNumbers {
    std::uint32_t clientId = 0;
    std::uint32_t clientTransactionId = 0;
};

// The client's numbers read from a request's parameters (a GET's query, a PUT's form: `match`
// says how names compare), or the reason for an HTTP 400 when one is there but not a number.
std::variant<ClientNumbers, std::string> readClientNumbers(const Parameters& parameters);

// The server's transaction numbers: 1 for the first answer, one more for each answer after it,
// from however many threads.
class ServerTransactions {
public:
    std::uint32_t next() { return nextNumber.fetch_add(1, std::memory_order_relaxed); }

private:
    std::atomic<std::uint32_t> nextNumber{1};
};

// HTTP 200 with the standard's JSON object. `value` goes out only when `result` is a success.
HttpResponse jsonAnswer(const AlpacaResult& result, const std::optional<Json>& value, std::uint32_t clientTransactionId,
                        std::uint32_t serverTransactionId);

// A plain-text answer for a request the server cannot read or serve (400, 404, 405, 413, 503).
HttpResponse plainAnswer(int status, std::string text);

// The body of an answer as JSON text: UTF-8 that does not decode becomes U+FFFD rather than an
// exception, since a device's words may carry whatever its unit sent.
std::string jsonText(const Json& json);

}  // namespace alpaca
