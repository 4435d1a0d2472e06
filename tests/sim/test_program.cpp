/*
 * Runs the simulator as a real child process and judges it from outside, by its output, its
 * replies and its exit status. The first line it prints names the terminal or TCP address to use,
 * so a test must read that before it can open a connection. Commands then go through exchange,
 * which works the same on both kinds of descriptor, while control lines go to the child's standard
 * input. SimProcess holds the process id and the parent's two pipe ends, and kills a child that is
 * still running when the test ends.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

// POSIX leaves this declaration to the program. It is passed on so that the child gets the test's
// own environment.
extern char** environ;

namespace {

// zorvi-sim as a child process with its standard input and output on pipes.
class SimProcess {
public:
    // The arguments are taken by value because the program name is put in front and argv needs
    // writable pointers into the strings.
    explicit SimProcess(std::vector<std::string> arguments) {
        int in[2];
        int out[2];
        if (pipe(in) != 0 || pipe(out) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        // These run in the child after the two dup2 steps. If the child kept the write end of its
        // own input pipe, it would never see end of file there.
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        arguments.insert(arguments.begin(), ZORVI_SIM_PROGRAM);
        std::vector<char*> argv;
        for (std::string& argument : arguments) {
            // The pointers lead into arguments, so that vector must not change from here until the
            // spawn is done.
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        if (posix_spawn(&pid, ZORVI_SIM_PROGRAM, &actions, nullptr, argv.data(), environ) != 0) {
            // The failed call may leave pid unspecified. The value -1 is what started() and the
            // destructor take for "no child".
            pid = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        childInput = in[1];
        childOutput = out[0];
    }

    ~SimProcess() {
        // The guard matters because kill with -1 would signal every process the user may reach.
        // stopWith and wait set pid to -1 once the child is reaped, so a reused id is not hit.
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        ::close(childInput);
        ::close(childOutput);
    }

    bool started() const { return pid > 0; }

    // The first line of standard output, without its newline.
    std::string readLine(int waitMs = 5000) {
        std::string line;
        char c;
        pollfd p{childOutput, POLLIN, 0};
        // Reads byte by byte so that nothing after the newline is lost to the next call. The time
        // limit applies to each byte, not to the whole line.
        while (poll(&p, 1, waitMs) == 1 && ::read(childOutput, &c, 1) == 1 && c != '\n') {
            line += c;
        }
        return line;
    }

    void control(const std::string& line) {
        std::string text = line + "\n";
        ASSERT_EQ(::write(childInput, text.data(), text.size()), ssize_t(text.size()));
    }

    // Exit status after a signal, or -1 when the child did not end within waitMs.
    int stopWith(int signal, int waitMs = 3000) {
        kill(pid, signal);
        // Looks every 10 ms without blocking, so the default 3000 ms allows 300 tries. After a
        // time-out pid is kept, and the destructor still kills the child.
        for (int waited = 0; waited < waitMs; waited += 10) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                // Death by the signal itself gives 128 plus its number, for example 143 for
                // SIGTERM. A result of 0 therefore shows that the program caught the signal and
                // exited by itself.
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            usleep(10000);
        }
        return -1;
    }

    // Blocks without a limit, so it suits only children that end on their own.
    int wait() {
        int status = 0;
        waitpid(pid, &status, 0);
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid = -1;
    int childInput = -1;
    int childOutput = -1;
};

// Sends one command and collects the reply up to its CR. Silence of 2 seconds ends it with
// whatever came, and the failure text has no CR, so it cannot equal an expected reply.
std::string exchange(int fd, const std::string& command) {
    if (::write(fd, command.data(), command.size()) != ssize_t(command.size())) {
        return "write failed";
    }
    std::string reply;
    char c;
    pollfd p{fd, POLLIN, 0};
    while (poll(&p, 1, 2000) == 1 && ::read(fd, &c, 1) == 1) {
        reply += c;
        if (c == '\r') {
            break;
        }
    }
    return reply;
}

// A connection to 127.0.0.1:port, or -1.
int connectTo(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<unsigned short>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// True when the peer closes the connection within waitMs.
bool closedByPeer(int fd, int waitMs = 2000) {
    pollfd p{fd, POLLIN, 0};
    char c;
    // A readable socket that yields 0 bytes is an orderly close. Unread data from the peer would
    // give 1 and count as still open.
    return poll(&p, 1, waitMs) == 1 && ::recv(fd, &c, 1, 0) == 0;
}

}  // namespace

TEST(ZorviSimProgram, PrintsThePathServesTakesControlLinesAndStopsOnASignal) {
    for (int signal : {SIGTERM, SIGINT}) {
        SimProcess sim({"--firmware", "3.07", "--no-shutter"});
        ASSERT_TRUE(sim.started());
        std::string path = sim.readLine();
        ASSERT_EQ(path.rfind("/dev/", 0), 0u) << path;
        int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(fd, 0) << path;
        EXPECT_EQ(exchange(fd, "VER\r"), "3.07\r");
        EXPECT_EQ(exchange(fd, "SHUTTER\r"), "6\r");
        sim.control("garbage 1");
        // The control line is taken on the program's own time: wait until it shows.
        std::string reply;
        // A proper reply starts with the 3 of "3.07", so the loop goes on until one does not, at
        // most 200 times. "garbage 1" spoils a single reply, which is why the VER after the loop
        // is normal again.
        for (int i = 0; i < 200 && (reply.empty() || reply[0] == '3'); ++i) {
            reply = exchange(fd, "VER\r");
            usleep(5000);
        }
        ASSERT_FALSE(reply.empty());
        EXPECT_NE(reply[0], '3');
        EXPECT_EQ(exchange(fd, "VER\r"), "3.07\r");
        ::close(fd);
        EXPECT_EQ(sim.stopWith(signal), 0);
    }
}

TEST(ZorviSimProgram, HelpExitsAtOnceAndABadOptionFails) {
    SimProcess help({"--help"});
    EXPECT_EQ(help.readLine().rfind("Usage: zorvi-sim", 0), 0u);
    EXPECT_EQ(help.wait(), 0);
    SimProcess bad({"--speed", "fast"});
    EXPECT_EQ(bad.wait(), 2);
}

TEST(ZorviSimProgram, ServesOverTcpAndDropsVanishesAndReappearsOnControlLines) {
    // Port 0 lets the system pick a free port, and the printed address tells which one it was.
    SimProcess sim({"--listen", "127.0.0.1:0", "--pace"});
    ASSERT_TRUE(sim.started());
    const std::string address = sim.readLine();
    ASSERT_EQ(address.rfind("tcp://127.0.0.1:", 0), 0u) << address;
    const int port = std::stoi(address.substr(address.rfind(':') + 1));
    int fd = connectTo(port);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(exchange(fd, "GO 90.0\r"), "A\r");
    sim.control("drop");
    EXPECT_TRUE(closedByPeer(fd));
    ::close(fd);

    fd = connectTo(port);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(exchange(fd, "MSTATE\r"), "1\r");  // the unit kept turning
    sim.control("vanish");
    EXPECT_TRUE(closedByPeer(fd));
    ::close(fd);
    // Vanishing takes the listening socket away as well, unlike "drop", after which a new
    // connection was accepted.
    EXPECT_LT(connectTo(port), 0);

    sim.control("reappear");
    // Besides proving that the port number is unchanged, waiting for this line makes sure the
    // server is listening before the connection is tried.
    EXPECT_EQ(sim.readLine(), address);
    fd = connectTo(port);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(exchange(fd, "VER\r"), "2.31\r");
    ::close(fd);
    EXPECT_EQ(sim.stopWith(SIGTERM), 0);
}
