#pragma once

#include <chrono>
#include <cstddef>

namespace zorvisim {

// The timing of one full-duplex serial line: each byte takes its bit count at the baud rate
// in either direction, and the two directions do not wait for each other. A pseudo-terminal
// or a socket hands over a whole command at once; this says when its bytes would really
// have arrived and when each byte of the reply would really be through.
class WirePacer {
public:
    using Time = std::chrono::steady_clock::time_point;
    using Duration = std::chrono::steady_clock::duration;

    // 0 baud: no pacing, every byte is there the moment it is handed over.
    explicit WirePacer(long baudRate = 0, int byteBits = 10);

    bool paced() const { return baud > 0; }
    // The wire time of count bytes.
    Duration bytes(std::size_t count) const;
    // One incoming byte, handed over at `now`: when its last bit is in. A byte handed over
    // while the ones before it are still on the line queues behind them.
    Time arrive(Time now);
    // When byte `index` (from 0) of a reply that may start at `start` is through: the first
    // one byte-time after the start, each next one a byte-time later.
    Time due(Time start, std::size_t index) const { return start + bytes(index + 1); }
    // Forgets the incoming line's history, as for a new connection.
    void reset() { inCount = 0; }

private:
    long baud;
    int bitsPerByte;
    Time inStart{};           // when the present run of back-to-back incoming bytes began
    std::size_t inCount = 0;  // bytes in that run
};

// The unit's serial line: 115200 baud, 8 data bits, no parity, 1 stop bit, so 10 bits a byte.
constexpr long unitBaud = 115200;

}  // namespace zorvisim
