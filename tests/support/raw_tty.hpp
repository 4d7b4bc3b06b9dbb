#pragma once
// The host's end of a serial line as the program opens it: raw, 115200
// baud, non-blocking.
#include <fcntl.h>
#include <termios.h>

#include <string>

namespace zvntest {

// The file descriptor, -1 when the line does not open.
inline int open_raw_tty(const std::string& name) {
    const int fd = ::open(name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    struct termios t{};
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    cfsetispeed(&t, B115200);
    cfsetospeed(&t, B115200);
    tcsetattr(fd, TCSANOW, &t);
    return fd;
}

} // namespace zvntest
