#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "domemodel.h"

namespace zorvisim {

struct PtyOptions {
    // Send replies no faster than 115200 baud allows, 10 bits a byte (start, 8 data, stop),
    // to show real wire time.
    bool paceBaud = false;
    // Called on the serving thread after each command line with the bytes sent back.
    std::function<void(const std::string& command, const std::string& replyBytes)> onExchange;
};

// Serves a DomeModel on a pseudo-terminal: a driver opens the slave path as if it were the
// unit's serial port. The terminal is raw, so a CR reaches either side as a CR.
class PtyServer {
public:
    explicit PtyServer(DomeModel& model, PtyOptions options = {});
    ~PtyServer();
    PtyServer(const PtyServer&) = delete;
    PtyServer& operator=(const PtyServer&) = delete;

    // Opens the pseudo-terminal and starts serving on a thread of its own. On success
    // slavePath names the device to open; on failure error says why and nothing runs.
    bool start(std::string& slavePath, std::string& error);
    // Stops serving (within a poll interval, also in the middle of a late reply) and closes
    // the pseudo-terminal. Safe to call more than once.
    void stop();
    // The device goes away as when its USB adapter is pulled: the master side is closed, so
    // the driver's next read or write on the slave fails.
    void vanish() { stop(); }
    bool running() const { return thread_.joinable(); }

private:
    void serve();
    void answer(const std::string& line);
    bool waitFor(double seconds);
    void send(const std::string& bytes);
    void closeDescriptors();

    DomeModel& model_;
    PtyOptions options_;
    int master_ = -1;
    // Our own descriptor on the slave: without one, the master sees a hang-up whenever the
    // driver closes the port and poll() would spin until it opens it again.
    int slaveHold_ = -1;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace zorvisim
