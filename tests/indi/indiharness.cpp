/*
 * Runs the programs the INDI tests need and watches an INDI server as a client. ChildProcess keeps
 * a long-lived program as leader of its own process group and ends that group as a whole;
 * runProgram() runs a short one to its end and gathers what it prints. In MessageListener a reader
 * thread appends socket bytes to `received` and parse() turns finished tags into `updates`, while
 * callers poll both under one mutex. Call mark() before a request and pass it on as `from`, so
 * that older updates cannot satisfy the wait.
 */
#include "tests/indi/indiharness.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Drops inherited entries that `extra` names, so each overridden variable occurs once in the
// result. An empty value still sets the variable: "NAME=".
std::vector<std::string> environmentWith(const std::map<std::string, std::string>& extra) {
    std::vector<std::string> result;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text(*entry);
        const std::string name = text.substr(0, text.find('='));
        if (extra.count(name) == 0) result.push_back(text);
    }
    for (const auto& [name, value] : extra) result.push_back(name + "=" + value);
    return result;
}

// The result points into `texts`, which must stay alive and unchanged until the spawn call has
// returned. The closing null ends the list, as exec expects.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (std::string& text : texts) result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

// True means the child has been collected and `status` is filled in, so its pid must not be waited
// for again. On false it still has to be collected.
bool waitExited(pid_t pid, int waitMs, int& status) {
    const auto end = Clock::now() + std::chrono::milliseconds(waitMs);
    while (Clock::now() < end) {
        if (waitpid(pid, &status, WNOHANG) == pid) return true;
        usleep(10000);
    }
    return false;
}

}  // namespace

ChildProcess::ChildProcess(const Options& options) {
    // What the group's leader started (indiserver's drivers) comes back to us when the leader
    // ends, so stop() can collect it instead of leaving it for init. Once per test process.
    static const bool subreaper = prctl(PR_SET_CHILD_SUBREAPER, 1) == 0;
    (void)subreaper;
    int in[2] = {-1, -1};
    int out[2] = {-1, -1};
    // Close-on-exec keeps the original pipe ends out of the child; the dup2 copies made below lose
    // the flag and survive. A child that inherited the write end of its own input would never see
    // that input end.
    if (options.pipeStdin && pipe2(in, O_CLOEXEC) != 0) return;
    if (options.pipeStdout && pipe2(out, O_CLOEXEC) != 0) {
        if (options.pipeStdin) {
            ::close(in[0]);
            ::close(in[1]);
        }
        return;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (options.pipeStdin) posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    if (options.pipeStdout) posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    if (!options.logFile.empty()) {
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, options.logFile.c_str(),
                                         O_WRONLY | O_CREAT | O_APPEND, 0644);
        // File actions run in the order they were added: standard error must already be the log
        // before standard output is copied from it.
        if (!options.pipeStdout) posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
    }
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A group of its own: indiserver's drivers and anything they start end with it.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // Group 0 means the child's own pid becomes the group id, which is what lets kill(-processId)
    // reach the whole group.
    posix_spawnattr_setpgroup(&attributes, 0);

    std::vector<std::string> arguments = options.arguments;
    std::vector<std::string> environment = environmentWith(options.environment);
    std::vector<char*> argv = pointers(arguments);
    std::vector<char*> envp = pointers(environment);
    if (posix_spawnp(&processId, argv[0], &actions, &attributes, argv.data(), envp.data()) != 0) processId = -1;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // Our copies of the child's ends must go: as long as we held out[1], readLine() could not see
    // the end of the output.
    if (options.pipeStdin) {
        ::close(in[0]);
        childInput = in[1];
    }
    if (options.pipeStdout) {
        ::close(out[1]);
        childOutput = out[0];
    }
}

ChildProcess::~ChildProcess() {
    stop();
    if (childInput >= 0) ::close(childInput);
    if (childOutput >= 0) ::close(childOutput);
}

// Ends the leader first, with 2 s to react to SIGTERM, then spends up to 2 s more on the rest of
// the group. A second call does nothing, because processId is -1 by then.
void ChildProcess::stop() {
    if (processId <= 0) return;
    int status = 0;
    kill(-processId, SIGTERM);
    if (!waitExited(processId, 2000, status)) {
        kill(-processId, SIGKILL);
        waitpid(processId, &status, 0);
    }
    // Whatever else of the group still runs (a driver indiserver started) goes too, and is
    // collected once it has come back to us.
    kill(-processId, SIGKILL);
    const auto end = Clock::now() + std::chrono::seconds(2);
    while (Clock::now() < end) {
        // Collects everything that has already ended without sleeping in between.
        if (waitpid(-processId, &status, WNOHANG) > 0) continue;
        // ECHILD alone is not enough: a group member whose own parent is still ending is not our
        // child yet. Signal 0 only probes, and fails once the group is empty.
        if (errno == ECHILD && kill(-processId, 0) != 0) break;
        usleep(10000);
    }
    processId = -1;
}

