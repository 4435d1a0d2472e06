/*
 * Gives each test a running server and a client for it. SetUp starts both with default limits; a
 * test that needs other limits calls start again, which first takes down the running pair. The
 * dome, the settings and the log lines stay across such a restart, while the port is picked anew.
 */
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "alpaca/alpacaserver.h"
#include "alpaca/serversettings.h"
#include "tests/alpaca/fakedome.h"
#include "tests/alpaca/httpclient.h"
#include "tests/alpaca/loopback.h"

// The whole server on a loopback port of its own, serving a FakeDome, with a client kept alive
// to it. Discovery is off unless a test turns it on.
class ServerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(start(), ""); }
    void TearDown() override { stop(); }

    std::string start(alpaca::HttpLimits limits = {}) {
        stop();
        alpaca::ServerOptions options = loopbackOptions();
        options.limits = limits;
        options.description.manufacturerVersion = "1.31";
        options.log = [this](const std::string& line) {
            std::lock_guard<std::mutex> lock(logMutex);
            logLines.push_back(line);
        };
        alpacaServer = std::make_unique<alpaca::AlpacaServer>(dome, settings, options);
        std::string reason = alpacaServer->start();
        // Made only after a successful start, when the picked port is known; after a failed one
        // the client stays null.
        if (reason.empty()) client = std::make_unique<HttpClient>(port());
        return reason;
    }

    void stop() {
        client.reset();
        alpacaServer.reset();
    }

    // Needs a server: not to be called after stop().
    std::uint16_t port() const { return alpacaServer->httpPort(); }
    alpaca::AlpacaServer& server() { return *alpacaServer; }

    std::vector<std::string> log() {
        std::lock_guard<std::mutex> lock(logMutex);
        return logLines;
    }

    FakeDome dome;
    alpaca::MemorySettings settings;
    std::unique_ptr<HttpClient> client;

private:
    // The log callback uses the two members below, which are destroyed before this one, so
    // TearDown has to end the server first.
    std::unique_ptr<alpaca::AlpacaServer> alpacaServer;
    std::mutex logMutex;
    std::vector<std::string> logLines;
};
