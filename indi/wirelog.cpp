/*
 * Cuts text written to a stdio stream into lines: the write callback feeds take(), which gathers
 * it in pending and calls the sink at each newline.
 */
#include "indi/wirelog.h"

#include <sys/types.h>

LineStream::LineStream(std::function<void(const std::string& line)> lineSink) : sink(std::move(lineSink)) {
#if defined(__GLIBC__)
    cookie_io_functions_t functions{};
    functions.write = [](void* cookie, const char* data, size_t size) -> ssize_t {
        static_cast<LineStream*>(cookie)->take(data, size);
        return static_cast<ssize_t>(size);
    };
    stream = fopencookie(this, "w", functions);
    // Each line reaches the log as it is written, not when a buffer fills.
    if (stream != nullptr) setvbuf(stream, nullptr, _IOLBF, 0);
#endif
}

LineStream::~LineStream() {
    // Closing flushes buffered text through take(), so sink and pending must still be alive here.
    if (stream != nullptr) std::fclose(stream);
}

void LineStream::take(const char* data, std::size_t size) {
    pending.append(data, size);
    // Given "ab\ncd", the sink gets "ab" and "cd" waits for a later write.
    for (std::size_t end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
        sink(pending.substr(0, end));
        pending.erase(0, end + 1);
    }
}
