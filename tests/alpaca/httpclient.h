#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

// An HTTP/1.1 client on libcurl for the tests: one connection kept alive from request to request,
// as an Alpaca client keeps it.
class HttpClient {
public:
    struct Reply {
        long status = 0;  // 0: no answer (the message says why)
        std::string contentType;
        std::string body;
        std::map<std::string, std::string> headers;  // names in lower case
        std::string failure;                         // libcurl's words when there was no answer

        nlohmann::json json() const { return nlohmann::json::parse(body, nullptr, false); }
    };

    explicit HttpClient(std::uint16_t port, std::string host = "127.0.0.1");
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    Reply get(const std::string& pathAndQuery);
    // A form body as written, "Azimuth=12.5&ClientTransactionID=3".
    Reply put(const std::string& path, const std::string& form);
    Reply post(const std::string& path, const std::string& form);
    // Any method, any body, any extra header lines ("Content-Type: text/plain").
    Reply send(const std::string& method, const std::string& pathAndQuery, const std::string& body,
               const std::vector<std::string>& headerLines = {});

    // How many connections libcurl has opened so far.
    long connectionsOpened() const { return opened; }

private:
    void* handle;
    std::string baseUrl;
    long opened = 0;
};
