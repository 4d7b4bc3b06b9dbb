#include "host/zvn_file/zvn_child.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <exception>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

#include "core/utils/zvn_lang.hpp"
#include "host/linux_term/zvn_console_out.hpp"
#include "host/zvn_file/zvn_cwd.hpp"

extern char** environ;

namespace ZVN {

int above_stdio(int fd) {
    if (fd < 0 || fd > 2) return fd;
    const int n = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    ::close(fd);
    return n;
}

// ---- the environment

std::vector<std::string> make_variables(const std::vector<std::string>& env) {
    std::vector<std::string> names;
    const std::string* flags = nullptr;
    bool by_make = false;
    for (auto& kv : env) {
        if (kv.compare(0, 10, "MAKELEVEL=") == 0) by_make = true;
        if (kv.compare(0, 10, "MAKEFLAGS=") == 0) flags = &kv;
    }
    if (!by_make) return names;
    names = {"MAKEFLAGS", "MFLAGS", "MAKELEVEL", "MAKEOVERRIDES", "MAKE_TERMOUT", "MAKE_TERMERR"};
    if (!flags) return names;
    // The command-line variables follow " -- ", blank-separated, a blank
    // inside a value escaped by a backslash.
    std::string f(1, ' ');
    f.append(*flags, 10, std::string::npos);
    f += ' ';
    const size_t dashes = f.find(" -- ");
    if (dashes == std::string::npos) return names;
    std::string word;
    auto take = [&] {
        const size_t eq = word.find('=');
        if (eq != std::string::npos && eq > 0) {
            std::string n = word.substr(0, eq);
            // "A:=x", "A::=x", "A+=x", "A?=x", "A!=x"
            while (!n.empty() && (n.back() == ':' || n.back() == '+' || n.back() == '?' || n.back() == '!'))
                n.pop_back();
            if (!n.empty()) names.push_back(n);
        }
        word.clear();
    };
    for (size_t i = dashes + 4; i < f.size(); i++) {
        if (f[i] == '\\' && i + 1 < f.size()) {
            word += f[++i];
        } else if (f[i] == ' ') {
            take();
        } else {
            word += f[i];
        }
    }
    take();
    return names;
}

std::vector<std::string> child_environment(ChildEnv kind) {
    std::vector<std::string> own;
    for (char** e = environ; e && *e; e++) own.emplace_back(*e);
    std::vector<std::string> over;
    if (kind == ChildEnv::USER) {
        own = the_cwd.without_exports(own);
    } else {
        over = the_cwd.child_env();
        // LANG=C alone gives way to a user's LC_ALL or LC_MESSAGES.
        over.emplace_back("LC_ALL=C");
    }
    std::set<std::string> names;
    for (auto& kv : over) names.insert(kv.substr(0, kv.find('=')));
    for (auto& n : make_variables(own)) names.insert(n);
    std::vector<std::string> env;
    for (auto& kv : own)
        if (!names.count(kv.substr(0, kv.find('=')))) env.push_back(kv);
    env.insert(env.end(), over.begin(), over.end());
    return env;
}

// ---- starting

namespace {

// The child of a spawn that worked, or -1 with errno.
pid_t spawn(const char* const* argv, const SpawnOptions& o) {
    std::vector<std::string> env = child_environment(o.env);
    std::vector<char*> envp;
    for (auto& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t fa;
    if (int e = posix_spawn_file_actions_init(&fa); e != 0) {
        errno = e;
        return -1;
    }
    posix_spawnattr_t at;
    if (int e = posix_spawnattr_init(&at); e != 0) {
        posix_spawn_file_actions_destroy(&fa);
        errno = e;
        return -1;
    }
    int r = 0;
    if (o.workdir) r = r ? r : posix_spawn_file_actions_addchdir_np(&fa, o.workdir);
    if (o.in_fd >= 0) r = r ? r : posix_spawn_file_actions_adddup2(&fa, o.in_fd, 0);
    else r = r ? r : posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    if (o.out_fd >= 0) r = r ? r : posix_spawn_file_actions_adddup2(&fa, o.out_fd, 1);
    if (o.err_fd >= 0) r = r ? r : posix_spawn_file_actions_adddup2(&fa, o.err_fd, 2);
    if (o.fd3 >= 0) r = r ? r : posix_spawn_file_actions_adddup2(&fa, o.fd3, 3);
    // Descriptors of other parts of the program may lack close-on-exec.
    r = r ? r : posix_spawn_file_actions_addclosefrom_np(&fa, o.fd3 >= 0 ? 4 : 3);
    // Every signal at its default, none blocked: what a thread of ours
    // blocks or the program ignores is not handed on. The C library's own
    // two (32 and 33), which no program can set, its spawn leaves ignored.
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    if (o.new_session) flags |= POSIX_SPAWN_SETSID;
    else if (o.new_group) flags |= POSIX_SPAWN_SETPGROUP;
    r = r ? r : posix_spawnattr_setsigdefault(&at, &all);
    r = r ? r : posix_spawnattr_setsigmask(&at, &none);
    r = r ? r : posix_spawnattr_setpgroup(&at, 0);
    r = r ? r : posix_spawnattr_setflags(&at, flags);
    // The C library reports a program that cannot be run (not found, not
    // executable, a missing interpreter) here, from the child's exec.
    pid_t pid = -1;
    if (r == 0) r = posix_spawnp(&pid, argv[0], &fa, &at, const_cast<char* const*>(argv), envp.data());
    posix_spawnattr_destroy(&at);
    posix_spawn_file_actions_destroy(&fa);
    if (r != 0) {
        errno = r;
        return -1;
    }
    return pid;
}

} // namespace

// ---- reaping

bool ChildEnd::_reap() const {
    int st = 0;
    pid_t r;
    while ((r = ::waitpid(_pid, &st, WNOHANG)) < 0 && errno == EINTR) {
    }
    if (r == 0) return false;
    {
        std::lock_guard<std::mutex> g(_m);
        _ended = true;
        // ECHILD: reaped by someone else (SIGCHLD ignored, say).
        _status = r == _pid ? std::optional<int>(st) : std::nullopt;
    }
    _cv.notify_all();
    if (_hooks.ended) _hooks.ended(*this);
    return true;
}

bool ChildEnd::ended() const {
    std::lock_guard<std::mutex> g(_m);
    return _ended;
}

std::optional<int> ChildEnd::status() const {
    std::lock_guard<std::mutex> g(_m);
    return _status;
}

bool ChildEnd::wait(int ms) const {
    std::unique_lock<std::mutex> g(_m);
    if (ms < 0) {
        _cv.wait(g, [&] { return _ended; });
        return true;
    }
    return _cv.wait_for(g, std::chrono::milliseconds(ms), [&] { return _ended; });
}

namespace {

std::atomic<WatcherPoll> s_poll{nullptr};

// Says a line about the watcher's own trouble in the words words() gives
// (English, Japanese); one it cannot even build (memory short) is left
// unsaid.
template <class Words>
void say(Words words) noexcept {
    try {
        const std::pair<std::string, std::string> w = words();
        ZVNCON::console_line(g_lang == 0 ? w.second : w.first);
    } catch (...) {
    }
}

// In a handler: what the exception being handled says.
std::string thrown() {
    try {
        throw;
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return g_lang == 0 ? "不明な例外" : "an unknown exception";
    }
}

} // namespace

// One thread reaps every child and reads every pipe handed to it. Never
// destroyed: the program may end while it waits. A hook that throws ends
// only that child's handling, and a poll that fails is waited on.
class ChildWatcher {
public:
    static ChildWatcher& get() {
        static ChildWatcher* w = new ChildWatcher;
        return *w;
    }

