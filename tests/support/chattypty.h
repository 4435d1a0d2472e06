#pragma once

// A pseudo-terminal whose device side talks on its own, whatever it is sent: a GPS receiver
// streaming its sentences, or a TCP-like device sending digits with no line ends. Stands where a
// user may point a host by mistake; the host must not take it for a drive unit.

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include "tests/hostkit/ptypair.h"

class ChattyPty {
public:
    explicit ChattyPty(std::string chatter) : chatter(std::move(chatter)) {
        // A full buffer that nobody reads must not hold the talking thread for ever.
        ::fcntl(pty.master(), F_SETFL, ::fcntl(pty.master(), F_GETFL) | O_NONBLOCK);
        talker = std::thread([this] {
            while (!stopping) {
                (void)!::write(pty.master(), this->chatter.data(), this->chatter.size());
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
    }
    ~ChattyPty() {
        stopping = true;
        talker.join();
    }
    ChattyPty(const ChattyPty&) = delete;
    ChattyPty& operator=(const ChattyPty&) = delete;

    const std::string& path() const { return pty.slavePath(); }

    static constexpr const char* gpsSentences =
        "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n"
        "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A\r\n";

private:
    PtyPair pty;
    std::string chatter;
    std::atomic<bool> stopping{false};
    std::thread talker;
};
