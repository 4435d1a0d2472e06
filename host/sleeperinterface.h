/*
 * Lets the driver pause for some milliseconds through the host.
 */
#pragma once

class SleeperInterface {
public:
    virtual ~SleeperInterface() {}
    virtual void sleep(const int& milliseconds) = 0;
};
