// The floor for zorvictl's start-up: a program that does nothing but open a unit's port, make
// one exchange and end. scripts/startup-timing.sh times `zorvictl status` against it.
//   zorvi-one-exchange /dev/pts/N

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: zorvi-one-exchange PORT\n");
        return 2;
    }
    const int fd = ::open(argv[1], O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios tio{};
    if (fd < 0 || ::tcgetattr(fd, &tio) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    ::cfmakeraw(&tio);
    ::cfsetspeed(&tio, B115200);
    ::tcsetattr(fd, TCSANOW, &tio);
    if (::write(fd, "ANGLE\r", 6) != 6) return 1;
    char reply[32];
    std::size_t got = 0;
    for (char c = 0; got < sizeof reply - 1 && ::read(fd, &c, 1) == 1 && c != '\r';) reply[got++] = c;
    reply[got] = '\0';
    std::printf("%s\n", reply);
    ::close(fd);
    return got > 0 ? 0 : 1;
}
