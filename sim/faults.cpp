/*
 * Spends the countdowns held in a Faults and turns a reply text into a Reply: noise first, then
 * padding, then the cut or the CR, so knobs that are on together add up.
 */
#include "sim/faults.h"

namespace zorvisim {

const char* const garbageText = "#~?\xfe%*\x7f";

namespace {

bool take(int& count) {
    if (count == 0) {
        return false;
    }
    // A negative count such as untilCleared is left as it is and never runs out.
    if (count > 0) {
        --count;
    }
    return true;
}

}  // namespace

bool takeSilence(Faults& faults) { return take(faults.silent); }

bool takeRefusedStop(Faults& faults) { return take(faults.refuseStop); }

Reply shapeReply(std::string text, Faults& faults) {
    if (take(faults.garbage)) {
        text = garbageText;
    }
    if (take(faults.longReplies)) {
        // The blank keeps a number at the front readable: only the length is wrong.
        const std::size_t longLength = 25;
        text += ' ';
        if (text.size() < longLength) {
            text.append(longLength - text.size(), 'X');
        }
    }
    Reply reply;
    if (take(faults.partial)) {
        // Half is rounded up: "85 12600" sends 4 of its 8 characters, "180" sends 2 of 3.
        reply.bytes = text.substr(0, (text.size() + 1) / 2);
    } else {
        reply.bytes = text + '\r';
    }
    reply.delaySeconds = faults.lateSeconds > 0.0 ? faults.lateSeconds : 0.0;
    return reply;
}

}  // namespace zorvisim