// Not a pure query: when the leader has ended, this collects it, kills the rest of its group and
// sets processId to -1, so started() turns false as well.
bool ChildProcess::running() {
    if (processId <= 0) return false;
    int status = 0;
    if (waitpid(processId, &status, WNOHANG) != processId) return true;
    // The group's leader is gone; stop() still ends and collects whatever it left.
    kill(-processId, SIGKILL);
    while (waitpid(-processId, &status, WNOHANG) > 0) {
    }
    processId = -1;
    return false;
}

// Reads byte by byte so that nothing after the newline is taken from the pipe; the next call finds
// it there. On time-out or end of output the result is whatever part of a line had come.
std::string ChildProcess::readLine(int waitMs) {
    std::string line;
    const auto end = Clock::now() + std::chrono::milliseconds(waitMs);
    char c = 0;
    while (Clock::now() < end) {
        pollfd p{childOutput, POLLIN, 0};
        if (poll(&p, 1, 50) != 1) continue;
        if (::read(childOutput, &c, 1) != 1) break;
        if (c == '\n') return line;
        line += c;
    }
    return line;
}

bool ChildProcess::writeLine(const std::string& line) {
    const std::string text = line + "\n";
    return ::write(childInput, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

// Searches depth first, a child before its own children. The kernel cuts command names to 15
// characters, so a longer `name` never matches; "indi_zorvi_dome" has exactly 15.
pid_t descendantNamed(pid_t root, const std::string& name) {
    const std::string task = "/proc/" + std::to_string(root) + "/task/" + std::to_string(root);
    std::ifstream childrenFile(task + "/children");
    pid_t child = 0;
    while (childrenFile >> child) {
        std::ifstream commFile("/proc/" + std::to_string(child) + "/comm");
        std::string comm;
        std::getline(commFile, comm);
        if (comm == name) return child;
        if (const pid_t below = descendantNamed(child, name); below > 0) return below;
    }
    return -1;
}

// Standard error shares the pipe, so `output` holds both streams. A status of -1 stands for a
// failed start, a program that had to be killed, or one ended by a signal.
ClientRun runProgram(const std::vector<std::string>& arguments, int timeoutSeconds) {
    ClientRun run;
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
    std::vector<std::string> texts = arguments;
    std::vector<char*> argv = pointers(texts);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(out[0]);
        return run;
    }
    const auto end = Clock::now() + std::chrono::seconds(timeoutSeconds);
    char buffer[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0) break;
        pollfd p{out[0], POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left)) != 1) break;
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        // Zero is the end of the output: every copy of the write end is closed, ours included.
        if (n <= 0) break;
        run.output.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    int status = 0;
    // Output can end a moment before the process does, hence up to 1 s more. With a time-out of 35
    // s the call may thus take about 36 s.
    if (!waitExited(pid, 1000, status)) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        run.status = -1;
        return run;
    }
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// Binding to port 0 lets the kernel choose, and getsockname() tells which port it was. Nothing
// reserves the port after the close, so callers must cope with losing it. Returns -1 on failure.
int freeLoopbackPort() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    int port = -1;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

namespace {

int connectLoopback(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
    ::close(fd);
    return -1;
}

}  // namespace

// Proves only that something accepts connections, not which program does. Each successful probe is
// a real connection, closed at once.
bool waitForListener(int port, int waitMs) {
    const auto end = Clock::now() + std::chrono::milliseconds(waitMs);
    while (Clock::now() < end) {
        const int fd = connectLoopback(port);
        if (fd >= 0) {
            ::close(fd);
            return true;
        }
        usleep(20000);
    }
    return false;
}

MessageListener::MessageListener(int port) : fd(connectLoopback(port)) {
    if (fd < 0) return;
    const std::string hello = "<getProperties version=\"1.7\"/>\n";
    if (::write(fd, hello.data(), hello.size()) != static_cast<ssize_t>(hello.size())) return;
    // Started last, when the request is written and every member the thread uses has been
    // constructed.
    reader = std::thread([this] { readLoop(); });
}

MessageListener::~MessageListener() {
    stop = true;
    // The thread notices `stop` within its 50 ms poll. It must be joined before the close, or it
    // could poll a descriptor number that has been reused.
    if (reader.joinable()) reader.join();
    if (fd >= 0) ::close(fd);
}

void MessageListener::readLoop() {
    char buffer[4096];
    while (!stop) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 50) != 1) continue;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) return;
        // Taken only after the read, so callers are not blocked while the line is quiet. Appending
        // and parsing under one lock keeps `received` and `updates` in step.
        std::lock_guard<std::mutex> lock(mutex);
        received.append(buffer, static_cast<std::size_t>(n));
        parse();
    }
}

