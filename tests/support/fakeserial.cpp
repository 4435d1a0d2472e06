/*
 * Keeps a queue of scripted answers, a receive buffer and a log that the port operations share.
 * Each operation first asks takeFailure whether it must fail, then logs the call with its result,
 * so failed calls show in the log too. A successful write moves one script entry into the receive
 * buffer, or into the late bytes, which a later empty read releases.
 */
#include "tests/support/fakeserial.h"

#include <algorithm>

FakeSerial& FakeSerial::reply(const std::string& bytes) {
    script.push_back({bytes, false});
    return *this;
}

FakeSerial& FakeSerial::silence() {
    script.push_back({std::string(), false});
    return *this;
}

FakeSerial& FakeSerial::lateReply(const std::string& bytes) {
    script.push_back({bytes, true});
    return *this;
}

void FakeSerial::arrive(const std::string& bytes) { rx.insert(rx.end(), bytes.begin(), bytes.end()); }

void FakeSerial::failOn(Op op, int code, int nth) { failures.push_back({op, code, nth}); }

// Counts down each pending failure of this operation, so failOn(Op::Read, 5, 2) lets one read pass
// and makes the second return 5. If two fall due on the same call, the one registered first gives
// the code and both are dropped.
int FakeSerial::takeFailure(Op op) {
    int code = 0;
    for (auto& f : failures) {
        if (f.op == op && f.remaining > 0 && --f.remaining == 0 && code == 0) code = f.code;
    }
    failures.erase(std::remove_if(failures.begin(), failures.end(), [](const Failure& f) { return f.remaining <= 0; }),
                   failures.end());
    return code;
}

std::vector<std::string> FakeSerial::writes() const {
    std::vector<std::string> out;
    for (const auto& c : log)
        if (c.op == Op::Write && c.result == 0) out.push_back(c.data);
    return out;
}

std::vector<FakeSerial::Op> FakeSerial::ops() const {
    std::vector<Op> out;
    for (const auto& c : log)
        if (!(c.op == Op::Read && !out.empty() && out.back() == Op::Read)) out.push_back(c.op);
    return out;
}

int FakeSerial::count(Op op) const {
    return static_cast<int>(std::count_if(log.begin(), log.end(), [op](const Call& c) { return c.op == op; }));
}

int FakeSerial::open(const char* name, const unsigned long& baud, const Parity& parity, const char* settingsText) {
    // A failure set by failOn wins over openResult, which stays in force for later opens. A failed
    // open leaves the recorded port fields as they were.
    int code = takeFailure(Op::Open);
    if (code == 0) code = openResult;
    log.push_back({Op::Open, name ? name : "", 0, code});
    if (code != 0) return code;
    isOpen = true;
    portName = name ? name : "";
    baudRate = baud;
    parityUsed = parity;
    settings = settingsText ? settingsText : "";
    return 0;
}

int FakeSerial::close() {
    int code = takeFailure(Op::Close);
    log.push_back({Op::Close, "", 0, code});
    // Marked closed even when the call reports a failure.
    isOpen = false;
    return code;
}

int FakeSerial::purge() {
    int code = takeFailure(Op::Purge);
    log.push_back({Op::Purge, "", 0, code});
    // Only bytes already received are dropped; late bytes and the script survive a purge.
    if (code == 0) rx.clear();
    return code;
}

int FakeSerial::flush() {
    int code = takeFailure(Op::Flush);
    log.push_back({Op::Flush, "", 0, code});
    return code;
}

int FakeSerial::read(void* buffer, const unsigned long& count, unsigned long& bytesRead,
                     const unsigned long& timeoutMs) {
    bytesRead = 0;
    int code = takeFailure(Op::Read);
    if (code != 0) {
        log.push_back({Op::Read, "", timeoutMs, code});
        return code;
    }
    std::string got;
    char* out = static_cast<char*>(buffer);
    while (bytesRead < count && !rx.empty()) {
        out[bytesRead++] = rx.front();
        got.push_back(rx.front());
        rx.pop_front();
    }
    log.push_back({Op::Read, got, timeoutMs, 0});
    // The current read still reports zero bytes; the next one delivers the late answer.
    if (bytesRead == 0 && !lateBytes.empty()) {
        // The time-out has passed; the straggling answer lands only now.
        arrive(lateBytes);
        lateBytes.clear();
    }
    return 0;
}

int FakeSerial::write(const void* buffer, const unsigned long& length, unsigned long& bytesWritten) {
    bytesWritten = 0;
    std::string data(static_cast<const char*>(buffer), length);
    int code = takeFailure(Op::Write);
    log.push_back({Op::Write, data, 0, code});
    if (code != 0) return code;
    bytesWritten = length;
    // One entry goes per write call, whatever the bytes, so a command split over two writes uses
    // two. A silent entry is taken as well, which keeps later answers matched to their commands.
    if (!script.empty()) {
        Entry e = script.front();
        script.pop_front();
        if (e.late)
            lateBytes += e.bytes;
        else
            arrive(e.bytes);
    }
    return 0;
}

const char* toString(FakeSerial::Op op) {
    switch (op) {
        case FakeSerial::Op::Open: return "open";
        case FakeSerial::Op::Close: return "close";
        case FakeSerial::Op::Purge: return "purge";
        case FakeSerial::Op::Flush: return "flush";
        case FakeSerial::Op::Read: return "read";
        case FakeSerial::Op::Write: return "write";
    }
    return "?";
}
