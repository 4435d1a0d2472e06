#pragma once

// The host's lock that serialises the driver's link, dome and dialog operations.
class MutexInterface {
public:
    virtual ~MutexInterface() {}
    virtual void lock() = 0;
    virtual void unlock() = 0;
};
