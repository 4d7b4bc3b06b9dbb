#include <fcntl.h>
#include <poll.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include "host/linux_term/zvn_console_out.hpp"
#include "host/zvn_file/zvn_child.hpp"
#include "host/zvn_file/zvn_cwd.hpp"
#include "host/zvn_file/zvn_opener_internal.hpp"

namespace ZVN {

namespace {

// Whether program can be found as a spawn looks for it: itself when it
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

// The end of an opener's output that is kept.
constexpr size_t OUTPUT_KEPT = 4096;
// The most read at once.
constexpr size_t OUTPUT_READ = 64 * 1024;
// The most read of an output at one look: a fast writer cannot keep the
// watcher from its other children.
constexpr size_t OUTPUT_READ_TURN = 1 << 20;

// /dev/null for writing, above the standard streams; -1 when it does not
// open.
int null_out() { return above_stdio(::open("/dev/null", O_WRONLY | O_CLOEXEC)); }

// An opener's output: the read end of the pipe it writes, read by the
// watcher for as long as anything writes it, and the write end of the pipe
// whose end lets its keeper read on. Used on the watcher's thread only.
struct Output {
    int fd = -1;          // the watcher's once handed to it
    int keeper_wait = -1; // closed once no writer is left
    // The last bytes read, 2 * OUTPUT_KEPT at most between reads: its room
    // is made at the start, so that reading on never allocates.
    std::string kept;

