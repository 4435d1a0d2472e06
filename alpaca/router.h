#pragma once

#include <string>

#include "alpaca/answers.h"
#include "alpaca/domedevice.h"
#include "alpaca/httpmessage.h"

namespace alpaca {

class SetupPage;

// Who serves the dome, for the management API's description.
struct ServerDescription {
    std::string serverName = "ZorviDome Alpaca server";
    std::string manufacturer = "ZorviDome";
    std::string manufacturerVersion;
    std::string location;
};

// Every route of the server: the dome as Alpaca device 0, the management API and the setup page.
// It reads requests the HTTP library has already parsed and makes the whole answer, so it can be
// called from any thread, and the same rules hold whichever transport brought the request.
class Router {
public:
    Router(DomeDevice& dome, ServerDescription about, std::string id);
    ~Router();
    Router(const Router&) = delete;
    Router& operator=(const Router&) = delete;

    HttpResponse handle(const HttpRequest& request);

private:
    HttpResponse deviceMember(const HttpRequest& request, std::string_view member);
    HttpResponse management(const HttpRequest& request, std::string_view rest);
    HttpResponse setup(const HttpRequest& request);

    DomeDevice& device;
    ServerDescription description;
    std::string uniqueId;
    ServerTransactions transactions;
    std::unique_ptr<SetupPage> setupPage;
};

}  // namespace alpaca
