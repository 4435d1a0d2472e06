#pragma once

// A serial port that hands every byte to another one and lets a test act at two moments of each
// exchange: just before a command line goes out, and just after the reply to it has ended. A
// test puts a fault into the unit at the exchange it means (the device vanishing at the second
// motion query, line noise from the reply after a goto's) without wrapping the host's calls. It
// may also answer a command in the unit's place, which then never hears it.

#include <algorithm>
#include <functional>
#include <memory>
#include <string>

#include "host/serxinterface.h"

class HookedPort : public SerXInterface {
public:
    explicit HookedPort(std::unique_ptr<SerXInterface> port) : port(std::move(port)) {}

    // The command line about to be written, its CR removed.
    std::function<void(const std::string& command)> beforeCommand;
    // The command line whose reply has just been read to its CR.
    std::function<void(const std::string& command)> afterReply;
    // The bytes to answer `command` with in the unit's place; empty: the unit hears it.
    std::function<std::string(const std::string& command)> answerInstead;

    int open(const char* name, const unsigned long& baud, const Parity& parity, const char* settings) override {
        return port->open(name, baud, parity, settings);
    }
    int close() override { return port->close(); }
    int purge() override { return port->purge(); }
    int flush() override { return port->flush(); }
    int write(const void* buffer, const unsigned long& length, unsigned long& bytesWritten) override {
        const std::string bytes(static_cast<const char*>(buffer), length);
        const bool lineEnds = !bytes.empty() && bytes.back() == '\r';
        line += bytes;
        if (lineEnds) {
            line.pop_back();
            command = line;
            line.clear();
            if (beforeCommand) beforeCommand(command);
            answer = answerInstead ? answerInstead(command) : std::string();
        }
        if (!answer.empty()) {
            bytesWritten = length;
            return 0;
        }
        return port->write(buffer, length, bytesWritten);
    }
    int read(void* buffer, const unsigned long& count, unsigned long& bytesRead,
             const unsigned long& timeoutMs) override {
        if (!answer.empty()) {
            bytesRead = std::min<unsigned long>(count, answer.size());
            answer.copy(static_cast<char*>(buffer), bytesRead);
            answer.erase(0, bytesRead);
            return 0;
        }
        const int result = port->read(buffer, count, bytesRead, timeoutMs);
        const std::string bytes(static_cast<const char*>(buffer), bytesRead);
        if (bytes.find('\r') != std::string::npos && afterReply) afterReply(command);
        return result;
    }

private:
    std::unique_ptr<SerXInterface> port;
    std::string line;
    std::string command;
    std::string answer;  // what is left to read of an answer given in the unit's place
};
