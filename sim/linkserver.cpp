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

LinkServer::LinkServer(DomeModel& model, std::unique_ptr<Endpoint> endpoint, LinkOptions options)
    : model_(model), endpoint_(std::move(endpoint)), options_(std::move(options)),
      clock_(options_.clock ? *options_.clock : steadyClock_), pacer_(options_.paceBaud ? unitBaud : 0) {}

LinkServer::~LinkServer() { stop(); }

bool LinkServer::start(std::string& address, std::string& error) {
    if (running()) {
        error = "the simulated unit is already being served";
        return false;
    }
    if (!wake_.ok()) {
        error = "cannot make the serving loop's wake-up descriptor";
        return false;
    }
    if (!endpoint_->open(address, error)) {
        return false;
    }
    stopping_ = false;
    dropRequested_ = false;
    wake_.clear();
    thread_ = std::thread([this] { serve(); });
    return true;
}

void LinkServer::stop() {
    stopping_ = true;
    wake_.raise();
    if (thread_.joinable()) {
        thread_.join();
    }
    endpoint_->close();
}

void LinkServer::dropConnection() {
    dropRequested_ = true;
    wake_.raise();
}

void LinkServer::serve() {
    if (pacer_.paced()) {
        // The kernel may otherwise wake a sleeper up to 50 us late: most of a byte-time.
        prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    }
    forgetConnection();
    lineFreeAt_ = Time{};
    while (!stopping_) {
        Time now = clock_.now();
        if (dropRequested_.exchange(false)) {
            hangUp(now);
        }
        takeCommand(now);
        writeDue(now);

        const bool quiet = now < quietUntil_;
        if (!quiet) {
            quietUntil_ = Time{};
        }
        const int link = quiet ? -1 : endpoint_->link();
        short linkEvents = commands_.size() < maxWaitingCommands ? POLLIN : 0;
        if (writeBlocked_) {
            linkEvents |= POLLOUT;
        }
        pollfd fds[] = {{wake_.fd(), POLLIN, 0}, {link, linkEvents, 0}, {endpoint_->door(), POLLIN, 0}};
        if (clock_.wait(fds, 3, nextDeadline()) <= 0) {
            continue;
        }
        now = clock_.now();
        if (fds[0].revents) {
            wake_.clear();
        }
        if (fds[1].revents & POLLOUT) {
            writeBlocked_ = false;
        }
        if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
            readLink(now);
        }
        if ((fds[2].revents & POLLIN) && endpoint_->admit()) {
            forgetConnection();
        }
    }
}

Time LinkServer::nextDeadline() const {
    Time deadline = Time::max();
    if (out_.active) {
        deadline = writeBlocked_ ? out_.lastProgress + sendGiveUp : pacer_.due(out_.start, out_.sent);
    } else if (!commands_.empty()) {
        deadline = commands_.front().ready;
    }
    if (quietUntil_ != Time{}) {
        deadline = std::min(deadline, quietUntil_);
    }
    return deadline;
}

void LinkServer::takeCommand(Time now) {
    if (out_.active || commands_.empty() || commands_.front().ready > now) {
        return;
    }
    Command command = std::move(commands_.front());
    commands_.pop_front();
    Reply reply = model_.respond(command.line);
    out_.active = true;
    out_.command = std::move(command.line);
    out_.bytes = std::move(reply.bytes);
    out_.sent = 0;
    out_.start = std::max(command.ready, lineFreeAt_) +
                 std::chrono::duration_cast<WirePacer::Duration>(std::chrono::duration<double>(reply.delaySeconds));
    out_.lastProgress = std::max(now, out_.start);
    if (out_.bytes.empty()) {
        finishReply();
    }
}

void LinkServer::writeDue(Time now) {
    while (out_.active) {
        if (writeBlocked_) {
            if (now - out_.lastProgress > sendGiveUp) {
                finishReply();
            }
            return;
        }
        std::size_t due = out_.sent;
        while (due < out_.bytes.size() && pacer_.due(out_.start, due) <= now) {
            ++due;
        }
        if (due == out_.sent) {
            return;
        }
        const ssize_t n = transmit(endpoint_->link(), out_.bytes.data() + out_.sent, due - out_.sent);
        if (n < 0 && transient(errno)) {
            writeBlocked_ = true;
            continue;
        }
        if (n <= 0) {
            hangUp(now);
            return;
        }
        out_.sent += static_cast<std::size_t>(n);
        out_.lastProgress = now;
        if (out_.sent == out_.bytes.size()) {
            finishReply();
        }
    }
}

void LinkServer::readLink(Time now) {
    char buffer[256];
    const ssize_t n = ::read(endpoint_->link(), buffer, sizeof buffer);
    if (n < 0 && transient(errno)) {
        return;
    }
    if (n <= 0) {
        hangUp(now);
        return;
    }
    for (ssize_t i = 0; i < n; ++i) {
        const Time arrival = pacer_.arrive(now);
        splitter_.feed(buffer + i, 1, [&](const std::string& line) { commands_.push_back({line, arrival}); });
    }
}

void LinkServer::finishReply() {
    lineFreeAt_ = out_.bytes.empty() ? out_.start : pacer_.due(out_.start, out_.bytes.size() - 1);
    if (options_.onExchange) {
        options_.onExchange(out_.command, out_.bytes);
    }
    out_ = Outgoing{};
    writeBlocked_ = false;
}

void LinkServer::hangUp(Time now) {
    if (endpoint_->hangUp()) {
        forgetConnection();
        return;
    }
    // Nothing to close: a reply under way is lost, and the link is left alone for a while.
    out_ = Outgoing{};
    writeBlocked_ = false;
    quietUntil_ = now + quietAfterHangUp;
}

void LinkServer::forgetConnection() {
    splitter_ = LineSplitter{};
    commands_.clear();
    out_ = Outgoing{};
    writeBlocked_ = false;
    pacer_.reset();
    quietUntil_ = Time{};
}

}  // namespace zorvisim
