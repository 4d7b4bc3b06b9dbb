#pragma once
// What /proc/<pid>/stat says of a process: its state letter, parent,
// process group and session.
#include <sys/types.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <string>

namespace zvntest {

struct ProcStat {
    char state = 0; // 'R' running, 'S' sleeping, 'T' stopped, 'Z' dead and not yet reaped, ...
    pid_t parent = 0, group = 0, session = 0;
};

// The process's entry; none once it is gone from the process table.
inline std::optional<ProcStat> proc_stat(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(f, line)) return std::nullopt;
    // The name, in parentheses, may hold anything: the fields follow its
    // last ')'.
    const size_t name_end = line.rfind(')');
    ProcStat s;
    int parent = 0, group = 0, session = 0;
    if (name_end == std::string::npos ||
        std::sscanf(line.c_str() + name_end + 1, " %c %d %d %d", &s.state, &parent, &group, &session) != 4)
        return std::nullopt;
    s.parent = parent;
    s.group = group;
    s.session = session;
    return s;
}

// Gone from the process table, or dead with only its exit status left.
inline bool process_ended(pid_t pid) {
    const std::optional<ProcStat> s = proc_stat(pid);
    return !s || s->state == 'Z';
}

} // namespace zvntest
