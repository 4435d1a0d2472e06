// zorvi-sim: the simulated drive unit on a pseudo-terminal or a TCP port, for trying a driver
// without the unit.

#include <poll.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "sim/controlconsole.h"
#include "sim/domemodel.h"
#include "sim/ptyserver.h"
#include "sim/simarguments.h"
#include "sim/tcpserver.h"

namespace {

volatile std::sig_atomic_t stopSignal = 0;

void onStopSignal(int) { stopSignal = 1; }

void installSignalHandlers() {
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // A reader of our standard output that goes away must not take the simulator with it.
    std::signal(SIGPIPE, SIG_IGN);
}

// Wire bytes as a person can read them: CR as \r, TAB as \t, the rest of the unprintable as \xHH.
std::string escaped(const std::string& bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c >= 0x7f || c == '\\') {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Reads standard input without blocking the loop that watches for signals.
class ControlInput {
public:
    // Waits up to timeoutMs; returns the complete lines that arrived.
    std::vector<std::string> poll(int timeoutMs) {
        std::vector<std::string> lines;
        pollfd fd{STDIN_FILENO, POLLIN, 0};
        if (closed) {
            ::poll(nullptr, 0, timeoutMs);
            return lines;
        }
        if (::poll(&fd, 1, timeoutMs) <= 0) {
            return lines;
        }
        char buffer[512];
        ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            // Without a console the simulator goes on serving until it is signalled.
            closed = true;
            return lines;
        }
        for (ssize_t i = 0; i < n; ++i) {
            if (buffer[i] == '\n') {
                lines.push_back(pending);
                pending.clear();
            } else if (buffer[i] != '\r' && pending.size() < 1024) {
                pending += buffer[i];
            }
        }
        return lines;
    }

private:
    std::string pending;
    bool closed = false;
};

// The control lines about the link itself; the rest go to the unit's console.
class LinkControl {
public:
    LinkControl(zorvisim::LinkServer& served, bool tcp) : server(served), overTcp(tcp) {}

    // False when the line is not about the link.
    bool execute(const std::string& line, std::string& message) {
        if (line == "vanish") {
            server.stop();
            message = overTcp ? "the TCP port is closed" : "the pseudo-terminal is closed";
        } else if (line == "reappear") {
            reappear(message);
        } else if (line == "drop") {
            if (overTcp) {
                server.dropConnection();
                message = "the TCP connection is dropped";
            } else {
                message = "error: drop needs --listen; vanish closes the pseudo-terminal";
            }
        } else {
            return false;
        }
        return true;
    }

    // Prints where a driver finds the unit, as the first line does.
    static void announce(const std::string& address) {
        std::printf("%s\n", address.c_str());
        std::fflush(stdout);
    }

private:
    void reappear(std::string& message) {
        if (server.running()) {
            message = "error: the unit is being served already";
            return;
        }
        std::string address;
        std::string error;
        if (!server.start(address, error)) {
            message = "error: cannot serve again: " + error;
            return;
        }
        announce(address);
        message = "serving again on " + address;
    }

    zorvisim::LinkServer& server;
    bool overTcp;
};

}  // namespace

int main(int argc, char** argv) {
    zorvisim::SimOptions options;
    std::string error;
    if (!zorvisim::parseSimArguments(std::vector<std::string>(argv + 1, argv + argc), options, error)) {
        std::fprintf(stderr, "zorvi-sim: %s\n", error.c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(zorvisim::simUsage().c_str(), stdout);
        return 0;
    }

    zorvisim::ScaledClock clock(options.timeScale);
    zorvisim::DomeModel model(options.config, clock);
    zorvisim::LinkOptions linkOptions;
    linkOptions.paceBaud = options.pace;
    if (options.verbose) {
        linkOptions.onExchange = [](const std::string& command, const std::string& reply) {
            std::fprintf(stderr, "<- %s\\r  -> %s\n", escaped(command).c_str(), escaped(reply).c_str());
        };
    }
    std::unique_ptr<zorvisim::LinkServer> server;
    if (options.listen) {
        server = std::make_unique<zorvisim::TcpServer>(model, *options.listen, linkOptions);
    } else {
        server = std::make_unique<zorvisim::PtyServer>(model, linkOptions);
    }
    installSignalHandlers();
    std::string address;
    if (!server->start(address, error)) {
        std::fprintf(stderr, "zorvi-sim: %s: %s\n", options.listen ? "cannot listen" : "cannot open a pseudo-terminal",
                     error.c_str());
        return 1;
    }
    LinkControl::announce(address);

    zorvisim::ControlConsole console(model);
    LinkControl link(*server, options.listen.has_value());
    ControlInput input;
    bool quit = false;
    while (!quit && !stopSignal) {
        for (const std::string& line : input.poll(100)) {
            std::string message;
            if (line == "quit") {
                quit = true;
                break;
            }
            if (!link.execute(line, message) && !console.execute(line, message)) {
                message = "error: " + message;
            }
            if (!message.empty()) {
                std::fprintf(stderr, "%s\n", message.c_str());
            }
        }
    }
    server->stop();
    return 0;
}
