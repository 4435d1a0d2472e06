#include "zorvictl/qtplatformprobe.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QString>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace {

// The child's end of the pipe, for the message handler, which can reach nothing else.
int childReport = -1;

void writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

// Hands every complaint to the parent; the fatal one ends the child before Qt's abort would.
void reportToParent(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtDebugMsg || type == QtInfoMsg) return;
    const QByteArray line = message.toLocal8Bit() + '\n';
    writeAll(childReport, line.constData(), static_cast<std::size_t>(line.size()));
    if (type == QtFatalMsg) ::_exit(1);
}

[[noreturn]] void probeInChild(int report) {
    // An abort Qt takes some other way must not leave a core file for a question we asked.
    struct rlimit noCore {};
    setrlimit(RLIMIT_CORE, &noCore);
    childReport = report;
    qInstallMessageHandler(reportToParent);
    static int argc = 1;
    static char name[] = "zorvictl";
    static char* argv[] = {name, nullptr};
    // Made and left: the child ends at once, and _exit runs none of the parent's clean-up.
    new QApplication(argc, argv);
    ::_exit(0);
}

// Everything the child says until it closes the pipe, or until the patience runs out.
bool readUntilClosed(int fd, std::string& text) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(QtPlatformProbe::patienceMs);
    char buffer[512];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd waiting{fd, POLLIN, 0};
        const int ready = ::poll(&waiting, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return true;
        text.append(buffer, static_cast<std::size_t>(got));
    }
}

}  // namespace

bool QtPlatformProbe::canStart(std::string& reason) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        reason = std::string("cannot ask Qt: ") + std::strerror(errno);
        return false;
    }
    const pid_t child = ::fork();
    if (child < 0) {
        reason = std::string("cannot ask Qt: ") + std::strerror(errno);
        ::close(ends[0]);
        ::close(ends[1]);
        return false;
    }
    if (child == 0) {
        ::close(ends[0]);
        probeInChild(ends[1]);
    }
    ::close(ends[1]);
    std::string said;
    const bool answered = readUntilClosed(ends[0], said);
    ::close(ends[0]);
    if (!answered) ::kill(child, SIGKILL);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (answered && WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;

    if (!answered) {
        reason = "Qt did not start its platform within " + std::to_string(patienceMs / 1000) + " s";
    } else if (!said.empty()) {
        reason = said.substr(0, said.find('\n'));
    } else {
        reason = "Qt could not start its platform";
    }
    return false;
}
