/*
 * Forwards serial calls to the wrapped port while recording what passes. A write that starts a new
 * command line opens an exchange under its first word, and later reads add to that exchange until
 * a CR closes the reply. Two checks can answer the driver without touching the port: the stop gate
 * in write() and the spent round in read(). Results from the port pass through unchanged.
 */
#include "hostcore/linewatch.h"

#include <utility>

#include "contract/serialcodes.h"
#include "hostcore/unitverbs.h"

LineWatch::LineWatch(std::unique_ptr<SerXInterface> port, Patience patience)
    : port(std::move(port)), patience(patience) {}

std::string LineWatch::verbOf(const std::string& command) {
    std::size_t end = command.find_first_of(" \r");
    return command.substr(0, end);
}

bool LineWatch::partOfTheStop(const std::string& verb) {
    return verb == UnitVerbs::Stop || verb == UnitVerbs::Motion || verb == UnitVerbs::Azimuth;
}

const LineWatch::Exchange* LineWatch::last(std::string_view verb) const {
    // The pointer leads into the map, so the next exchange with the same verb overwrites what it
    // shows.
    auto found = byVerb.find(verb);
    return found == byVerb.end() ? nullptr : &found->second;
}

int LineWatch::open(const char* portName, const unsigned long& baudRate, const Parity& parity, const char* settings) {
    // What the last link saw is no news for this one.
    deviceGone = false;
    const int result = port->open(portName, baudRate, parity, settings);
    // The reason is fetched right after the port's open, before another port operation can replace
    // it.
    openReason = result == 0 ? std::string() : lastErrorReason();
    return noteGone(result);
}

int LineWatch::close() { return noteGone(port->close()); }
int LineWatch::purge() { return noteGone(port->purge()); }
int LineWatch::flush() { return noteGone(port->flush()); }

int LineWatch::write(const void* buffer, const unsigned long& length, unsigned long& bytesWritten) {
    std::string bytes(static_cast<const char*>(buffer), buffer ? length : 0);
    // Only the first piece of a command line is gated and names the verb; later pieces, up to the
    // CR, join the same exchange.
    if (lineClosed) {
        // A new command line: the driver writes each one whole after the previous reply.
        const std::string verb = verbOf(bytes);
        // A held-back write is not numbered and leaves lineClosed true, so the next write is again
        // judged as a new line.
        if (holdingBack() && !partOfTheStop(verb)) {
            bytesWritten = 0;
            return heldBack;
        }
        // Replaces the verb's earlier record. With a mark of 3, the next exchange is number 4 and
        // so counts as later.
        byVerb[verb] = Exchange{++exchangeCount, {}, {}, false, 0};
        currentVerb = verb;
        lineClosed = false;
    }
    Exchange& exchange = byVerb[currentVerb];
    for (char c : bytes)
        if (c != '\r') exchange.command += c;
    if (!bytes.empty() && bytes.back() == '\r') lineClosed = true;
    return note(port->write(buffer, length, bytesWritten));
}

int LineWatch::read(void* buffer, const unsigned long& count, unsigned long& bytesRead,
                    const unsigned long& timeoutMs) {
    if (patience == Patience::OneTimeOutPerRound && roundTimedOut) {
        // The round has given up on the unit; it would wait a whole time-out per exchange left.
        bytesRead = 0;
        return 0;
    }
    const int result = note(port->read(buffer, count, bytesRead, timeoutMs));
    // A successful result with fewer bytes than asked for is taken as a time-out.
    if (result == 0 && bytesRead < count) roundTimedOut = true;
    noteReply(static_cast<const char*>(buffer), bytesRead);
    return result;
}

void LineWatch::noteReply(const char* bytes, unsigned long count) {
    auto found = byVerb.find(currentVerb);
    // Once a CR has closed the reply, further bytes are dropped, so late noise cannot alter a
    // whole answer.
    if (found == byVerb.end() || found->second.answered) return;
    for (unsigned long i = 0; i < count; ++i) {
        if (bytes[i] == '\r') {
            found->second.answered = true;
            return;
        }
        found->second.reply += bytes[i];
    }
}

int LineWatch::noteGone(int result) {
    if (result == SerialCodes::Disconnected) deviceGone = true;
    return result;
}

int LineWatch::note(int result) {
    noteGone(result);
    // Only a write or a read belongs to the exchange under way: a purge comes before its write.
    auto found = byVerb.find(currentVerb);
    // The first failure is kept, since later ones may only follow from it.
    if (result != 0 && found != byVerb.end() && found->second.portError == 0) found->second.portError = result;
    return result;
}
