// Reply bytes through the command exchange. The first input byte chooses service errors to play
// (bit 0: the write fails; bits 1-7: the number of the read that fails, 0 for none); the rest is
// what the unit sends. Each exchange is checked against a model of the byte-by-byte read.

#include <cstdint>
#include <cstring>

#include "fuzz/fuzzsupport.h"

namespace {

constexpr int writeErrorCode = 5;
constexpr int readErrorCode = 7;

// What one exchange must give for the bytes `s`: the result, the 20 bytes handed to the caller,
// and how many bytes it takes from the line.
int model(const std::uint8_t* s, std::size_t n, bool writeFails, int failingRead, char (&out)[20], std::size_t& used) {
    used = 0;
    std::memset(out, 0, sizeof out);
    if (writeFails) return writeErrorCode;
    for (std::size_t i = 0; i < 20; ++i) {
        if (static_cast<int>(i) + 1 == failingRead) return readErrorCode;
        if (i >= n) return 3;
        used = i + 1;
        if (s[i] == '\r' || i == 19) break;
        out[i] = static_cast<char>(s[i]);
    }
    // The caller gets the reply as a text: what follows an embedded NUL is not part of it.
    const std::size_t len = strnlen(out, sizeof out);
    std::memset(out + len, 0, sizeof out - len);
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const bool writeFails = data[0] & 1;
    const int failingRead = data[0] >> 1;
    const std::uint8_t* line = data + 1;
    const std::size_t lineSize = size - 1;

    fuzz::InputPort port(line, lineSize);
    port.writeError = writeFails ? writeErrorCode : 0;
    port.failingRead = failingRead;
    port.readError = readErrorCode;
    fuzz::ConnectedDome rig(port);

    // First exchange, into a caller buffer that starts out dirty.
    char reply[20];
    std::memset(reply, 0x5a, sizeof reply);
    char expected[20];
    std::size_t used = 0;
    const int want = model(line, lineSize, writeFails, failingRead, expected, used);
    const int got = rig.dome.domeCommand("ANGLE\r", reply, sizeof reply);
    FUZZ_CHECK(got == want);
    if (got == 0) {
        FUZZ_CHECK(std::memcmp(reply, expected, sizeof reply) == 0);
        FUZZ_CHECK(port.consumed() == used);
    } else {
        for (char c : reply) FUZZ_CHECK(c == 0x5a);
    }

    // Second exchange on what is left, without a caller buffer: still read, then dropped.
    const std::size_t start = port.consumed();
    const int readsBefore = port.reads();
    const int second = rig.dome.domeCommand("STOP\r", nullptr, 20);
    const int failingLater = failingRead > readsBefore ? failingRead - readsBefore : 0;
    FUZZ_CHECK(second == model(line + start, lineSize - start, false, failingLater, expected, used));
    return 0;
}