    Output() { kept.reserve(2 * OUTPUT_KEPT + OUTPUT_READ); }
    ~Output() {
        if (keeper_wait >= 0) ::close(keeper_wait);
    }
    // Reads what is there (up to a turn's worth); false once no writer is
    // left. The descriptor blocks (the keeper shares its flags): it is read
    // only when it says it can be, and nobody else reads it meanwhile.
    bool read_on() noexcept {
        if (keeper_wait < 0) return false;
        char b[OUTPUT_READ];
        for (size_t turn = 0; turn < OUTPUT_READ_TURN;) {
            struct pollfd p = {fd, POLLIN, 0};
            if (::poll(&p, 1, 0) <= 0) return true;
            const ssize_t n = ::read(fd, b, sizeof b);
            if (n > 0) {
                turn += size_t(n);
                kept.append(b, size_t(n));
                if (kept.size() > 2 * OUTPUT_KEPT) kept.erase(0, kept.size() - OUTPUT_KEPT);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            ::close(keeper_wait);
            keeper_wait = -1;
            return false;
        }
        return true;
    }
    std::string tail() const { return kept.size() > OUTPUT_KEPT ? kept.substr(kept.size() - OUTPUT_KEPT) : kept; }
};

// Openers started and not yet told (the test hook waits for none).
struct Untold {
    std::mutex m;
    std::condition_variable cv;
    int count = 0;
};
Untold& untold() {
    static Untold* u = new Untold; // never destroyed: the watcher may use it at exit
    return *u;
}
void count_untold(int by) {
    Untold& u = untold();
    {
        std::lock_guard<std::mutex> g(u.m);
        u.count += by;
    }
    u.cv.notify_all();
}

// The opener ended: its end kept for the asker, its failure told.
void opener_ended(const std::weak_ptr<OpenerEnd>& asked, const std::string& program, const std::string& path,
                  Output& out, const ChildEnd& child) {
    OpenerEnd e;
    const std::optional<int> st = child.status();
    e.known = st && (WIFEXITED(*st) || WIFSIGNALED(*st));
    if (e.known && WIFSIGNALED(*st)) {
        e.status = -1;
        e.signal = WTERMSIG(*st);
    } else if (e.known) {
        e.status = WEXITSTATUS(*st);
    }
    if (e.failed()) e.path_missing = local_path_missing(path);
    // Told or not (a line that could not be built), the asker learns the end.
    auto ended = [&] {
        if (const std::shared_ptr<OpenerEnd> a = asked.lock()) {
            a->known = e.known;
            a->status = e.status;
            a->signal = e.signal;
            a->path_missing = e.path_missing;
            a->ended.store(true, std::memory_order_release);
        }
        count_untold(-1);
    };
    try {
        if (e.failed()) {
            out.read_on(); // what it wrote last
            ZVNCON::console_line(opener_end_line(program, path, e, opener_last_line(out.tail())));
        }
    } catch (...) {
        ended();
        throw; // said by the watcher
    }
    ended();
}

// The pipe for an opener's output, and its keeper started: out gets the
// read end and the keeper's wait, into the write end. false (errno telling
// why) when either could not be made.
bool output_pipe(Output& out, int& into) {
    int p[2], w[2];
    if (::pipe2(p, O_CLOEXEC) != 0) return false;
    if (::pipe2(w, O_CLOEXEC) != 0) {
        const int e = errno;
        ::close(p[0]);
        ::close(p[1]);
        errno = e;
        return false;
    }
    out.fd = above_stdio(p[0]);
    into = above_stdio(p[1]);
    out.keeper_wait = above_stdio(w[1]);
    const int keeper_fd3 = above_stdio(w[0]), null = null_out();
    // The keeper waits until its descriptor 3 ends (the program ended, or
    // no writer is left), then reads the pipe to its end.
    std::shared_ptr<const ChildEnd> keeper;
    if (out.fd >= 0 && into >= 0 && out.keeper_wait >= 0 && keeper_fd3 >= 0 && null >= 0) {
        const char* argv[] = {"/bin/sh", "-c", "read -r x <&3; exec cat 3<&-", nullptr};
        SpawnOptions o;
        o.in_fd = out.fd;
        o.out_fd = o.err_fd = null;
        o.fd3 = keeper_fd3;
        o.new_session = true;
        keeper = spawn_child(argv, o);
    }
    const int e = errno;
    for (int f : {keeper_fd3, null})
        if (f >= 0) ::close(f);
    if (keeper) return true;
    for (int* f : {&out.fd, &into, &out.keeper_wait}) {
        if (*f >= 0) ::close(*f);
        *f = -1;
    }
    errno = e;
    return false;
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
    auto out = std::make_shared<Output>();
    int into = -1;
    // Without its pipe, the opener still starts, its output thrown away.
    if (!output_pipe(*out, into)) into = null_out();
    if (into < 0) {
        res.error = errno ? errno : EMFILE;
        ZVNCON::console_line(opener_start_words(res, 1) + ".");
        return res;
    }
    auto end = std::make_shared<OpenerEnd>();
    SpawnOptions o;
    o.out_fd = o.err_fd = into;
    o.new_session = true;
    ChildHooks hooks;
    hooks.ended = [asked = std::weak_ptr<OpenerEnd>(end), program = res.program, path = res.path,
                   out](const ChildEnd& c) { opener_ended(asked, program, path, *out, c); };
    count_untold(1); // before its end can be told
    const bool started = spawn_child(argv, o, std::move(hooks)) != nullptr;
    const int e = errno;
    ::close(into);
    if (out->fd >= 0) {
        if (started) watch_output(out->fd, [out] { return out->read_on(); });
        else ::close(out->fd);
    }
    if (!started) {
        count_untold(-1);
        res.error = e ? e : ENOENT;
        // Not found on PATH, rather than a program that is there and fails
        // to run (no interpreter, say), which the spawn tells the same.
        res.not_installed = res.error == ENOENT && !program_found(res.program);
        ZVNCON::console_line(opener_start_words(res, 1) + ".");
        return res;
    }
    res.end = std::move(end);
    return res;
}

// ".." among the components, or an absolute path.
bool escapes_folder(const SmplBuf_WChar& r) {
    if (!r.empty() && (r[0] == L'/' || r[0] == L'\\')) return true;
    uint32_t start = 0;
    for (uint32_t i = 0; i <= r.length(); i++) {
        if (i == r.length() || r[int(i)] == L'/' || r[int(i)] == L'\\') {
            if (i - start == 2 && r[int(start)] == L'.' && r[int(start + 1)] == L'.') return true;
            start = i + 1;
        }
    }
    return false;
}

} // namespace

bool OpenResult::running() const { return end && !end->ended.load(std::memory_order_acquire); }

void _wait_for_openers() {
    Untold& u = untold();
    std::unique_lock<std::mutex> g(u.m);
    u.cv.wait(g, [&] { return u.count == 0; });
}


std::string OpenerWatch::add(const OpenResult& r) {
    if (r.failed()) return r.words();
    if (r.end) _running.push_back(r);
    return "";
}

OpenResult OpenerWatch::take_failed() {
    for (size_t i = 0; i < _running.size();) {
        if (_running[i].running()) {
            i++;
            continue;
        }
        OpenResult r = std::move(_running[i]);
        _running.erase(_running.begin() + long(i));
        if (!r.words().empty()) return r;
    }
    return {};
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
    if (n >= 9 && starts_with_nocase(r, n, "APP_LOC:")) return shell_open_own_page(L"ZORVANE_Kestra", r + 8);
    if (escapes_folder(ref)) return {};
    return shell_open_default(make_full_path(the_cwd._dir_docs, ref));
}

OpenResult shell_open_own_page(const wchar_t* folder, const wchar_t* rel) {
    SmplBuf_WChar r;
    r << rel;
    if (escapes_folder(r)) return {};
    SmplBuf_WChar p = make_full_path(the_cwd._dir_exe, folder);
    p << L"/" << rel;
    return shell_open_default(p);
}

OpenResult shell_open_help(const wchar_t* ref) {
    SmplBuf_WChar b;
    b << ref;
    return shell_open_help(std::move(b));
}

} // namespace ZVN
