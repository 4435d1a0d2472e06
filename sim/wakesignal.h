#pragma once

namespace zorvisim {

// A descriptor another thread makes readable to wake a loop that waits in poll(): stopping
// or dropping a connection takes effect at once, not at the next poll interval.
class WakeSignal {
public:
    WakeSignal();
    ~WakeSignal();
    WakeSignal(const WakeSignal&) = delete;
    WakeSignal& operator=(const WakeSignal&) = delete;

    bool ok() const { return descriptor >= 0; }
    int fd() const { return descriptor; }
    void raise();
    // Makes the descriptor quiet again.
    void clear();

private:
    int descriptor;
};

}  // namespace zorvisim