    // The thread runs (started now if it was not); false when it cannot.
    bool start() {
        std::lock_guard<std::mutex> g(_m);
        if (_started) return true;
        int p[2];
        if (::pipe2(p, O_CLOEXEC | O_NONBLOCK) != 0) return false;
        _wake[0] = p[0];
        _wake[1] = p[1];
        try {
            std::thread([this] { run(); }).detach();
        } catch (const std::system_error& e) {
            ::close(p[0]);
            ::close(p[1]);
            errno = e.code().value();
            return false;
        }
        return _started = true;
    }

    std::shared_ptr<const ChildEnd> add(pid_t pid, ChildHooks hooks) {
        auto end = std::make_shared<ChildEnd>();
        end->_pid = pid;
        end->_hooks = std::move(hooks);
        Child c;
        c.end = end;
#ifdef SYS_pidfd_open
        c.pidfd = int(::syscall(SYS_pidfd_open, pid, 0));
#endif
        std::lock_guard<std::mutex> g(_m);
        _new_children.push_back(std::move(c));
        wake();
        return end;
    }

    void add_output(int fd, std::function<bool()> ready) {
        std::lock_guard<std::mutex> g(_m);
        _new_outputs.push_back({fd, std::move(ready)});
        wake();
    }

private:
    struct Child {
        std::shared_ptr<ChildEnd> end;
        int pidfd = -1; // -1: looked at every NO_PIDFD_POLL_MS
    };
    struct Output {
        int fd;
        std::function<bool()> ready;
    };

    // _m held.
    void wake() {
        const char c = 1;
        // A full pipe holds a wake already.
        if (::write(_wake[1], &c, 1) < 0) {
        }
    }

