#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <thread>

// Bytes pass untouched both ways on the terminal `fd`, and a read waits for the first byte however
// long it takes: what the responder and the benchmark's raw client both need of their ends.
void makeRaw(int fd);

// The far end of a pseudo-terminal playing a drive unit at its cheapest: a blocking read of a
// command up to its CR, a table look-up, one write of the fixed reply. Every variant of the
// serial benchmark talks to it, so the responder's own cost is the same in every figure.
//
// Paced, it holds each byte for its wire time at 115200 baud 8N1 in both directions: the reply
// starts only when the command could have finished arriving on a real line, and each reply byte
// leaves one byte time after the one before.
class PtyResponder {
public:
    // 10 bits a byte (start, 8 data, stop) at 115200 baud.
    static constexpr double byteWireSeconds = 10.0 / 115200.0;

    struct Options {
        bool paced = false;
        // "ANGLE\r" answered with 40 characters before the CR, more than a reply may hold, so
        // the reader leaves a tail behind for the next purge.
        bool overlongAngle = false;
    };

    explicit PtyResponder(Options setup);
    ~PtyResponder();
    PtyResponder(const PtyResponder&) = delete;
    PtyResponder& operator=(const PtyResponder&) = delete;

    // The device path a client opens.
    const std::string& path() const { return devicePath; }
    // Commands answered so far.
    std::size_t answered() const { return commandsAnswered.load(std::memory_order_relaxed); }

    // The reply the unit gives to `command` (with its CR), never null.
    static const char* replyTo(const char* command, std::size_t length, bool overlongAngle);

private:
    void serve();
    void answer(const char* reply, std::size_t commandLength);

    Options options;
    int master = -1;
    // Held open by us so the master never sees the line hang up between clients, and the
    // one way to tell the serving thread to end.
    int control = -1;
    std::string devicePath;
    std::atomic<std::size_t> commandsAnswered{0};
    std::thread thread;
};
