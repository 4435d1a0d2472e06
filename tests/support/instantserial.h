#pragma once

#include <functional>
#include <string>
#include <vector>

#include "host/serxinterface.h"

// A serial port that answers each command line through `respond` at once, for cases that hang on
// time: an empty answer is a silent unit, and the read that waits for it hands its whole time-out
// to `wait` instead of waiting. Counts the command lines it was sent.
class InstantSerial : public SerXInterface {
public:
    InstantSerial(std::function<std::string(const std::string& line)> respond, std::function<void(double)> wait)
        : respond(std::move(respond)), wait(std::move(wait)) {}
    std::vector<std::string> lines;

    int open(const char*, const unsigned long&, const Parity&, const char*) override { return 0; }
    int close() override { return 0; }
    int purge() override {
        pending.clear();
        return 0;
    }
    int flush() override { return 0; }
    int read(void* buffer, const unsigned long& count, unsigned long& bytesRead,
             const unsigned long& timeoutMs) override;
    int write(const void* buffer, const unsigned long& length, unsigned long& bytesWritten) override;

private:
    std::function<std::string(const std::string&)> respond;
    std::function<void(double)> wait;
    std::string partLine;
    std::string pending;
};
