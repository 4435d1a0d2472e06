#pragma once

// What the fuzz targets share: a serial port fed by the fuzz input, a clock that stands still,
// a logger that checks each line's shape, and a connected controller built on them.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fuzz/fuzzcheck.h"
#include "host/loggerinterface.h"
#include "host/serxinterface.h"
#include "src/wallclock.h"
#include "src/zorvidome.h"
#include "tests/src/controller/zorvidomeprobe.h"

namespace fuzz {

// The unit's side of the line is the fuzz input: every byte the controller asks for is the
// next byte of the input, and once the input is used up the unit falls silent. A purge
// discards nothing, because each byte stands for one that arrives after the command went out.
class InputPort : public SerXInterface {
public:
    InputPort(const std::uint8_t* data, std::size_t size) : input(data), inputSize(size) {}

    // Service errors to play: the first write fails with `writeError`, the nth read (1-based)
    // fails with `readError`; 0 turns either off.
    int writeError = 0;
    int failingRead = 0;
    int readError = 7;

    std::size_t consumed() const { return position; }
    int reads() const { return readCalls; }

    int open(const char*, const unsigned long&, const Parity&, const char*) override { return 0; }
    int close() override { return 0; }
    int purge() override { return 0; }
    int flush() override { return 0; }
    int read(void* buffer, const unsigned long& count, unsigned long& bytesRead, const unsigned long&) override {
        bytesRead = 0;
        if (++readCalls == failingRead) return readError;
        unsigned char* out = static_cast<unsigned char*>(buffer);
        while (bytesRead < count && position < inputSize) out[bytesRead++] = input[position++];
        return 0;
    }
    int write(const void*, const unsigned long& length, unsigned long& bytesWritten) override {
        bytesWritten = 0;
        if (writeError != 0) {
            const int code = writeError;
            writeError = 0;
            return code;
        }
        bytesWritten = length;
        return 0;
    }

private:
    const std::uint8_t* input;
    std::size_t inputSize;
    std::size_t position = 0;
    int readCalls = 0;
};

class StillClock : public WallClock {
public:
    TimeOfDay now() const override { return {1767225600, 0}; }
};

// Every line the controller forms fits the event log's buffer, terminator and all.
class CheckingLogger : public LoggerInterface {
public:
    int writeLine(const char* text) override {
        FUZZ_CHECK(text != nullptr);
        FUZZ_CHECK(std::strlen(text) < static_cast<std::size_t>(CZorviDome::logLineSize));
        return 0;
    }
};

// A controller that talks to `port` as if Connect had passed.
struct ConnectedDome {
    StillClock clock;
    CheckingLogger logger;
    CZorviDome dome{clock};
    CZorviDomeProbe probe{dome};

    explicit ConnectedDome(SerXInterface& port) {
        dome.setSerial(&port);
        dome.setLogger(&logger);
        probe.connected() = true;
    }
};

}  // namespace fuzz
