#pragma once

// The host's log.
class LoggerInterface {
public:
    virtual ~LoggerInterface() {}
    // Writes one line of text. 0 on success.
    virtual int writeLine(const char* text) = 0;
};
