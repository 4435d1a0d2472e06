/*
 * Runs one thread that carries bytes between an Endpoint and a DomeModel in the timing of a serial
 * line. Bytes read are split into commands, each stamped with the arrival time of its CR. Once a
 * command is ready and no reply is under way, the model answers it and the bytes go out as the
 * pacer makes them due. Each turn of the loop does what is due, then sleeps until the next
 * deadline or a ready descriptor. Other threads steer it through flags and the wake-up, leaving
 * the queue and the outgoing reply to the serving thread.
 */
#include "sim/linkserver.h"

#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace zorvisim {

namespace {

using Time = WirePacer::Time;

// A reply nobody reads for this long is dropped, as bytes on a line nobody listens to.
constexpr std::chrono::seconds sendGiveUp{2};
// Commands waiting their turn before the loop stops reading; the rest waits in the kernel.
constexpr std::size_t maxWaitingCommands = 16;
// A link that hung up but cannot be closed is left alone this long, not read in a spin.
constexpr std::chrono::milliseconds quietAfterHangUp{20};

bool transient(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINTR; }

// A socket must not raise SIGPIPE when the driver has gone; a pseudo-terminal is no socket.
ssize_t transmit(int fd, const char* bytes, std::size_t count) {
    ssize_t n = ::send(fd, bytes, count, MSG_NOSIGNAL);
    if (n < 0 && errno == ENOTSOCK) {
        n = ::write(fd, bytes, count);
    }
    return n;
}

}  // namespace

// The clock and pacer initialisers read the member options, because linkOptions has been moved
// from by then; options must therefore be declared before both.
LinkServer::LinkServer(DomeModel& dome, std::unique_ptr<Endpoint> transport, LinkOptions linkOptions)
    : model(dome), endpoint(std::move(transport)), options(std::move(linkOptions)),
      clock(options.clock ? *options.clock : steadyClock), pacer(options.paceBaud ? unitBaud : 0) {}

LinkServer::~LinkServer() { stop(); }

bool LinkServer::start(std::string& address, std::string& error) {
    if (running()) {
        error = "the simulated unit is already being served";
        return false;
    }
    if (!wake.ok()) {
        error = "cannot make the serving loop's wake-up descriptor";
        return false;
    }
    if (!endpoint->open(address, error)) {
        return false;
    }
    // Reset before the thread exists: an earlier stop() leaves stopping set, and the new loop
    // would end at once.
    stopping = false;
    dropRequested = false;
    wake.clear();
    thread = std::thread([this] { serve(); });
    return true;
}

void LinkServer::stop() {
    stopping = true;
    wake.raise();
    if (thread.joinable()) {
        // Joined before the endpoint closes, so the loop never works on a descriptor closed under
        // it.
        thread.join();
    }
    endpoint->close();
}

void LinkServer::dropConnection() {
    dropRequested = true;
    wake.raise();
}

void LinkServer::serve() {
    if (pacer.paced()) {
        // The kernel may otherwise wake a sleeper up to 50 us late: most of a byte-time.
        prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    }
    forgetConnection();
    lineFreeAt = Time{};
    while (!stopping) {
        Time now = clock.now();
        if (dropRequested.exchange(false)) {
            hangUp(now);
        }
        takeCommand(now);
        writeDue(now);

        const bool quiet = now < quietUntil;
        if (!quiet) {
            quietUntil = Time{};
        }
        // poll ignores a descriptor of -1, so a hang-up that persists cannot end the wait during
        // the quiet time.
        const int link = quiet ? -1 : endpoint->link();
        short linkEvents = commands.size() < maxWaitingCommands ? POLLIN : 0;
        if (writeBlocked) {
            linkEvents |= POLLOUT;
        }
        pollfd fds[] = {{wake.fd(), POLLIN, 0}, {link, linkEvents, 0}, {endpoint->door(), POLLIN, 0}};
        if (clock.wait(fds, 3, nextDeadline()) <= 0) {
            continue;
        }
        // The wait may have lasted long, and arrival times are reckoned from this value.
        now = clock.now();
        if (fds[0].revents) {
            wake.clear();
        }
        if (fds[1].revents & POLLOUT) {
            writeBlocked = false;
        }
        if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
            readLink(now);
        }
        if ((fds[2].revents & POLLIN) && endpoint->admit()) {
            forgetConnection();
        }
    }
}

