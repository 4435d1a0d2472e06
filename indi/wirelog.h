#pragma once

#include <cstdio>
#include <functional>
#include <string>

// A stdio stream whose lines go to a sink. The serial port writes its wire trace to a stream;
// this one hands each finished line on, so the trace lands in INDI's log beside the driver's
// messages, where a user who sends a log for support finds both in order.
class LineStream {
public:
    explicit LineStream(std::function<void(const std::string& line)> sink);
    ~LineStream();
    LineStream(const LineStream&) = delete;
    LineStream& operator=(const LineStream&) = delete;

    // Null where the C library cannot make such a stream (no fopencookie): the trace is then off.
    std::FILE* file() const { return stream; }

private:
    void take(const char* data, std::size_t size);

    std::function<void(const std::string&)> sink;
    std::string pending;  // a line not yet ended
    std::FILE* stream = nullptr;
};
