#include "sim/wakesignal.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace zorvisim {

WakeSignal::WakeSignal() : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

WakeSignal::~WakeSignal() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

void WakeSignal::raise() {
    const std::uint64_t one = 1;
    // A full counter already wakes the loop; nothing more to do if this write fails.
    [[maybe_unused]] ssize_t n = ::write(fd_, &one, sizeof one);
}

void WakeSignal::clear() {
    std::uint64_t count = 0;
    [[maybe_unused]] ssize_t n = ::read(fd_, &count, sizeof count);
}

}  // namespace zorvisim
