#pragma once
// What the console queue writes (host/linux_term/zvn_console_out.hpp),
// caught in a pipe while the object lives; standard output again after.
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "host/linux_term/zvn_console_out.hpp"

namespace zvntest {

class ConsoleCapture {
public:
    static constexpr int DRAIN_MS = 5000;

    ConsoleCapture() {
        ZVNCON::console_drain(DRAIN_MS); // earlier output goes where it was going
        if (::pipe2(_p, O_CLOEXEC) != 0) return;
        ::fcntl(_p[0], F_SETFL, O_NONBLOCK);
        ZVNCON::_console_output_fd(_p[1]);
    }
    ~ConsoleCapture() {
        ZVNCON::console_drain(DRAIN_MS);
        ZVNCON::_console_output_fd(STDOUT_FILENO);
        for (int fd : _p)
            if (fd >= 0) ::close(fd);
    }
    ConsoleCapture(const ConsoleCapture&) = delete;
    ConsoleCapture& operator=(const ConsoleCapture&) = delete;

    // Everything queued so far, once it was written.
    std::string text() {
        ZVNCON::console_drain(DRAIN_MS);
        char b[4096];
        for (ssize_t n; _p[0] >= 0 && (n = ::read(_p[0], b, sizeof b)) > 0;) _text.append(b, size_t(n));
        return _text;
    }

private:
    int _p[2] = {-1, -1};
    std::string _text;
};

} // namespace zvntest
