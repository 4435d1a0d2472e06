#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "contract/wirecheckcodes.h"
#include "host/serxinterface.h"

// The serial service as the host hands it to the driver, with the host watching what passes.
// The driver answers by its own conventions (a stop answers 0 whenever linked, line noise reads
// as the number 0), so where the truth matters to the user, the host looks at the line itself:
// whether STOP was answered "A", whether a reply held a number at all.
//
// During a motion it also keeps a user's stop from turning into more waiting: once the stop is
// asked for, only the commands of the orderly stop go out (STOP, and the motion and azimuth
// queries that confirm it); every other command fails at once with kHeldBack, so an operation
// the driver is in the middle of ends after the exchange in progress instead of after several.
class WireWitness : public SerXInterface {
public:
    // What the driver writes while the stop gate holds it back.
    static constexpr int kHeldBack = WireCheckCodes::HeldBack;

    struct Exchange {
        std::size_t number = 0;  // 1 for the first exchange of this witness's life
        std::string command;     // the line as written, CR removed
        std::string reply;       // the bytes read after it, CR removed
        bool answered = false;   // a CR closed the reply
        int portError = 0;       // the port's first failing result in this exchange, 0 if none
    };

    explicit WireWitness(std::unique_ptr<SerXInterface> port);

    // The latest exchange whose command's first word is `verb` ("STOP", "MSTATE"); null if none.
    const Exchange* last(const std::string& verb) const;
    // The exchange written last, whatever its verb; null before the first.
    const Exchange* latest() const { return last(current_); }
    std::size_t exchanges() const { return count_; }

    // Arms the gate: once `stopAsked` says true, only the orderly stop goes out. An empty
    // function disarms it.
    void holdBackOnStop(std::function<bool()> stopAsked) { gate_ = std::move(stopAsked); }

    SerXInterface& port() { return *port_; }

    // Words for the port's own result codes ("the device went away"), for the messages.
    void setErrorText(std::function<std::string(int code)> text) { errorText_ = std::move(text); }
    // `code` in words, or "serial port error N" without a describer.
    std::string errorText(int code) const;
    // Why the STOP written after exchange number `before` does not count as taken ("STOP got no
    // answer", "the unit refused STOP (it answered "E")", ...); empty when the unit answered "A".
    // The driver answers a stop with 0 whatever became of it, so only the line can tell.
    std::string stopProblem(std::size_t before) const;

    int open(const char* portName, const unsigned long& baudRate, const Parity& parity, const char* settings) override;
    int close() override;
    int purge() override;
    int flush() override;
    int read(void* buffer, const unsigned long& count, unsigned long& bytesRead,
             const unsigned long& timeoutMs) override;
    int write(const void* buffer, const unsigned long& length, unsigned long& bytesWritten) override;

private:
    static std::string verbOf(const std::string& command);

    void noteResult(int result);

    std::unique_ptr<SerXInterface> port_;
    std::function<std::string(int)> errorText_;
    std::function<bool()> gate_;
    std::map<std::string, Exchange> byVerb_;
    std::string current_;  // the verb of the exchange under way
    bool lineClosed_ = true;
    std::size_t count_ = 0;
};

// True when a reply begins with a number (an optional sign, then a digit), which is all the
// driver reads from it: anything else reads as 0 there.
bool replyHoldsNumber(const std::string& reply);

// The unit's reply as a user can read it in a message: control bytes and noise shown as "?".
std::string printable(const std::string& reply);
