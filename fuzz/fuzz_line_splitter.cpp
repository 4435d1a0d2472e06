// The simulated unit's receive buffer. The input's first byte gives the sizes of the pieces the
// rest arrives in; the lines the splitter hands on, and what it keeps pending, must be what a
// plain cut of the whole stream at every CR gives, with each line cut to maxLine, however the
// bytes were split up.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzzcheck.h"
#include "sim/linesplitter.h"

namespace {

using zorvisim::LineSplitter;

struct Split {
    std::vector<std::string> lines;
    std::string pending;
};

Split reference(const std::string& stream) {
    Split out;
    std::string line;
    for (const char c : stream) {
        if (c == '\r') {
            out.lines.push_back(line.substr(0, LineSplitter::maxLine));
            line.clear();
        } else {
            line += c;
        }
    }
    out.pending = line.substr(0, LineSplitter::maxLine);
    return out;
}

// Feeds `stream` in pieces whose sizes cycle through `sizes` (0 stands for an empty read).
Split splitInPieces(const std::string& stream, const std::vector<std::size_t>& sizes) {
    Split out;
    LineSplitter splitter;
    std::size_t at = 0;
    for (std::size_t i = 0; at < stream.size(); ++i) {
        const std::size_t n = std::min(sizes[i % sizes.size()], stream.size() - at);
        splitter.feed(stream.data() + at, n, [&](const std::string& line) {
            FUZZ_CHECK(line.find('\r') == std::string::npos);
            FUZZ_CHECK(line.size() <= LineSplitter::maxLine);
            out.lines.push_back(line);
        });
        at += n;
        FUZZ_CHECK(splitter.pending().size() <= LineSplitter::maxLine);
    }
    out.pending = splitter.pending();
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string stream(reinterpret_cast<const char*>(data + 1), size - 1);
    const Split expected = reference(stream);
    // Byte by byte, all at once, and in pieces of 0, 1, 3 or 5 bytes chosen by the first byte,
    // with one piece of 1 to 8 bytes in every cycle so the stream is used up.
    std::vector<std::size_t> pieces;
    for (int bit = 0; bit < 8; bit += 2) pieces.push_back((data[0] >> bit) & 3 ? ((data[0] >> bit) & 3) * 2 - 1 : 0);
    pieces.push_back(1 + (data[0] & 7));
    for (const auto& sizes : {std::vector<std::size_t>{1}, std::vector<std::size_t>{stream.size() + 1}, pieces}) {
        const Split got = splitInPieces(stream, sizes);
        FUZZ_CHECK(got.lines == expected.lines);
        FUZZ_CHECK(got.pending == expected.pending);
    }
    return 0;
}