// With nothing to send or answer this stays at Time::max(), and only a descriptor ends the wait.
// Waiting commands do not count while a reply is active, as takeCommand() would not take them yet.
Time LinkServer::nextDeadline() const {
    Time deadline = Time::max();
    if (out.active) {
        deadline = writeBlocked ? out.lastProgress + sendGiveUp : pacer.due(out.start, out.sent);
    } else if (!commands.empty()) {
        deadline = commands.front().ready;
    }
    if (quietUntil != Time{}) {
        deadline = std::min(deadline, quietUntil);
    }
    return deadline;
}

void LinkServer::takeCommand(Time now) {
    if (out.active || commands.empty() || commands.front().ready > now) {
        return;
    }
    Command command = std::move(commands.front());
    commands.pop_front();
    Reply reply = model.respond(command.line);
    out.active = true;
    out.command = std::move(command.line);
    out.bytes = std::move(reply.bytes);
    out.sent = 0;
    // The reply starts at the later of the command's arrival and the end of the last reply, plus
    // the delay. Ready at 10 ms, line free at 14 ms and 0.5 s late gives 514 ms.
    out.start = std::max(command.ready, lineFreeAt) +
                std::chrono::duration_cast<WirePacer::Duration>(std::chrono::duration<double>(reply.delaySeconds));
    out.lastProgress = std::max(now, out.start);
    // Silence has no byte for writeDue() to finish on, so without this the reply would stay active
    // and block every later command.
    if (out.bytes.empty()) {
        finishReply();
    }
}

void LinkServer::writeDue(Time now) {
    while (out.active) {
        if (writeBlocked) {
            if (now - out.lastProgress > sendGiveUp) {
                finishReply();
            }
            return;
        }
        std::size_t due = out.sent;
        // Gathers every byte due by now, so a loop that woke late catches up in one write.
        while (due < out.bytes.size() && pacer.due(out.start, due) <= now) {
            ++due;
        }
        if (due == out.sent) {
            return;
        }
        const ssize_t n = transmit(endpoint->link(), out.bytes.data() + out.sent, due - out.sent);
        if (n < 0 && transient(errno)) {
            writeBlocked = true;
            // Goes round once more to apply the give-up test; the write is tried again after
            // POLLOUT clears the flag.
            continue;
        }
        if (n <= 0) {
            hangUp(now);
            return;
        }
        out.sent += static_cast<std::size_t>(n);
        // sendGiveUp counts from the last bytes accepted, so a slow reader that keeps taking some
        // is not cut off.
        out.lastProgress = now;
        if (out.sent == out.bytes.size()) {
            finishReply();
        }
    }
}

void LinkServer::readLink(Time now) {
    char buffer[256];
    const ssize_t n = ::read(endpoint->link(), buffer, sizeof buffer);
    if (n < 0 && transient(errno)) {
        return;
    }
    if (n <= 0) {
        hangUp(now);
        return;
    }
    for (ssize_t i = 0; i < n; ++i) {
        // Bytes are fed singly so that each command gets the time of its own CR, even when one
        // read brings several. Such a read can push the queue past maxWaitingCommands, which only
        // holds back further reads.
        const Time arrival = pacer.arrive(now);
        splitter.feed(buffer + i, 1, [&](const std::string& line) { commands.push_back({line, arrival}); });
    }
}

void LinkServer::finishReply() {
    // The next reply may not start before this one's last byte was due: for 5 bytes that is index
    // 4.
    lineFreeAt = out.bytes.empty() ? out.start : pacer.due(out.start, out.bytes.size() - 1);
    if (options.onExchange) {
        // Runs on the serving thread, so a slow callback holds up the line. It gets the whole
        // reply, even one given up halfway.
        options.onExchange(out.command, out.bytes);
    }
    out = Outgoing{};
    writeBlocked = false;
}

void LinkServer::hangUp(Time now) {
    if (endpoint->hangUp()) {
        forgetConnection();
        return;
    }
    // Nothing to close: a reply under way is lost, and the link is left alone for a while.
    out = Outgoing{};
    writeBlocked = false;
    quietUntil = now + quietAfterHangUp;
}

// Clears what belongs to one driver, so that a half-received line cannot run into the first
// command of the next. The model keeps its state.
void LinkServer::forgetConnection() {
    splitter = LineSplitter{};
    commands.clear();
    out = Outgoing{};
    writeBlocked = false;
    pacer.reset();
    quietUntil = Time{};
}

}  // namespace zorvisim