namespace {

// The value of attribute `key` in an element's opening tag; empty when it has none.
std::string attribute(const std::string& tag, const std::string& key) {
    const std::string start = key + "=\"";
    for (std::size_t at = tag.find(start); at != std::string::npos; at = tag.find(start, at + 1)) {
        // Requires white space before the key, so that a search for `name` does not stop at the
        // end of a longer attribute name.
        if (at == 0 || !std::isspace(static_cast<unsigned char>(tag[at - 1]))) continue;
        const std::size_t begin = at + start.size();
        const std::size_t end = tag.find('"', begin);
        if (end == std::string::npos) return "";
        std::string value = tag.substr(begin, end - begin);
        static const std::pair<const char*, char> entities[] = {
            {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}, {"&amp;", '&'}};
        // &amp; comes last, so "&amp;lt;" becomes "&lt;" and is not decoded a second time to "<".
        for (const auto& [entity, c] : entities)
            for (std::size_t e = value.find(entity); e != std::string::npos; e = value.find(entity, e + 1))
                value.replace(e, std::strlen(entity), 1, c);
        return value;
    }
    return "";
}

bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

void MessageListener::parse() {
    // All updates completed by one read share this arrival time.
    const auto now = Clock::now();
    for (;;) {
        const std::size_t open = received.find('<', parsed);
        if (open == std::string::npos) {
            parsed = received.size();
            return;
        }
        // Attribute values never hold a bare '>': INDI writes it as an entity.
        const std::size_t close = received.find('>', open);
        if (close == std::string::npos) {
            // The tag is still incomplete: the next call starts again at its '<', when more bytes
            // have come.
            parsed = open;
            return;
        }
        parsed = close + 1;
        const std::string tag = received.substr(open + 1, close - open - 1);
        // A closing tag such as "/setNumberVector" is cut at its slash to an empty name and
        // skipped below. A member such as "defNumber" fails the "Vector" test.
        const std::string element = tag.substr(0, tag.find_first_of(" \t\r\n/"));
        const bool vector =
            (element.rfind("set", 0) == 0 || element.rfind("def", 0) == 0) && endsWith(element, "Vector");
        if (!vector && element != "message") continue;
        updates.push_back({now, element, vector ? attribute(tag, "name") : "", vector ? attribute(tag, "state") : "",
                           attribute(tag, "message")});
    }
}

std::size_t MessageListener::mark() {
    std::lock_guard<std::mutex> lock(mutex);
    return updates.size();
}

// Returns a copy, since the reader may move the vector's contents at any time. An index out of
// range, such as the -1 of a timed-out wait, gives an empty update.
IndiUpdate MessageListener::update(long index) {
    std::lock_guard<std::mutex> lock(mutex);
    if (index < 0 || static_cast<std::size_t>(index) >= updates.size()) return {};
    return updates[static_cast<std::size_t>(index)];
}

// Looks at least once, so a waitMs of 0 asks whether it has happened already. Returns the earliest
// match at or after `from`. `wanted` runs with the mutex held and must not call the listener's
// locking methods.
long MessageListener::waitFor(const std::string& property, std::size_t from, int waitMs,
                              const std::function<bool(const IndiUpdate&)>& wanted) {
    const auto end = Clock::now() + std::chrono::milliseconds(waitMs);
    do {
        {
            std::lock_guard<std::mutex> lock(mutex);
            for (std::size_t i = from; i < updates.size(); ++i)
                if (updates[i].property == property && wanted(updates[i])) return static_cast<long>(i);
        }
        usleep(10000);
    } while (Clock::now() < end);
    return -1;
}

long MessageListener::waitForState(const std::string& property, const std::string& state, std::size_t from,
                                   int waitMs) {
    return waitFor(property, from, waitMs, [&](const IndiUpdate& u) { return u.state == state; });
}

long MessageListener::waitForStateOtherThan(const std::string& property, const std::string& state, std::size_t from,
                                            int waitMs) {
    // An update that carries no state says nothing about a change, so it does not count.
    return waitFor(property, from, waitMs, [&](const IndiUpdate& u) { return !u.state.empty() && u.state != state; });
}

std::string MessageListener::text() {
    std::lock_guard<std::mutex> lock(mutex);
    return received;
}

// Gives the text as it was sent, entities included, unlike the decoded IndiUpdate::message: a '>'
// reads "&gt;" here.
std::vector<std::string> MessageListener::messages() {
    std::vector<std::string> result;
    std::lock_guard<std::mutex> lock(mutex);
    const std::string key = "message=\"";
    for (std::size_t at = received.find(key); at != std::string::npos; at = received.find(key, at)) {
        at += key.size();
        const std::size_t end = received.find('"', at);
        // This message is still arriving; a later call will include it whole.
        if (end == std::string::npos) break;
        result.push_back(received.substr(at, end - at));
        at = end;
    }
    return result;
}

// Searches everything since the connection was made and returns the first match, so `part` must be
// distinctive if a similar message came earlier.
std::string MessageListener::waitForMessage(const std::string& part, int waitMs) {
    const auto end = Clock::now() + std::chrono::milliseconds(waitMs);
    do {
        for (const std::string& message : messages())
            if (message.find(part) != std::string::npos) return message;
        usleep(20000);
    } while (Clock::now() < end);
    return "";
}
