#pragma once

class TickCountInterface {
public:
    virtual ~TickCountInterface() {}
    // Milliseconds since an arbitrary fixed start.
    virtual int elapsedMs() = 0;
};
