#pragma once
// Child processes: one way to start them, one to reap them.
//
// spawn_child starts a program without copying ours (a spawn, not a fork
// of a program with threads and a large heap), with standard input from
// /dev/null unless given, no descriptor beyond the three standard ones (and
// one given as 3), every signal at its default (but the C library's own
// two, 32 and 33, which its spawn leaves ignored) and none blocked, and the
// environment its kind of child needs; and hands the child to the one
// watcher thread, which reaps it as soon as it ends (a pidfd each, or a
// look every NO_PIDFD_POLL_MS) and keeps how it ended. No child starts
// without the watcher: start-up starts it before any child (a spawn starts
// it when nothing did, and fails when it cannot). A child's status that
// could not be learned (someone else reaped it) is kept as unknown, never
// as a success. Children that others start (a message box of SDL's, say)
// are never reaped here. The watcher also reads the pipes handed to it
// (watch_output) as their writers write.
//
// The watcher outlives whatever one child's handling does: a hook (a
// child's end, a pipe's reader) that throws (memory short, say) is said on
// the console and ends that handling only (the child counts as reaped, the
// pipe is closed); a poll(2) that fails is said once, and until it works
// again the watcher looks at the children every NO_PIDFD_POLL_MS while the
// pipes wait.
#include <poll.h>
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
    // SDK variables (LANG=C, the SDK folders, the job count) over it, and
    // LC_ALL=C, so that its messages are the ones the build screen reads
    // whatever locale the user has.
    BUILD,
    // Anything else (openers, the CPU count): the environment the program
    // was started with, without what make passed down to us.
    USER,
};

struct SpawnOptions {
    int in_fd = -1;  // standard input; -1: /dev/null
    int out_fd = -1; // standard output; -1: ours
    int err_fd = -1; // standard error; -1: ours
    int fd3 = -1;    // given to the child as descriptor 3; -1: none
    const char* workdir = nullptr;
    bool new_group = false;   // leads a process group of its own
    bool new_session = false; // a session of its own, no controlling terminal
    ChildEnv env = ChildEnv::USER;
};

// Starts the watcher's thread, once; false (errno telling why) when it
// cannot. Start-up calls it before any child can be started.
bool start_child_watcher();

class ChildEnd;
// What the watcher calls on its thread once the child ended (its end kept).
struct ChildHooks {
    std::function<void(const ChildEnd&)> ended;
};
constexpr int NO_PIDFD_POLL_MS = 100;

// Starts argv (argv[0] searched on PATH), watched from its start. Its end,
// or null with errno telling why it could not start (a program not found
// or not runnable included, no watcher).
std::shared_ptr<const ChildEnd> spawn_child(const char* const* argv, const SpawnOptions& o, ChildHooks hooks = {});

// The environment of a kind of child ("NAME=value" entries).
std::vector<std::string> child_environment(ChildEnv kind);

// The environment variables make passes to the commands it runs, found in
// env ("NAME=value" entries): empty unless MAKELEVEL is among them; then
// MAKEFLAGS, MFLAGS, MAKELEVEL, MAKEOVERRIDES, MAKE_TERMOUT, MAKE_TERMERR
// and the variables given on make's command line (listed in MAKEFLAGS).
std::vector<std::string> make_variables(const std::vector<std::string>& env);

// How a watched child ended; shared by the watcher and whoever asks.
class ChildEnd {
public:
    pid_t pid() const { return _pid; }
    bool ended() const;
    // Its wait status once it ended; none while it runs, or when it ended
    // and its status could not be learned.
    std::optional<int> status() const;
    // Waits until it ended, at most ms (-1: as long as it takes); whether
    // it did.
    bool wait(int ms = -1) const;

private:
    friend class ChildWatcher;
    // Reaps the child if it ended; whether it did. Once ended, the hook
    // runs. The watcher's thread only.
    bool _reap() const;

    pid_t _pid = -1;
    ChildHooks _hooks;
    mutable std::mutex _m;
    mutable std::condition_variable _cv;
    mutable bool _ended = false;
    mutable std::optional<int> _status;
};

// Hands fd, the read end of a pipe, to the watcher: ready runs on its
// thread whenever fd has something to read or no writer left, and reads
// what it wants; once it returns false, the watcher closes fd.
void watch_output(int fd, std::function<bool()> ready);

// Moves fd, when it is one of the standard three, to 3 or above (the copy
// close-on-exec, fd closed), so that a child's standard streams never meet
// it; the new descriptor, or -1 when none could be made. A descriptor
// above 2 (or -1) comes back as it is, its flags untouched.
int above_stdio(int fd);

// Test hook: the watcher's poll(2) replaced by poll (null: the system's
// again), so that a test can make it fail.
using WatcherPoll = int (*)(struct pollfd*, nfds_t, int);
void _child_watcher_poll(WatcherPoll poll);

} // namespace ZVN
