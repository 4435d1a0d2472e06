#include <windows.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <memory>

#include "hostcore/stopsignals.h"

namespace {

// What the handler records; it runs on a thread of its own that the system starts for each
// console event.
struct StopState {
    HANDLE wake = nullptr;      // auto-reset: set once for each request
    HANDLE finished = nullptr;  // manual-reset: set as the object goes, so the program has ended in order
    std::atomic<int> count{0};
    std::atomic<int> first{0};
    mutable std::atomic<int> seen{0};
};

// The one installed object, for the handler, which reaches nothing else, and the handlers that
// may still be using it: counted before they look, so none is left holding an object that went.
std::atomic<StopState*> current{nullptr};
std::atomic<int> handling{0};

// The console closing, a log-off or a shutdown ends the process as soon as the handler returns
// (and after 5 s at most in any case), so the handler waits for the program's orderly stop.
constexpr DWORD endingWaitMs = 4500;

int signalFor(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT: return SIGINT;
        case CTRL_BREAK_EVENT: return SIGBREAK;
        default: return SIGTERM;
    }
}

BOOL WINAPI onConsoleControl(DWORD event) {
    ++handling;
    StopState* state = current.load();
    if (state == nullptr) {
        --handling;
        return FALSE;
    }
    int none = 0;
    state->first.compare_exchange_strong(none, signalFor(event));
    ++state->count;
    SetEvent(state->wake);
    const bool ending = event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT;
    if (ending) WaitForSingleObject(state->finished, endingWaitMs);
    --handling;
    // Handled: the system's own handler would end the process at once, STOP or not.
    return TRUE;
}

}  // namespace

struct StopSignals::Installed : StopState {};

StopSignals::StopSignals() : installed(std::make_unique<Installed>()) {
    installed->wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    installed->finished = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    current.store(installed.get());
    SetConsoleCtrlHandler(onConsoleControl, TRUE);
}

StopSignals::~StopSignals() {
    SetConsoleCtrlHandler(onConsoleControl, FALSE);
    current.store(nullptr);
    SetEvent(installed->finished);
    // A handler that took the state before it was withdrawn is let finish with it.
    while (handling.load() != 0) Sleep(1);
    CloseHandle(installed->wake);
    CloseHandle(installed->finished);
}

bool StopSignals::requested() const {
    const int now = installed->count.load();
    installed->seen.store(now);
    return now > 0;
}

bool StopSignals::waitForRequest(double seconds) const {
    const int before = installed->seen.load();
    const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(seconds > 0 ? seconds * 1000.0 : 0.0);
    for (;;) {
        // The count, not the event, tells: the event may still be set by a request already seen.
        if (const int now = installed->count.load(); now > before) {
            installed->seen.store(now);
            return true;
        }
        const ULONGLONG at = GetTickCount64();
        if (at >= deadline) return false;
        WaitForSingleObject(installed->wake, static_cast<DWORD>(std::min<ULONGLONG>(deadline - at, INFINITE - 1)));
    }
}

int StopSignals::firstSignal() const { return installed->first.load(); }

int StopSignals::count() const { return installed->count.load(); }

int StopSignals::wakeFd() const { return -1; }
