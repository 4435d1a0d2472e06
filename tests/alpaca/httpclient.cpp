/*
 * Runs each HTTP request as one blocking libcurl transfer on a handle that lives as long as the
 * client. The short methods pick the HTTP method and a form's content type, and send does the
 * work: it resets the handle, sets its options anew, and lets two callbacks gather body and
 * headers into a local Reply. Because the handle stays, its connection can serve the next request.
 * A failed transfer returns early, with status 0 and libcurl's text in the failure.
 */
#include "tests/alpaca/httpclient.h"

#include <algorithm>
#include <cctype>

#include <curl/curl.h>

namespace {

// libcurl calls this for each piece of the body, so pieces are appended; returning anything but
// the full byte count would abort the transfer.
size_t collectBody(char* data, size_t size, size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

// Gets one line per call. Lines without a colon, such as the status line and the closing blank
// one, are skipped; "Retry-After: 1\r\n" is stored as "retry-after" with "1", and a repeated name
// keeps its last value.
size_t collectHeader(char* data, size_t size, size_t count, void* out) {
    std::string line(data, size * count);
    const auto colon = line.find(':');
    if (colon != std::string::npos) {
        std::string name = line.substr(0, colon);
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        std::string value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(' '));
        while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) value.pop_back();
        (*static_cast<std::map<std::string, std::string>*>(out))[name] = value;
    }
    return size * count;
}

}  // namespace

HttpClient::HttpClient(std::uint16_t port, std::string host)
    : handle(curl_easy_init()), baseUrl("http://" + host + ":" + std::to_string(port)) {}

HttpClient::~HttpClient() { curl_easy_cleanup(static_cast<CURL*>(handle)); }

HttpClient::Reply HttpClient::get(const std::string& pathAndQuery) { return send("GET", pathAndQuery, ""); }

HttpClient::Reply HttpClient::put(const std::string& path, const std::string& form) {
    return send("PUT", path, form, {"Content-Type: application/x-www-form-urlencoded"});
}

HttpClient::Reply HttpClient::post(const std::string& path, const std::string& form) {
    return send("POST", path, form, {"Content-Type: application/x-www-form-urlencoded"});
}

HttpClient::Reply HttpClient::send(const std::string& method, const std::string& pathAndQuery, const std::string& body,
                                   const std::vector<std::string>& headerLines) {
    CURL* curl = static_cast<CURL*>(handle);
    // The old options point into a Reply and strings that are gone. Resetting drops them but keeps
    // live connections.
    curl_easy_reset(curl);
    Reply reply;
    const std::string url = baseUrl + pathAndQuery;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 10000L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collectBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, collectHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &reply.headers);
    // With HEAD as a mere custom method libcurl would wait for a body that never comes.
    if (method == "HEAD") {
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    } else if (method != "GET" || !body.empty()) {
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
    }
    if (!body.empty() || method == "PUT" || method == "POST") {
        // libcurl does not copy these bytes, so body must live until the transfer ends; an empty
        // PUT still announces a length of 0.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    }
    curl_slist* headers = nullptr;
    for (const std::string& line : headerLines) headers = curl_slist_append(headers, line.c_str());
    // No "Expect: 100-continue" round: a real client's small form goes out at once.
    headers = curl_slist_append(headers, "Expect:");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);

    const CURLcode code = curl_easy_perform(curl);
    curl_slist_free_all(headers);
    if (code != CURLE_OK) {
        reply.failure = curl_easy_strerror(code);
        return reply;
    }
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
    // Counts this transfer's new connections: 0 when the kept one was reused.
    long connects = 0;
    curl_easy_getinfo(curl, CURLINFO_NUM_CONNECTS, &connects);
    opened += connects;
    if (const auto found = reply.headers.find("content-type"); found != reply.headers.end())
        reply.contentType = found->second;
    return reply;
}
