#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "sim/domemodel.h"
#include "sim/endpoint.h"
#include "sim/linesplitter.h"
#include "sim/wakesignal.h"
#include "sim/wireclock.h"
#include "sim/wirepacer.h"

namespace zorvisim {

struct LinkOptions {
    // Bytes take their wire time at 115200 baud, 10 bits a byte (start, 8 data, stop), in
    // both directions: a command is taken when its last byte would have arrived and each
    // reply byte leaves a byte-time after the one before.
    bool paceBaud = false;
    // Called on the serving thread after each command line with the bytes sent back.
    std::function<void(const std::string& command, const std::string& replyBytes)> onExchange;
    // Time and waiting for the serving loop; nullptr: the steady clock. Must outlive the server.
    WireClock* clock = nullptr;
};

// Serves a DomeModel through an Endpoint on a thread of its own. Like the unit, it takes one
// command at a time: the next is taken once the reply to the one before is through.
class LinkServer {
public:
    LinkServer(DomeModel& dome, std::unique_ptr<Endpoint> transport, LinkOptions linkOptions);
    virtual ~LinkServer();
    LinkServer(const LinkServer&) = delete;
    LinkServer& operator=(const LinkServer&) = delete;

    // Opens the endpoint and starts serving. On success address names what a driver opens;
    // on failure error says why and nothing runs.
    bool start(std::string& address, std::string& error);
    // Stops serving at once (also in the middle of a late or paced reply) and closes the
    // endpoint. Safe to call more than once.
    void stop();
    bool running() const { return thread.joinable(); }
    // Drops the driver's connection as a network failure would; it can connect again.
    void dropConnection();

private:
    struct Command {
        std::string line;
        WirePacer::Time ready;
    };
    struct Outgoing {
        bool active = false;
        std::string command;
        std::string bytes;
        std::size_t sent = 0;
        WirePacer::Time start;
        WirePacer::Time lastProgress;
    };

    void serve();
    void takeCommand(WirePacer::Time now);
    void writeDue(WirePacer::Time now);
    void readLink(WirePacer::Time now);
    void finishReply();
    void forgetConnection();
    void hangUp(WirePacer::Time now);
    WirePacer::Time nextDeadline() const;

    DomeModel& model;
    std::unique_ptr<Endpoint> endpoint;
    LinkOptions options;
    SteadyWireClock steadyClock;
    WireClock& clock;
    WakeSignal wake;
    std::atomic<bool> stopping{false};
    std::atomic<bool> dropRequested{false};
    std::thread thread;

    // The serving thread's own.
    WirePacer pacer;
    LineSplitter splitter;
    std::deque<Command> commands;
    Outgoing out;
    bool writeBlocked = false;
    WirePacer::Time lineFreeAt{};  // when the last byte of the reply before is through
    WirePacer::Time quietUntil{};  // a link that hung up but stays is not read before this
};

}  // namespace zorvisim
