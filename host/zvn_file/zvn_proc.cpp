#include "host/zvn_file/zvn_proc.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <vector>

#include "core/utils/zvn_lang.hpp"
#include "core/utils/zvn_sys.hpp"

#include "host/linux_term/zvn_console_out.hpp"
#include "host/zvn_file/zvn_cwd.hpp"

extern char** environ;

namespace ZVN {

// ---- children

namespace {

// Until every opener has ended and been told.
void wait_for_openers();

// Children nobody waits for. Never destroyed: the opener watcher may use it
// while the program ends.
struct Reaper {
    std::mutex lock;
    std::vector<pid_t> unreaped;
};
Reaper& reaper() {
    static Reaper* r = new Reaper;
    return *r;
}

// Our environment with the SDK variables put over it, without what make
// passed down to us.
std::vector<std::string> child_environment() {
    std::vector<std::string> over = the_cwd.child_env();
    std::vector<std::string> own;
    for (char** e = environ; e && *e; e++) own.emplace_back(*e);
    std::set<std::string> names;
    for (auto& kv : over) names.insert(kv.substr(0, kv.find('=')));
    for (auto& n : make_variables(own)) names.insert(n);
    std::vector<std::string> env;
    for (auto& kv : own) {
        const size_t eq = kv.find('=');
        if (eq != std::string::npos && names.count(kv.substr(0, eq))) continue;
        env.push_back(kv);
    }
    env.insert(env.end(), over.begin(), over.end());
    return env;
}

// Moves fd to 3 or above (close-on-exec) so that the child's dup2 onto
// 0-2 cannot meet it there.
int above_stdio(int fd) {
    if (fd < 0 || fd > 2) return fd;
    int n = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    ::close(fd);
    return n;
}

} // namespace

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

pid_t spawn_child(const char* const* argv, int out_fd, const char* workdir, bool new_group) {
    _reap_children();
    std::vector<std::string> env = child_environment();
    std::vector<char*> envp;
    for (auto& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t fa;
    if (int e = posix_spawn_file_actions_init(&fa); e != 0) {
        errno = e;
        return -1;
    }
    if (workdir) posix_spawn_file_actions_addchdir_np(&fa, workdir);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    if (out_fd >= 0) posix_spawn_file_actions_adddup2(&fa, out_fd, 1);
    // Descriptors of other parts of the program may lack close-on-exec.
    posix_spawn_file_actions_addclosefrom_np(&fa, 3);
    posix_spawnattr_t at;
    posix_spawnattr_init(&at);
    if (new_group) {
        posix_spawnattr_setflags(&at, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&at, 0);
    }
    // The C library reports a program that cannot be run (not found, not
    // executable, a missing interpreter) here, from the child's exec.
    pid_t pid = -1;
    int r = posix_spawnp(&pid, argv[0], &fa, &at, const_cast<char* const*>(argv), envp.data());
    posix_spawnattr_destroy(&at);
    posix_spawn_file_actions_destroy(&fa);
    if (r != 0) {
        errno = r;
        return -1;
    }
    return pid;
}

void _reap_children(bool wait) {
    if (wait) wait_for_openers();
    Reaper& rp = reaper();
    std::unique_lock<std::mutex> g(rp.lock);
    for (size_t i = 0; i < rp.unreaped.size();) {
        int st;
        pid_t r = ::waitpid(rp.unreaped[i], &st, wait ? 0 : WNOHANG);
        if (r == 0 || (r < 0 && errno == EINTR)) {
            i++;
            continue;
        }
        rp.unreaped.erase(rp.unreaped.begin() + long(i));
    }
}

static void reap_later(pid_t pid) {
    if (pid <= 0) return;
    Reaper& rp = reaper();
    std::lock_guard<std::mutex> g(rp.lock);
    rp.unreaped.push_back(pid);
}

// ---- ZvnCmdPipe

ZvnCmdPipe::ZvnCmdPipe(const char* command, int max_line) : ZvnCmdPipe(command, max_line, nullptr) {}

ZvnCmdPipe::ZvnCmdPipe(const char* command, int max_line, const char* workdir)
    : _max_line(max_line < 2 ? 2 : max_line) {
    if (!command) return;
    struct stat st;
    if (workdir && (::stat(workdir, &st) != 0 || !S_ISDIR(st.st_mode))) return;
    int p[2];
    if (::pipe2(p, O_CLOEXEC) != 0) return;
    int rd = above_stdio(p[0]), wr = above_stdio(p[1]);
    if (rd < 0 || wr < 0) {
        if (rd >= 0) ::close(rd);
        if (wr >= 0) ::close(wr);
        return;
    }
    const char* argv[] = {"/bin/sh", "-c", command, nullptr};
    _pid = spawn_child(argv, wr, workdir, workdir != nullptr);
    ::close(wr);
    if (_pid < 0) {
        ::close(rd);
        return;
    }
    ::fcntl(rd, F_SETFL, ::fcntl(rd, F_GETFL) | O_NONBLOCK);
    _fd = rd;
}

ZvnCmdPipe::~ZvnCmdPipe() {
    if (_fd >= 0) ::close(_fd);
    _fd = -1;
    if (_pid > 0) reap_later(_pid);
    _pid = -1;
}

bool ZvnCmdPipe::_fill(int wait_ms) {
    if (_fd < 0 || _eof) return false;
    if (wait_ms > 0) {
        struct pollfd pf{_fd, POLLIN, 0};
        ::poll(&pf, 1, wait_ms);
    }
    char buf[4096];
    for (;;) {
        ssize_t r = ::read(_fd, buf, sizeof(buf));
        if (r > 0) {
            _pending.append(buf, size_t(r));
            if (_pending.size() >= size_t(_max_line)) return true;
            continue;
        }
        if (r == 0) _eof = true;
        else if (errno == EINTR) continue;
        return r == 0;
    }
}

bool ZvnCmdPipe::_take_line(ZVNUTILS::SmplBuf_Byte& line) {
    size_t limit = size_t(_max_line - 1);
    size_t lf = _pending.find('\n');
    size_t n;
    if (lf != std::string::npos && lf < limit) n = lf + 1;
    else if (_pending.size() >= limit) n = limit;
    else if (_eof) n = _pending.size();
    else return false;
    for (size_t i = 0; i < n; i++) line.push_back(uint8_t(_pending[i]));
    _pending.erase(0, n);
    return n > 0;
}

bool ZvnCmdPipe::available() {
    if (_fd < 0) return false;
    _fill(0);
    if (!_eof || !_pending.empty()) return true;
    // End of output: keep the status once the child has gone.
    int st = 0;
    pid_t r = _pid > 0 ? ::waitpid(_pid, &st, WNOHANG) : -1;
    if (r == 0) return true;
    ::close(_fd);
    _fd = -1;
    _status = r == _pid ? st : 0;
    _pid = -1;
    return false;
}

bool ZvnCmdPipe::readline(ZVNUTILS::SmplBuf_Byte& line, int wait_ms) {
    if (_fd < 0) return true;
    if (line.is_owner() || line.capacity() == 0) line.reserve(uint32_t(_max_line));
    line.resize(0);
    if (_take_line(line)) return true;
    _fill(wait_ms);
    if (_take_line(line)) return true;
    return !_eof;
}

int ZvnCmdPipe::_close() {
    if (_fd < 0 && _pid <= 0) return _status < 0 ? 0 : _status;
    if (_fd >= 0) ::close(_fd);
    _fd = -1;
    int st = 0;
    if (_pid > 0) {
        while (::waitpid(_pid, &st, 0) < 0 && errno == EINTR) {
        }
    }
    _pid = -1;
    _status = st;
    return st;
}

int ZvnCmdPipe::terminate() {
    if (_pid > 0) {
        ::kill(-_pid, SIGTERM);
        int st = 0;
        pid_t r = 0;
        for (int i = 0; i < 50 && (r = ::waitpid(_pid, &st, WNOHANG)) == 0; i++) ::usleep(10000);
        if (r == 0) {
            ::kill(-_pid, SIGKILL);
            while (::waitpid(_pid, &st, 0) < 0 && errno == EINTR) {
            }
        }
        // What the group left behind goes too.
        ::kill(-_pid, SIGKILL);
        _status = st;
        _pid = -1;
    }
    if (_fd >= 0) ::close(_fd);
    _fd = -1;
    return _status;
}

// ---- openers

namespace {

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

// Whether program can be found as execvpe looks for it: itself when it
// holds a '/', else in the folders of PATH (the system's default path when
// PATH is unset).
bool program_found(const std::string& program) {
    struct stat st;
    if (program.find('/') != std::string::npos) return ::stat(program.c_str(), &st) == 0;
    std::string dirs;
    if (const char* p = std::getenv("PATH")) {
        dirs = p;
    } else {
        dirs.resize(::confstr(_CS_PATH, nullptr, 0));
        if (!dirs.empty()) dirs.resize(::confstr(_CS_PATH, dirs.data(), dirs.size()) - 1);
    }
    for (size_t from = 0;;) {
        const size_t colon = dirs.find(':', from);
        const std::string dir = dirs.substr(from, colon == std::string::npos ? std::string::npos : colon - from);
        // An empty entry is the working folder.
        const std::string file = (dir.empty() ? std::string(".") : dir) + "/" + program;
        if (::stat(file.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) return true;
        if (colon == std::string::npos) return false;
        from = colon + 1;
    }
}

// A local path (not a web address) that names nothing.
bool local_path_missing(const std::string& path) {
    if (::strncasecmp(path.c_str(), "http:", 5) == 0 || ::strncasecmp(path.c_str(), "https:", 6) == 0) return false;
    struct stat st;
    return ::stat(path.c_str(), &st) != 0 && errno == ENOENT;
}

// The end of an opener's output kept, and the most of its last line told.
constexpr size_t OUTPUT_KEPT = 4096;
constexpr size_t SAID_MAX = 160;
// Bytes read from one opener before the others get their turn.
constexpr size_t READ_TURN = 64 * 1024;
// How often the watcher looks at an opener it has no pidfd for.
constexpr int NO_PIDFD_POLL_MS = 100;

} // namespace

// How an opener ended: filled in by the watcher, then `ended` is set.
struct OpenerEnd {
    std::atomic<bool> ended{false};
    int status = 0; // exit status; -1 when a signal ended it
    int signal = 0;
    bool path_missing = false; // a local path that named nothing then
};

namespace {

// The last non-empty line of an opener's output as a terminal may show it
// (it is outside input), at most SAID_MAX bytes.
std::string last_line(const std::string& out) {
    size_t end = out.size();
    while (end > 0 && std::isspace(static_cast<unsigned char>(out[end - 1]))) end--;
    if (end == 0) return "";
    const size_t lf = out.find_last_of("\r\n", end - 1);
    size_t begin = lf == std::string::npos ? 0 : lf + 1;
    while (out[begin] == ' ' || out[begin] == '\t') begin++;
    std::string line = out.substr(begin, end - begin);
    for (char& c : line)
        if (c == '\0') c = '?';
    SmplBuf_WChar raw, shown;
    put_os_path(raw, line.c_str());
    put_shown_text(shown, raw.data(), raw.length());
    std::string said;
    for (uint32_t i = 0; i < shown.length(); i++) {
        const std::string c = to_utf8(shown.data() + i, 1);
        if (said.size() + c.size() > SAID_MAX) {
            said += "...";
            break;
        }
        said += c;
    }
    return said;
}

// Why an opener that ended failed: for a status line in English (a
// sentence) and Japanese; `sentence` when the English begins with a capital
// that a console line writes small.
struct EndReason {
    std::string en, ja;
    bool sentence = false;
};

// xdg-open's exit statuses say what went wrong; another command's only
// that it failed.
EndReason end_reason(const std::string& program, const OpenerEnd& e) {
    if (e.status < 0) {
        const std::string s = std::to_string(e.signal);
        return {program + " was ended by signal " + s, program + " がシグナル " + s + " で終了しました"};
    }
    if (program == "xdg-open") {
        switch (e.status) {
        case 1: return {"xdg-open refused its arguments (status 1)", "xdg-open が引数を受け付けません(状態 1)"};
        case 2: return {"The file does not exist (xdg-open status 2)", "ファイルがありません(xdg-open 状態 2)", true};
        case 3:
            return {"No program is set up to open this kind of file (xdg-open status 3)",
                    "この種類のファイルを開くプログラムが設定されていません(xdg-open 状態 3)", true};
        case 4:
            return {"The program xdg-open started failed (status 4)", "xdg-open が起動したプログラムが失敗しました(状態 4)",
                    true};
        default: break;
        }
    }
    const std::string n = std::to_string(e.status);
    EndReason r{program + " ended with status " + n, program + " が状態 " + n + " で終了しました"};
    if (e.path_missing) {
        r.en += " (the file does not exist)";
        r.ja += "(ファイルがありません)";
    }
    return r;
}

// The console's line about an opener that ended with a failure.
std::string end_console_line(const std::string& program, const std::string& path, const OpenerEnd& e,
                             const std::string& said) {
    EndReason r = end_reason(program, e);
    if (r.sentence) r.en[0] = char(std::tolower(static_cast<unsigned char>(r.en[0])));
    std::string line = "The opener " + quoted(program) + " could not open " + path + ": " + r.en + ".";
    if (!said.empty()) line += " It said: " + said;
    return line;
}

// An opener being watched.
struct Watched {
    pid_t pid = -1;
    int pidfd = -1; // -1: looked at every NO_PIDFD_POLL_MS
    int out = -1;   // its output's reading end; -1 once it ended
    std::string output; // the end of it
    std::string program, path;
    std::shared_ptr<OpenerEnd> end;
};

// One thread for every opener: it reads their output and reaps each one
// as soon as it ends. Never destroyed: the program may end while it waits.
class Watcher {
public:
    // Watches w from now on; false when the thread cannot be started.
    bool add(Watched&& w) {
        std::lock_guard<std::mutex> g(_m);
        if (!_started) {
            int p[2];
            if (::pipe2(p, O_CLOEXEC | O_NONBLOCK) != 0) return false;
            try {
                _wake[0] = p[0];
                _wake[1] = p[1];
                std::thread([this] { run(); }).detach();
            } catch (const std::system_error&) {
                ::close(p[0]);
                ::close(p[1]);
                return false;
            }
            _started = true;
        }
        _incoming.push_back(std::move(w));
        _busy++;
        const char c = 1;
        // A full pipe holds a wake already.
        if (::write(_wake[1], &c, 1) < 0) {
        }
        return true;
    }
    // Until every opener has ended and been told.
    void wait_idle() {
        std::unique_lock<std::mutex> g(_m);
        _idle.wait(g, [&] { return _busy == 0; });
    }

private:
    void run() {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, nullptr);
        std::vector<Watched> list;
        std::vector<struct pollfd> pf;
        for (;;) {
            {
                std::lock_guard<std::mutex> g(_m);
                for (Watched& w : _incoming) list.push_back(std::move(w));
                _incoming.clear();
            }
            pf.assign(1, {_wake[0], POLLIN, 0});
            bool timed = false;
            for (const Watched& w : list) {
                if (w.pidfd >= 0) pf.push_back({w.pidfd, POLLIN, 0});
                else timed = true;
                if (w.out >= 0) pf.push_back({w.out, POLLIN, 0});
            }
            ::poll(pf.data(), nfds_t(pf.size()), timed ? NO_PIDFD_POLL_MS : -1);
            char b[64];
            while (::read(_wake[0], b, sizeof b) > 0) {
            }
            for (size_t i = 0; i < list.size();) {
                Watched& w = list[i];
                read_output(w);
                int st = 0;
                const pid_t r = ::waitpid(w.pid, &st, WNOHANG);
                if (r == 0 || (r < 0 && errno == EINTR)) {
                    i++;
                    continue;
                }
                finish(w, r == w.pid, st);
                list.erase(list.begin() + long(i));
            }
        }
    }

    static void read_output(Watched& w) {
        char b[4096];
        for (size_t turn = 0; w.out >= 0 && turn < READ_TURN;) {
            const ssize_t n = ::read(w.out, b, sizeof b);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return; // nothing more for now
            if (n == 0) {
                ::close(w.out);
                w.out = -1;
                return;
            }
            turn += size_t(n);
            w.output.append(b, size_t(n));
            if (w.output.size() > 2 * OUTPUT_KEPT) w.output.erase(0, w.output.size() - OUTPUT_KEPT);
        }
    }

    // What a process that outlives the opener writes later finds the pipe
    // closed: it was started with SIGPIPE ignored.
    void finish(Watched& w, bool reaped, int st) {
        read_output(w);
        if (w.out >= 0) ::close(w.out);
        if (w.pidfd >= 0) ::close(w.pidfd);
        OpenerEnd& e = *w.end;
        if (reaped && WIFSIGNALED(st)) {
            e.status = -1;
            e.signal = WTERMSIG(st);
        } else if (reaped && WIFEXITED(st)) {
            e.status = WEXITSTATUS(st);
        }
        if (e.status != 0) {
            e.path_missing = local_path_missing(w.path);
            ZVNCON::console_line(end_console_line(w.program, w.path, e, last_line(w.output)));
        }
        e.ended.store(true, std::memory_order_release);
        {
            std::lock_guard<std::mutex> g(_m);
            _busy--;
        }
        _idle.notify_all();
    }

    std::mutex _m;
    std::condition_variable _idle;
    std::vector<Watched> _incoming;
    int _busy = 0; // added and not yet told
    int _wake[2] = {-1, -1};
    bool _started = false;
};

Watcher& watcher() {
    static Watcher* w = new Watcher;
    return *w;
}

void wait_for_openers() { watcher().wait_idle(); }

// Starts an opener detached from the launching terminal (see the header),
// its output and errors into out_fd. The child, or -1 with errno telling
// why it could not start (a program not found or not runnable included).
pid_t spawn_detached(const char* const* argv, int out_fd) {
    _reap_children();
    std::vector<std::string> env = child_environment();
    std::vector<char*> envp;
    for (auto& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    // Everything the child needs is made before the fork.
    struct sigaction dfl, ign;
    std::memset(&dfl, 0, sizeof dfl);
    std::memset(&ign, 0, sizeof ign);
    dfl.sa_handler = SIG_DFL;
    ign.sa_handler = SIG_IGN;
    sigset_t none;
    sigemptyset(&none);
    const long open_max = ::sysconf(_SC_OPEN_MAX);
    const int fd_end = open_max > 0 && open_max < 65536 ? int(open_max) : 65536;
    const int null_fd = above_stdio(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (null_fd < 0) return -1;
    int err[2];
    if (::pipe2(err, O_CLOEXEC) != 0) {
        const int e = errno;
        ::close(null_fd);
        errno = e;
        return -1;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only calls that are safe in the child of a threaded program.
        ::setsid();
        for (int s = 1; s < NSIG; s++) ::sigaction(s, &dfl, nullptr);
        ::sigaction(SIGPIPE, &ign, nullptr);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::dup2(null_fd, 0);
        ::dup2(out_fd, 1);
        ::dup2(out_fd, 2);
        // Descriptors of other parts of the program may lack close-on-exec;
        // err[1] has it and tells a failed exec. A kernel without the flag:
        // each one closed.
        if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0)
            for (int fd = 3; fd < fd_end; fd++)
                if (fd != err[1]) ::close(fd);
        ::execvpe(argv[0], const_cast<char* const*>(argv), envp.data());
        const int e = errno;
        if (::write(err[1], &e, sizeof e) < 0) {
        }
        ::_exit(127);
    }
    const int fork_errno = errno;
    ::close(err[1]);
    ::close(null_fd);
    if (pid < 0) {
        ::close(err[0]);
        errno = fork_errno;
        return -1;
    }
    int e = 0;
    ssize_t n;
    while ((n = ::read(err[0], &e, sizeof e)) < 0 && errno == EINTR) {
    }
    ::close(err[0]);
    if (n == ssize_t(sizeof e)) {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        errno = e;
        return -1;
    }
    return pid;
}

// Runs program with the path as its one argument, without waiting.
OpenResult run_opener(const char* program, std::string path) {
    OpenResult res;
    if (!program || !program[0] || path.empty()) return res;
    res.program = program;
    res.path = path;
    // An argument never reads as an option.
    if (path[0] == '-') path = "./" + path;
    const char* argv[] = {program, path.c_str(), nullptr};
    int p[2] = {-1, -1};
    pid_t pid = -1;
    if (::pipe2(p, O_CLOEXEC) == 0) {
        p[0] = above_stdio(p[0]);
        p[1] = above_stdio(p[1]);
        if (p[0] >= 0 && p[1] >= 0) pid = spawn_detached(argv, p[1]);
    }
    const int e = errno;
    if (p[1] >= 0) ::close(p[1]);
    if (pid < 0) {
        if (p[0] >= 0) ::close(p[0]);
        res.error = e ? e : ENOENT;
        // Not found on PATH, rather than a program that is there and fails
        // to run (no interpreter, say), which exec tells the same.
        res.not_installed = res.error == ENOENT && !program_found(res.program);
        if (res.not_installed)
            ZVNCON::console_line("The opener " + quoted(res.program) + " is not installed; could not open " + res.path +
                                 ".");
        else
            ZVNCON::console_line("Could not start the opener " + quoted(res.program) + " to open " + res.path + ": " +
                                 std::strerror(res.error));
        return res;
    }
    ::fcntl(p[0], F_SETFL, ::fcntl(p[0], F_GETFL) | O_NONBLOCK);
    auto end = std::make_shared<OpenerEnd>();
    int pidfd = -1;
#ifdef SYS_pidfd_open
    pidfd = int(::syscall(SYS_pidfd_open, pid, 0));
#endif
    Watched w;
    w.pid = pid;
    w.pidfd = pidfd;
    w.out = p[0];
    w.program = res.program;
    w.path = res.path;
    w.end = end;
    if (!watcher().add(std::move(w))) {
        // Unwatched: reaped at the next start of a child.
        if (pidfd >= 0) ::close(pidfd);
        ::close(p[0]);
        reap_later(pid);
        end->ended.store(true, std::memory_order_release);
    }
    res.end = std::move(end);
    return res;
}

// ".." among the components, or an absolute path.
bool escapes_folder(const SmplBuf_WChar& r, uint32_t from) {
    if (from < r.length() && (r[int(from)] == L'/' || r[int(from)] == L'\\')) return true;
    uint32_t start = from;
    for (uint32_t i = from; i <= r.length(); i++) {
        if (i == r.length() || r[int(i)] == L'/' || r[int(i)] == L'\\') {
            if (i - start == 2 && r[int(start)] == L'.' && r[int(start + 1)] == L'.') return true;
            start = i + 1;
        }
    }
    return false;
}

} // namespace

bool OpenResult::running() const { return end && !end->ended.load(std::memory_order_acquire); }

std::string OpenResult::words() const {
    if (failed()) {
        if (g_lang == 0) {
            if (not_installed) return program + " がインストールされていません。開けません: " + path;
            return program + " を起動できません(" + std::strerror(error) + "): " + path;
        }
        if (not_installed) return program + " is not installed; could not open " + path;
        return "Could not start " + program + " (" + std::strerror(error) + ") to open " + path;
    }
    if (!end || !end->ended.load(std::memory_order_acquire) || end->status == 0) return "";
    const EndReason r = end_reason(program, *end);
    if (g_lang == 0) return r.ja + "。開けません: " + path;
    return r.en + "; could not open " + path;
}

std::string OpenerWatch::add(const OpenResult& r) {
    if (r.failed()) return r.words();
    if (r.end) _running.push_back(r);
    return "";
}

std::string OpenerWatch::take_failure() {
    for (size_t i = 0; i < _running.size();) {
        if (_running[i].running()) {
            i++;
            continue;
        }
        const std::string w = _running[i].words();
        _running.erase(_running.begin() + long(i));
        if (!w.empty()) return w;
    }
    return "";
}

OpenResult shell_open_default(SmplBuf_WChar& path) {
    if (path.empty()) return {};
    return run_opener("xdg-open", to_utf8(path));
}

OpenResult shell_open_default(SmplBuf_WChar&& path) { return shell_open_default(path); }

OpenResult shell_open_default(const wchar_t* folder, const wchar_t* name) {
    if (!folder) return {};
    SmplBuf_WChar p = name ? make_full_path(folder, name) : SmplBuf_WChar();
    if (!name) p << folder;
    return shell_open_default(p);
}

OpenResult shell_open_default(const char* folder, const char* name) {
    if (!folder) return {};
    SmplBuf_WChar p = name ? make_full_path(folder, name) : SmplBuf_WChar();
    if (!name) put_os_path(p, folder);
    return shell_open_default(p);
}

OpenResult shell_open_by_command(SmplBuf_WChar& path, const wchar_t* command) {
    if (path.empty() || !command) return {};
    return run_opener(to_utf8(command).c_str(), to_utf8(path));
}

OpenResult shell_open_by_command(SmplBuf_WChar&& path, const wchar_t* command) {
    return shell_open_by_command(path, command);
}

OpenResult shell_open_by_command(const wchar_t* path, const wchar_t* command) {
    if (!path || !command) return {};
    SmplBuf_WChar p;
    p << path;
    return shell_open_by_command(p, command);
}

OpenResult shell_open_by_command(const char* path, const char* command) {
    if (!path || !command) return {};
    return run_opener(command, path);
}

OpenResult shell_open_help(SmplBuf_WChar&& ref) {
    const wchar_t* r = ref.c_str();
    uint32_t n = ref.length();
    if (is_web_address(r, n)) return shell_open_default(ref);
    if (n >= 9 && starts_with_nocase(r, n, "APP_LOC:")) {
        if (escapes_folder(ref, 8)) return {};
        SmplBuf_WChar p = make_full_path(the_cwd._dir_exe, L"ZORVANE_Kestra");
        p << L"/";
        for (uint32_t i = 8; i < n; i++) p.push_back(r[i]);
        return shell_open_default(p);
    }
    if (escapes_folder(ref, 0)) return {};
    return shell_open_default(make_full_path(the_cwd._dir_docs, ref));
}

OpenResult shell_open_help(const wchar_t* ref) {
    SmplBuf_WChar b;
    b << ref;
    return shell_open_help(std::move(b));
}

} // namespace ZVN
