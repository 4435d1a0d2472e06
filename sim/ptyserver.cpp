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
        closeOne(slaveHold_);
        closeOne(master_);
    }

    int link() const override { return master_; }

private:
    bool openMaster(std::string& path, std::string& error) {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (master_ < 0) {
            error = systemError("posix_openpt");
            return false;
        }
        char name[128];
        if (grantpt(master_) != 0 || unlockpt(master_) != 0 || ptsname_r(master_, name, sizeof name) != 0) {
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
        slaveHold_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (slaveHold_ < 0) {
            error = systemError("cannot open the pseudo-terminal's slave side");
            return false;
        }
        termios settings{};
        if (tcgetattr(slaveHold_, &settings) != 0) {
            error = systemError("tcgetattr");
            return false;
        }
        cfmakeraw(&settings);
        cfsetispeed(&settings, B115200);
        cfsetospeed(&settings, B115200);
        if (tcsetattr(slaveHold_, TCSANOW, &settings) != 0) {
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

    int master_ = -1;
    int slaveHold_ = -1;
};

}  // namespace

PtyServer::PtyServer(DomeModel& model, PtyOptions options)
    : LinkServer(model, std::make_unique<PtyEndpoint>(), std::move(options)) {}

}  // namespace zorvisim
