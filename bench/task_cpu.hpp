#pragma once
// CPU time of threads: of a process's threads from the scheduler's own
// count (/proc/PID/task/TID/schedstat), far finer than the clock ticks of
// /proc/PID/stat, so that a thread that hardly wakes still reads above 0;
// and of the calling thread.
#include <sys/types.h>
#include <time.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace zvnbench {

// All threads of pid, or only those named name (as ps shows them); -1 when
// none is there.
inline double cpu_ns(pid_t pid, const std::string& name = "") {
    std::error_code ec;
    double sum = 0;
    bool any = false;
    for (const auto& t : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        if (!name.empty()) {
            std::ifstream c(t.path() / "comm");
            std::string comm;
            if (!std::getline(c, comm) || comm != name) continue;
        }
        std::ifstream f(t.path() / "schedstat");
        double run = 0;
        if (f >> run) {
            sum += run;
            any = true;
        }
    }
    return any ? sum : -1;
}

// CPU seconds of the calling thread: a loaded machine's preemptions do not
// count.
inline double thread_cpu_s() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

} // namespace zvnbench
