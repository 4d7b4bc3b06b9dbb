#pragma once
// Child processes: one way to start them, one to reap them.
//
// spawn_child starts a program without copying ours (a spawn, not a fork
// of a program with threads and a large heap), with standard input from
// /dev/null, no descriptor beyond the three standard ones, every signal at
// its default and none blocked, and the environment its kind of child
// needs. watch_child hands the child to the one watcher thread, which
// reaps it as soon as it ends (a pidfd each, or a look every
// NO_PIDFD_POLL_MS) and keeps how it ended. A child's status that could
// not be learned (someone else reaped it) is kept as unknown, never as a
// success. Children that others start (a message box of SDL's, say) are
// never reaped here.
#include <sys/types.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ZVN {

// The environment a child gets.
enum class ChildEnv {
    // The firmware build: ours without what make passed down to us, the
    // SDK variables (LANG=C, the SDK folders, the job count) over it.
    BUILD,
    // Anything else (openers, the CPU count): the environment the program
    // was started with, without what make passed down to us.
    USER,
};

struct SpawnOptions {
    int out_fd = -1; // standard output; -1: ours
    int err_fd = -1; // standard error; -1: ours
    const char* workdir = nullptr;
    bool new_group = false;   // leads a process group of its own
    bool new_session = false; // a session of its own, no controlling terminal
    ChildEnv env = ChildEnv::USER;
};

// Starts argv (argv[0] searched on PATH). The child, or -1 with errno
// telling why it could not start (a program not found or not runnable
// included).
pid_t spawn_child(const char* const* argv, const SpawnOptions& o);

// The environment of a kind of child ("NAME=value" entries).
std::vector<std::string> child_environment(ChildEnv kind);

// The environment variables make passes to the commands it runs, found in
// env ("NAME=value" entries): empty unless MAKELEVEL is among them; then
// MAKEFLAGS, MFLAGS, MAKELEVEL, MAKEOVERRIDES, MAKE_TERMOUT, MAKE_TERMERR
// and the variables given on make's command line (listed in MAKEFLAGS).
std::vector<std::string> make_variables(const std::vector<std::string>& env);

// What the watcher calls on its thread (without one, whoever asks): every
// WATCH_TICK_MS while the child runs, and once when it ended (after its end
// is kept).
class ChildEnd;
struct ChildHooks {
    std::function<void()> tick;
    std::function<void(const ChildEnd&)> ended;
};
constexpr int NO_PIDFD_POLL_MS = 100;
constexpr int WATCH_TICK_MS = 1000;

// How a watched child ended; shared by the watcher and whoever asks.
class ChildEnd {
public:
    bool ended() const;
    // Its wait status once it ended; none while it runs, or when it ended
    // and its status could not be learned.
    std::optional<int> status() const;
    // Waits until it ended, at most ms (-1: as long as it takes); whether
    // it did.
    bool wait(int ms = -1) const;

private:
    friend class ChildWatcher;
    // Reaps the child when it ended (blocking: waits for its end); whether
    // it did. Once ended, the hook runs.
    bool _reap(bool block) const;

    pid_t _pid = -1;
    bool _unwatched = false; // no watcher thread: reaped by whoever asks
    ChildHooks _hooks;
    mutable std::mutex _reap_lock; // one reaper at a time when unwatched
    mutable std::mutex _m;
    mutable std::condition_variable _cv;
    mutable bool _ended = false;
    mutable std::optional<int> _status;
};

// Watches pid, a child of ours, from now on.
std::shared_ptr<const ChildEnd> watch_child(pid_t pid, ChildHooks hooks = {});

// Moves fd to 3 or above (close-on-exec), so that a child's standard
// streams never meet it; the descriptor, or -1 (fd closed).
int above_stdio(int fd);

} // namespace ZVN
