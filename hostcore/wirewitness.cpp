/*
 * Passes port calls through to the wrapped port while keeping, for each verb, a record of its
 * latest exchange. A write after a finished line starts a new record and makes its verb current;
 * later reads add their bytes to that record until a CR closes the reply. stopProblem() then
 * judges a STOP by its record, not by a return value.
 */
#include "hostcore/wirewitness.h"

#include <cctype>
#include <utility>

WireWitness::WireWitness(std::unique_ptr<SerXInterface> port) : port_(std::move(port)) {}

std::string WireWitness::verbOf(const std::string& command) {
    std::size_t end = command.find_first_of(" \r");
    return command.substr(0, end);
}

// The pointer leads into the map: the next command with the same verb overwrites what it shows.
const WireWitness::Exchange* WireWitness::last(const std::string& verb) const {
    auto found = byVerb_.find(verb);
    return found == byVerb_.end() ? nullptr : &found->second;
}

int WireWitness::open(const char* portName, const unsigned long& baudRate, const Parity& parity, const char* settings) {
    return port_->open(portName, baudRate, parity, settings);
}

int WireWitness::close() { return port_->close(); }
int WireWitness::purge() { return port_->purge(); }
int WireWitness::flush() { return port_->flush(); }

int WireWitness::write(const void* buffer, const unsigned long& length, unsigned long& bytesWritten) {
    std::string bytes(static_cast<const char*>(buffer), buffer ? length : 0);
    if (lineClosed_) {
        // A new command line: the driver writes each one whole after the previous reply.
        const std::string verb = verbOf(bytes);
        // Checked only where a line begins, so a command partly written can finish. A command held
        // back leaves no record and takes no number, and lineClosed_ stays true for the next one.
        if (gate_ && gate_() && verb != "STOP" && verb != "MSTATE" && verb != "ANGLE") {
            bytesWritten = 0;
            return kHeldBack;
        }
        Exchange& exchange = byVerb_[verb];
        exchange = Exchange{++count_, {}, {}, false};
        current_ = verb;
        lineClosed_ = false;
    }
    Exchange& exchange = byVerb_[current_];
    for (char c : bytes)
        if (c != '\r') exchange.command += c;
    if (!bytes.empty() && bytes.back() == '\r') lineClosed_ = true;
    const int result = port_->write(buffer, length, bytesWritten);
    noteResult(result);
    return result;
}

void WireWitness::noteResult(int result) {
    // Looked up with find(), as a read before the first write has no record and [] would create
    // one.
    auto found = byVerb_.find(current_);
    if (result != 0 && found != byVerb_.end() && found->second.portError == 0) found->second.portError = result;
}

std::string WireWitness::errorText(int code) const {
    if (errorText_) return errorText_(code);
    return "serial port error " + std::to_string(code);
}

int WireWitness::read(void* buffer, const unsigned long& count, unsigned long& bytesRead,
                      const unsigned long& timeoutMs) {
    const int result = port_->read(buffer, count, bytesRead, timeoutMs);
    noteResult(result);
    auto found = byVerb_.find(current_);
    if (found == byVerb_.end() || found->second.answered) return result;
    const char* bytes = static_cast<const char*>(buffer);
    for (unsigned long i = 0; i < bytesRead; ++i) {
        if (bytes[i] == '\r') {
            found->second.answered = true;
            break;
        }
        found->second.reply += bytes[i];
    }
    return result;
}

std::string printable(const std::string& reply) {
    std::string text;
    for (char c : reply) text += (c >= 0x20 && c < 0x7f) ? c : '?';
    return text;
}

std::string WireWitness::stopProblem(std::size_t before) const {
    const Exchange* stop = last("STOP");
    // With `before` 7, only a STOP numbered 8 or higher counts; an older record says nothing about
    // this stop.
    if (stop == nullptr || stop->number <= before) return "STOP could not be sent";
    if (stop->portError != 0 && !stop->answered) return "STOP could not be sent (" + errorText(stop->portError) + ")";
    // A lone CR leaves the reply empty and counts as no answer; bytes without a closing CR count
    // as a broken one.
    if (!stop->answered || stop->reply.empty())
        return stop->reply.empty() ? "STOP got no answer" : "STOP got a broken answer";
    if (stop->reply[0] != 'A') return "the unit refused STOP (it answered \"" + printable(stop->reply) + "\")";
    return {};
}

bool replyHoldsNumber(const std::string& reply) {
    std::size_t i = 0;
    if (i < reply.size() && (reply[i] == '+' || reply[i] == '-')) ++i;
    // isdigit() must not be given a negative value, which a noise byte in a signed char would be.
    return i < reply.size() && std::isdigit(static_cast<unsigned char>(reply[i]));
}
