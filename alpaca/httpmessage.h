#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace alpaca {

// One name=value pair of a query string or a form body, already decoded by the HTTP library.
struct Parameter {
    std::string name;
    std::string value;
};

// A request as the routes see it: what the HTTP library read, nothing of the connection.
struct HttpRequest {
    std::string method;            // "GET", "PUT", ...
    std::string path;              // "/api/v1/dome/0/azimuth", decoded, without the query
    std::vector<Parameter> query;  // the query string's pairs, in order
    std::vector<Parameter> form;   // an application/x-www-form-urlencoded body's pairs, in order
};

// An answer: a status, its body and the few headers the routes set.
struct HttpResponse {
    int status = 200;
    std::string contentType;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;  // beside Content-Type
};

// The names of a request's parameters, matched the way the standard asks: case-insensitive in a
// GET's query string, exactly as spelled in a PUT's form body. The first of several with one
// name counts.
class Parameters {
public:
    enum class Match {
        IgnoringCase,
        Exactly,
    };
    Parameters(const std::vector<Parameter>& given, Match how) : pairs(given), match(how) {}

    // The value named `name`; null when there is none.
    const std::string* find(std::string_view name) const;

private:
    const std::vector<Parameter>& pairs;
    Match match;
};

}  // namespace alpaca
