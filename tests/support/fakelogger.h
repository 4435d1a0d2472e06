#pragma once

#include <string>
#include <vector>

#include "host/loggerinterface.h"

// Keeps every line the driver writes.
class FakeLogger : public LoggerInterface {
public:
    int writeLine(const char* text) override {
        lines.emplace_back(text ? text : "");
        return 0;
    }
    std::vector<std::string> lines;
};
