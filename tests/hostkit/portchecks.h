#pragma once

// What the serial service tests of both systems do with a port of either system (PosixSerialPort,
// WinSerialPort): read a line as the driver reads it, wait for input to arrive, and the checks
// that hold for both ports alike.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "host/serxinterface.h"

// Reads one byte at a time, as the driver does, until CR or a failure.
template <typename Port>
std::string readLine(Port& port, unsigned long timeoutMs = 2000) {
    std::string line;
    for (;;) {
        char c = 0;
        unsigned long got = 0;
        if (port.read(&c, 1, got, timeoutMs) != 0 || got != 1) return line;
        line += c;
        if (c == '\r') return line;
    }
}

// Waits until the port has `count` bytes it could hand out, so a test can act on input that has
// really arrived rather than on input still in flight inside the system.
template <typename Port>
bool waitForInput(const Port& port, unsigned long count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (port.bytesWaiting() < count) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Every operation of a port that is not open answers NotOpen and moves no byte; closing it is
// no failure.
template <typename Port>
void expectEveryOperationAnswersNotOpen(Port& port) {
    char byte = 0;
    unsigned long n = 5;
    EXPECT_EQ(port.read(&byte, 1, n, 10), Port::NotOpen);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(port.write("V\r", 2, n), Port::NotOpen);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(port.purge(), Port::NotOpen);
    EXPECT_EQ(port.flush(), Port::NotOpen);
    EXPECT_EQ(port.close(), 0);
}

// An open a port must refuse, with the code it refuses it with.
struct OpenRefusal {
    const char* what;
    std::string name;
    unsigned long baud;
    SerXInterface::Parity parity;
    int expected;
};

// The open is refused with its own code, says why, and leaves the port closed: a read after it
// answers NotOpen.
template <typename Port>
void expectOpenRefused(Port& port, const OpenRefusal& refusal) {
    EXPECT_EQ(port.open(refusal.name.c_str(), refusal.baud, refusal.parity, "-DTR_CONTROL 1"), refusal.expected)
        << refusal.what;
    EXPECT_FALSE(port.isOpen()) << refusal.what;
    // Before the read, which gives a reason of its own.
    EXPECT_FALSE(port.lastErrorReason().empty()) << refusal.what;
    char byte = 0;
    unsigned long n = 0;
    EXPECT_EQ(port.read(&byte, 1, n, 10), Port::NotOpen) << refusal.what;
}

// A purge drops what has arrived: a read after it, waiting `waitMs`, finds nothing.
template <typename Port>
void expectPurgeLeavesNothingToRead(Port& port, unsigned long waitMs, const char* what) {
    EXPECT_EQ(port.purge(), 0);
    char c = 0;
    unsigned long n = 0;
    EXPECT_EQ(port.read(&c, 1, n, waitMs), 0);
    EXPECT_EQ(n, 0u) << what;
}
