#include "sim/wakesignal.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace zorvisim {

WakeSignal::WakeSignal() : descriptor(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

WakeSignal::~WakeSignal() {
    if (descriptor >= 0) {
        ::close(descriptor);
    }
}

void WakeSignal::raise() {
    const std::uint64_t one = 1;
    // A full counter already wakes the loop; nothing more to do if this write fails.
    [[maybe_unused]] ssize_t n = ::write(descriptor, &one, sizeof one);
}

void WakeSignal::clear() {
    std::uint64_t count = 0;
    [[maybe_unused]] ssize_t n = ::read(descriptor, &count, sizeof count);
}

}  // namespace zorvisim
