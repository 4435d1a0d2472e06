#include "sim/ptyserver.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace zorvisim {

namespace {

std::string systemError(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

class PtyEndpoint : public Endpoint {
public:
    ~PtyEndpoint() override { close(); }

    bool open(std::string& address, std::string& error) override {
        if (!openMaster(address, error) || !holdSlave(address, error)) {
            close();
            return false;
        }
        return true;
    }

    void close() override {
        closeOne(slaveHold);
        closeOne(master);
    }

    int link() const override { return master; }

private:
    bool openMaster(std::string& path, std::string& error) {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (master < 0) {
            error = systemError("posix_openpt");
            return false;
        }
        char name[128];
        if (grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, name, sizeof name) != 0) {
            error = systemError("cannot prepare the pseudo-terminal");
            return false;
        }
        path = name;
        return true;
    }

    // Our own descriptor on the slave: without one, the master sees a hang-up whenever the
    // driver closes the port and poll() would spin until it opens it again. The settings
    // belong to the slave side and stay until a driver changes them: raw, so a driver that
    // sets nothing still sees CR as CR and no echo.
    bool holdSlave(const std::string& path, std::string& error) {
        slaveHold = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (slaveHold < 0) {
            error = systemError("cannot open the pseudo-terminal's slave side");
            return false;
        }
        termios settings{};
        if (tcgetattr(slaveHold, &settings) != 0) {
            error = systemError("tcgetattr");
            return false;
        }
        cfmakeraw(&settings);
        cfsetispeed(&settings, B115200);
        cfsetospeed(&settings, B115200);
        if (tcsetattr(slaveHold, TCSANOW, &settings) != 0) {
            error = systemError("tcsetattr");
            return false;
        }
        return true;
    }

    static void closeOne(int& fd) {
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
    }

    int master = -1;
    int slaveHold = -1;
};

}  // namespace

PtyServer::PtyServer(DomeModel& dome, PtyOptions ptyOptions)
    : LinkServer(dome, std::make_unique<PtyEndpoint>(), std::move(ptyOptions)) {}

}  // namespace zorvisim
