#include <fcntl.h>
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
// An output file larger than this is emptied, its end kept, while the
// opener runs.
constexpr off_t OUTPUT_FILE_MAX = 256 * 1024;

// A file no one else can open, for an opener's output and errors: it needs
// nothing of the program, and it is gone when the last one writing it ends.
// Appended to, so that it can be emptied under its writers. /dev/null when
// none can be made, never our own streams; -1 when not even that opens.
int output_file() {
    const char* tmp = std::getenv("TMPDIR");
    const std::string dir = tmp && *tmp ? tmp : "/tmp";
    int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) {
        std::string name = dir + "/zvnkestra-opener-XXXXXX";
        fd = ::mkostemp(name.data(), O_APPEND | O_CLOEXEC);
        if (fd >= 0) ::unlink(name.c_str());
    }
    if (fd < 0) fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    return above_stdio(fd);
}

// An opener's output file and the end of it kept when it was emptied;
// used on the watcher's thread only.
struct Output {
    int fd = -1;
    std::string kept;

    ~Output() { close(); }
    void close() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    // The last OUTPUT_KEPT bytes written so far.
    std::string tail() const {
        std::string t = kept;
        struct stat st;
        if (fd >= 0 && ::fstat(fd, &st) == 0 && st.st_size > 0) {
            const off_t from = st.st_size > off_t(OUTPUT_KEPT) ? st.st_size - off_t(OUTPUT_KEPT) : 0;
            std::string b(size_t(st.st_size - from), '\0');
            const ssize_t n = ::pread(fd, b.data(), b.size(), from);
            t.append(b.data(), n > 0 ? size_t(n) : 0);
        }
        return t.size() > OUTPUT_KEPT ? t.substr(t.size() - OUTPUT_KEPT) : t;
    }
    void keep_small() {
        struct stat st;
        if (fd < 0 || ::fstat(fd, &st) != 0 || st.st_size <= OUTPUT_FILE_MAX) return;
        kept = tail();
        if (::ftruncate(fd, 0) != 0) {
        }
    }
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
    if (e.failed()) {
        e.path_missing = local_path_missing(path);
        ZVNCON::console_line(opener_end_line(program, path, e, opener_last_line(out.tail())));
    }
    out.close(); // what it left behind writes on into the file alone
    if (const std::shared_ptr<OpenerEnd> a = asked.lock()) {
        a->known = e.known;
        a->status = e.status;
        a->signal = e.signal;
        a->path_missing = e.path_missing;
        a->ended.store(true, std::memory_order_release);
    }
    Untold& u = untold();
    {
        std::lock_guard<std::mutex> g(u.m);
        u.count--;
    }
    u.cv.notify_all();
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
    out->fd = output_file();
    if (out->fd < 0) {
        res.error = errno ? errno : EMFILE;
        ZVNCON::console_line(opener_start_line(res));
        return res;
    }
    SpawnOptions o;
    o.out_fd = o.err_fd = out->fd;
    o.new_session = true;
    const pid_t pid = spawn_child(argv, o);
    if (pid < 0) {
        res.error = errno ? errno : ENOENT;
        // Not found on PATH, rather than a program that is there and fails
        // to run (no interpreter, say), which the spawn tells the same.
        res.not_installed = res.error == ENOENT && !program_found(res.program);
        ZVNCON::console_line(opener_start_line(res));
        return res;
    }
    auto end = std::make_shared<OpenerEnd>();
    {
        Untold& u = untold();
        std::lock_guard<std::mutex> g(u.m);
        u.count++;
    }
    ChildHooks hooks;
    hooks.tick = [out] { out->keep_small(); };
    hooks.ended = [asked = std::weak_ptr<OpenerEnd>(end), program = res.program, path = res.path,
                   out](const ChildEnd& c) { opener_ended(asked, program, path, *out, c); };
    end->child = watch_child(pid, std::move(hooks));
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

bool OpenResult::running() const {
    if (!end) return false;
    if (end->child) end->child->ended(); // reaps it where no watcher does
    return !end->ended.load(std::memory_order_acquire);
}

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