    void run() {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, nullptr);
        std::vector<Child> children;
        std::vector<Output> outputs;
        std::vector<struct pollfd> pf;
        bool poll_failing = false; // said once until it works again
        for (;;) {
            {
                std::lock_guard<std::mutex> g(_m);
                for (Child& c : _new_children) children.push_back(std::move(c));
                for (Output& o : _new_outputs) outputs.push_back(std::move(o));
                _new_children.clear();
                _new_outputs.clear();
            }
            // The wake, the outputs (pf[1 + i]), the children's pidfds.
            pf.assign(1, {_wake[0], POLLIN, 0});
            for (const Output& o : outputs) pf.push_back({o.fd, POLLIN, 0});
            int timeout = -1;
            for (const Child& c : children) {
                if (c.pidfd >= 0) pf.push_back({c.pidfd, POLLIN, 0});
                else timeout = NO_PIDFD_POLL_MS;
            }
            const WatcherPoll poll_fn = s_poll;
            if ((poll_fn ? poll_fn : ::poll)(pf.data(), nfds_t(pf.size()), timeout) >= 0) {
                poll_failing = false;
            } else if (errno != EINTR) {
                // Nothing says which is ready: the children are looked at
                // after a pause, the outputs wait for a poll that works.
                if (!poll_failing) {
                    const int e = errno;
                    say([e] {
                        const std::string why = std::strerror(e), ms = std::to_string(NO_PIDFD_POLL_MS);
                        return std::pair("The child watcher's poll failed (" + why + "); until it works again, it "
                                             "looks at the children every " + ms + " ms and their output waits.",
                                         "子プロセスの監視で poll が失敗しました(" + why + ")。回復するまで子プロセスは " +
                                             ms + " ms ごとに確認し、出力の読み取りは待たせます。");
                    });
                }
                poll_failing = true;
                for (struct pollfd& p : pf) p.revents = 0;
                std::this_thread::sleep_for(std::chrono::milliseconds(NO_PIDFD_POLL_MS));
            }
            char b[64];
            while (::read(_wake[0], b, sizeof b) > 0) {
            }
            for (size_t i = 0, n = outputs.size(); i < n; i++) {
                if (pf[1 + i].revents == 0) continue;
                bool more = false;
                try {
                    more = outputs[i].ready();
                } catch (...) {
                    say([] {
                        const std::string why = thrown();
                        return std::pair("The child watcher could not read a child's output (" + why +
                                             "); it stopped reading that output and goes on watching the others.",
                                         "子プロセスの監視で、子プロセスの出力を読めませんでした(" + why +
                                             ")。この出力の読み取りをやめ、ほかの監視は続けます。");
                    });
                }
                if (more) continue;
                ::close(outputs[i].fd);
                outputs[i].fd = -1; // dropped below
            }
            outputs.erase(std::remove_if(outputs.begin(), outputs.end(), [](const Output& o) { return o.fd < 0; }),
                          outputs.end());
            for (size_t i = 0; i < children.size();) {
                Child& c = children[i];
                bool ended = true; // a hook only runs once it has been reaped
                try {
                    ended = c.end->_reap();
                } catch (...) {
                    say([pid = c.end->pid()] {
                        const std::string why = thrown(), n = std::to_string(pid);
                        return std::pair("The child watcher could not finish handling the end of process " + n +
                                             " (" + why + "); it goes on watching the other children.",
                                         "子プロセスの監視で、プロセス " + n + " の終了を処理しきれませんでした(" +
                                             why + ")。ほかの子プロセスの監視は続けます。");
                    });
                }
                if (!ended) {
                    i++;
                    continue;
                }
                if (c.pidfd >= 0) ::close(c.pidfd);
                children.erase(children.begin() + long(i));
            }
        }
    }

    std::mutex _m;
    std::vector<Child> _new_children;
    std::vector<Output> _new_outputs;
    int _wake[2] = {-1, -1};
    bool _started = false;
};

bool start_child_watcher() { return ChildWatcher::get().start(); }

std::shared_ptr<const ChildEnd> spawn_child(const char* const* argv, const SpawnOptions& o, ChildHooks hooks) {
    // A child nobody would reap is not started.
    if (!start_child_watcher()) return nullptr;
    const pid_t pid = spawn(argv, o);
    if (pid < 0) return nullptr;
    return ChildWatcher::get().add(pid, std::move(hooks));
}

void watch_output(int fd, std::function<bool()> ready) { ChildWatcher::get().add_output(fd, std::move(ready)); }

void _child_watcher_poll(WatcherPoll poll) { s_poll = poll; }

} // namespace ZVN
