#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

// What the INDI tests start, each in a process group of its own that the owner's destructor
// ends (SIGTERM, then SIGKILL), so a failed test leaves no simulator, server or driver behind.
class ChildProcess {
public:
    struct Options {
        std::vector<std::string> arguments;              // the program first
        std::map<std::string, std::string> environment;  // added to ours
        bool pipeStdin = false;
        bool pipeStdout = false;
        std::string logFile;  // standard error (and output, when not piped) goes here when set
    };

    explicit ChildProcess(const Options& options);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return processId > 0; }
    // False once the program has ended (it is then collected).
    bool running();
    pid_t pid() const { return processId; }
    // One line of standard output, without its newline; empty on time-out.
    std::string readLine(int waitMs);
    bool writeLine(const std::string& line);
    void stop();

private:
    pid_t processId = -1;
    int childInput = -1;
    int childOutput = -1;
};

// The outcome of one run of an INDI client program.
struct ClientRun {
    int status = -1;
    std::string output;
};

// Runs a program to its end (at most `timeoutSeconds`), its standard output collected.
ClientRun runProgram(const std::vector<std::string>& arguments, int timeoutSeconds);

// The first process below `root` (its children, theirs, ...) whose command name is `name`; -1
// when there is none.
pid_t descendantNamed(pid_t root, const std::string& name);

// A TCP port on the loopback interface that nothing listens on just now.
int freeLoopbackPort();
// True once something accepts connections on 127.0.0.1:port.
bool waitForListener(int port, int waitMs);

// One property update as a client receives it: a property's definition or new values, or a
// device message, with the moment it arrived.
struct IndiUpdate {
    std::chrono::steady_clock::time_point at;
    std::string element;   // "defNumberVector", "setSwitchVector", "message", ...
    std::string property;  // empty for a bare message
    std::string state;     // "Idle", "Ok", "Busy", "Alert"; empty for a bare message
    std::string message;
};

// A bare INDI client that only listens: it asks for every property and keeps each update and the
// messages that come with them, which indi_getprop and indi_eval do not show. A state a property
// passes through between two client runs (Busy for a moment) is seen here, in order, with its time.
class MessageListener {
public:
    explicit MessageListener(int port);
    ~MessageListener();
    MessageListener(const MessageListener&) = delete;
    MessageListener& operator=(const MessageListener&) = delete;

    bool connected() const { return fd >= 0; }
    // Everything received so far, as the server sent it.
    std::string text();
    // Every message="..." text received so far, in order.
    std::vector<std::string> messages();
    // Waits until a message containing `part` has arrived; the message, or empty on time-out.
    std::string waitForMessage(const std::string& part, int waitMs);

    // How many updates have arrived so far: a mark to look for later ones from.
    std::size_t mark();
    // Waits until an update from `from` on has given `property` the state `state`; that update's
    // index, or -1 on time-out.
    long waitForState(const std::string& property, const std::string& state, std::size_t from, int waitMs);
    // Waits until an update from `from` on has given `property` a state other than `state`.
    long waitForStateOtherThan(const std::string& property, const std::string& state, std::size_t from, int waitMs);
    IndiUpdate update(long index);

private:
    void readLoop();
    void parse();  // holding mutex
    long waitFor(const std::string& property, std::size_t from, int waitMs,
                 const std::function<bool(const IndiUpdate&)>& wanted);

    int fd = -1;
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::string received;
    std::size_t parsed = 0;
    std::vector<IndiUpdate> updates;
    std::thread reader;
};
