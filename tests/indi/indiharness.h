#pragma once

#include <atomic>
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

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    // One line of standard output, without its newline; empty on time-out.
    std::string readLine(int waitMs);
    bool writeLine(const std::string& line);
    void stop();

private:
    pid_t pid_ = -1;
    int stdin_ = -1;
    int stdout_ = -1;
};

// The outcome of one run of an INDI client program.
struct ClientRun {
    int status = -1;
    std::string output;
};

// Runs a program to its end (at most `timeoutSeconds`), its standard output collected.
ClientRun runProgram(const std::vector<std::string>& arguments, int timeoutSeconds);

// A TCP port on the loopback interface that nothing listens on just now.
int freeLoopbackPort();
// True once something accepts connections on 127.0.0.1:port.
bool waitForListener(int port, int waitMs);

// A bare INDI client that only listens: it asks for every property and keeps the messages that
// come with them, which indi_getprop and indi_eval do not show.
class MessageListener {
public:
    explicit MessageListener(int port);
    ~MessageListener();
    MessageListener(const MessageListener&) = delete;
    MessageListener& operator=(const MessageListener&) = delete;

    bool connected() const { return fd_ >= 0; }
    // Every message="..." text received so far, in order.
    std::vector<std::string> messages();
    // Waits until a message containing `part` has arrived; the message, or empty on time-out.
    std::string waitForMessage(const std::string& part, int waitMs);

private:
    void readLoop();

    int fd_ = -1;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::string received_;
    std::thread reader_;
};
