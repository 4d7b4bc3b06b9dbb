#include "host/zvn_file/zvn_proc.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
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

// Children nobody waits for, and the openers being watched. Never destroyed:
// a watcher may still run while the program ends.
struct Reaper {
    std::mutex lock;
    std::condition_variable watch_ended;
    int watching = 0;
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
    Reaper& rp = reaper();
    std::unique_lock<std::mutex> g(rp.lock);
    if (wait) rp.watch_ended.wait(g, [&] { return rp.watching == 0; });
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

// Whether program can be found as posix_spawnp looks for it: itself when
// it holds a '/', else in the folders of PATH (the system's default path
// when PATH is unset).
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

// Watches an opener that started: one that ends with a failure within
// OPENER_EARLY_MS is told on the console; after that it is left to be
// reaped quietly. Polls on its own thread, so the caller never waits.
void watch_opener(pid_t pid, const std::string& program, const std::string& path) {
    Reaper& rp = reaper();
    {
        std::lock_guard<std::mutex> g(rp.lock);
        rp.watching++;
    }
    auto done = [&rp] {
        {
            std::lock_guard<std::mutex> g(rp.lock);
            rp.watching--;
        }
        rp.watch_ended.notify_all();
    };
    const uint32_t t0 = ZVNSYS::u32GetTick_ms();
    try {
        std::thread([=] {
            for (;;) {
                int st = 0;
                const pid_t r = ::waitpid(pid, &st, WNOHANG);
                const bool early = ZVNSYS::u32GetTick_ms() - t0 < OPENER_EARLY_MS;
                if (r == pid) {
                    if (early && WIFEXITED(st) && WEXITSTATUS(st) != 0)
                        ZVNCON::console_line("The opener " + quoted(program) + " for " + path +
                                             " ended with status " + std::to_string(WEXITSTATUS(st)) +
                                             (local_path_missing(path) ? "; the file does not exist." : "."));
                    else if (early && WIFSIGNALED(st))
                        ZVNCON::console_line("The opener " + quoted(program) + " for " + path +
                                             " was ended by signal " + std::to_string(WTERMSIG(st)) + ".");
                    break;
                }
                if (r < 0 && errno != EINTR) break;
                if (!early) {
                    reap_later(pid);
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            done();
        }).detach();
    } catch (const std::system_error&) {
        reap_later(pid);
        done();
    }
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
    const pid_t pid = spawn_child(argv, -1);
    if (pid < 0) {
        res.error = errno ? errno : ENOENT;
        // Not found on PATH, rather than a program that is there and fails
        // to run (no interpreter, say), which spawning tells the same.
        res.not_installed = res.error == ENOENT && !program_found(res.program);
        if (res.not_installed)
            ZVNCON::console_line("The opener " + quoted(res.program) + " is not installed; could not open " + res.path +
                                 ".");
        else
            ZVNCON::console_line("Could not start the opener " + quoted(res.program) + " to open " + res.path + ": " +
                                 std::strerror(res.error));
        return res;
    }
    watch_opener(pid, res.program, res.path);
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

std::string OpenResult::words() const {
    if (!failed()) return "";
    if (g_lang == 0) {
        if (not_installed) return program + " がインストールされていません。開けません: " + path;
        return program + " を起動できません(" + std::strerror(error) + "): " + path;
    }
    if (not_installed) return program + " is not installed; could not open " + path;
    return "Could not start " + program + " (" + std::strerror(error) + ") to open " + path;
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
