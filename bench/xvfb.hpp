#pragma once
// A virtual X server (Xvfb with a black root) on a display number of its
// own choosing, ended with the object.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace zvnbench {

struct VirtualX {
    pid_t pid = -1;
    std::string display; // ":N"; empty when the server did not start
    VirtualX() {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid = fork();
        if (pid == 0) {
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-br", "-ac", "-nolisten",
                   "tcp", (char*)nullptr);
            _exit(127);
        }
        close(fds[1]);
        std::string n;
        char c;
        while (pid > 0 && read(fds[0], &c, 1) == 1 && c != '\n') n += c;
        close(fds[0]);
        if (!n.empty()) display = ":" + n;
    }
    ~VirtualX() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
    VirtualX(const VirtualX&) = delete;
    VirtualX& operator=(const VirtualX&) = delete;
};

} // namespace zvnbench
