#pragma once

#include <cstddef>
#include <string>

namespace zorvisim {

// The unit's receive buffer: bytes come in as they will, a CR ends a command line. A line
// without its CR stays here and runs into the next one, as on the real unit.
class LineSplitter {
public:
    // A line longer than this is cut here; the rest up to the CR is dropped, as an overrun
    // unit drops it. Keeps line noise from growing the buffer without end.
    static constexpr std::size_t maxLine = 256;

    // Calls onLine(const std::string&) for every line completed by these bytes.
    template <class OnLine>
    void feed(const char* bytes, std::size_t length, OnLine&& onLine) {
        for (std::size_t i = 0; i < length; ++i) {
            if (bytes[i] == '\r') {
                onLine(static_cast<const std::string&>(partialLine));
                partialLine.clear();
            } else if (partialLine.size() < maxLine) {
                partialLine += bytes[i];
            }
        }
    }

    const std::string& pending() const { return partialLine; }

private:
    std::string partialLine;
};

}  // namespace zorvisim
