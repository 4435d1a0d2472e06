#pragma once

// Host-side core: the watched serial service every front end hands the driver (through
// HostedDome), which the truth rules, the stop, the reads and the supervisor read.

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "contract/wirecheckcodes.h"
#include "host/serxinterface.h"

// The serial service as every front end of ours hands it to the driver, with the host watching
// what passes. The driver answers by its own conventions (a stop answers 0 whenever linked, line
// noise reads as the number 0, a silent unit leaves the last known azimuth in place), so where the
// truth matters to the user the core looks at the line itself: whether STOP was answered "A",
// whether a reply held a number at all, whether the unit answered or the device went away. The
// truth rules (linefinding.h), the stop, the reads and the motion supervisor all read it here.
//
// It also keeps a user's stop from turning into more waiting: once the stop gate is armed and
// the stop asked for, only the commands of the orderly stop go out (STOP, and the motion and
// azimuth queries that confirm it); every other command fails at once with heldBack.
//
// A front end on an event loop (the INDI driver, the Alpaca server) works in rounds, one a poll
// or a client request: with Patience::OneTimeOutPerRound, once a reply has timed out in a round,
// the rest of that round's reads time out at once, so a silent unit costs one reply time-out per
// round rather than one per exchange. A command-line host waits for every reply.
class LineWatch : public SerXInterface {
public:
    // What the driver is answered in place of a write the stop gate holds back.
    static constexpr int heldBack = WireCheckCodes::HeldBack;

    enum class Patience {
        EveryRead,           // every read waits its whole time-out
        OneTimeOutPerRound,  // after one timed-out read, the round's other reads give up at once
    };

    // One command line and what came back for it.
    struct Exchange {
        std::size_t number = 0;  // 1 for the first exchange of this watch's life
        std::string command;     // the line as written, CR removed
        std::string reply;       // the bytes read after it, CR removed
        bool answered = false;   // a CR closed the reply
        int portError = 0;       // the port's first failing result in this exchange, 0 if none
    };

    explicit LineWatch(std::unique_ptr<SerXInterface> port, Patience patience = Patience::EveryRead);

    // The port's own words for why its last operation failed ("Permission denied", "port busy:
    // in use by another program"); without a source the watch has none to give.
    void setReasonSource(std::function<std::string()> reason) { reasonSource = std::move(reason); }
    std::string lastErrorReason() const { return reasonSource ? reasonSource() : std::string(); }

    // The latest exchange whose command's first word is `verb` ("STOP", "MSTATE"); null if none.
    const Exchange* last(std::string_view verb) const;
    // The exchange written last, whatever its verb; null before the first.
    const Exchange* latest() const { return last(currentVerb); }
    // How many exchanges have begun: a mark to look for later ones from.
    std::size_t exchanges() const { return exchangeCount; }

    // Rounds.
    void beginRound() { roundTimedOut = false; }
    // A reply has timed out in this round (for EveryRead: since the last beginRound).
    bool unitSilent() const { return roundTimedOut; }
    // The device went away (unplugged, pseudo-terminal closed, connection dropped) since the
    // last open.
    bool wentAway() const { return deviceGone; }
    // Why the last open failed, in the port's words; empty after one that worked.
    const std::string& openFailureReason() const { return openReason; }

    // Arms the gate: once `stopAsked` says true, only the orderly stop goes out. An empty
    // function disarms it.
    void holdBackOnStop(std::function<bool()> stopAsked) { stopGate = std::move(stopAsked); }
    // The gate is armed and the stop asked for: nothing but the stop is to be asked of the unit.
    bool holdingBack() const { return stopGate && stopGate(); }

    int open(const char* portName, const unsigned long& baudRate, const Parity& parity, const char* settings) override;
    int close() override;
    int purge() override;
    int flush() override;
    int read(void* buffer, const unsigned long& count, unsigned long& bytesRead,
             const unsigned long& timeoutMs) override;
    int write(const void* buffer, const unsigned long& length, unsigned long& bytesWritten) override;

private:
    static std::string verbOf(const std::string& command);
    static bool partOfTheStop(const std::string& verb);

    int noteGone(int result);
    int note(int result);
    void noteReply(const char* bytes, unsigned long count);

    std::unique_ptr<SerXInterface> port;
    Patience patience;
    std::function<std::string()> reasonSource;
    std::function<bool()> stopGate;
    std::map<std::string, Exchange, std::less<>> byVerb;
    std::string currentVerb;  // the verb of the exchange under way
    bool lineClosed = true;
    std::size_t exchangeCount = 0;
    bool roundTimedOut = false;
    bool deviceGone = false;
    std::string openReason;
};
