/*
 * Runs a shell command as a child and hands out its output in pieces of limited length. _fill()
 * moves bytes from the non-blocking pipe into _pending, and _take_line() cuts lines from there.
 * The child is held until _keep_status() stores its status, after available() has seen the end or
 * _close() has waited. Groups of build steps are also listed in a table of atomics, so
 * end_build_steps_now() needs no ZvnCmdPipe object.
 */
#include "host/zvn_file/zvn_proc.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>

#include "host/zvn_file/zvn_child.hpp"

namespace ZVN {

// With less than 2, _take_line() would have a limit of 0 and never hand out a byte.
ZvnCmdPipe::ZvnCmdPipe(const char* command, int max_line) : _max_line(max_line < 2 ? 2 : max_line) {
    _start(command, SpawnOptions());
}

ZvnCmdPipe::ZvnCmdPipe(const char* command, int max_line, const char* workdir)
    : _max_line(max_line < 2 ? 2 : max_line) {
    struct stat st;
    // Nothing is started then, and _close() returns 0, so started() is what tells this case apart.
    if (workdir && (::stat(workdir, &st) != 0 || !S_ISDIR(st.st_mode))) return;
    SpawnOptions o;
    o.workdir = workdir;
    o.new_group = true;
    o.env = ChildEnv::BUILD;
    _start(command, o);
}

namespace {

// The process groups of the build steps that run (0: a free slot), for a
// forced end.
std::atomic<pid_t> s_build_groups[8];
static_assert(std::atomic<pid_t>::is_always_lock_free);

void forget_build_group(pid_t group) {
    for (std::atomic<pid_t>& g : s_build_groups) {
        // A failed exchange overwrites `was`, hence the fresh copy for each slot. A group already
        // forgotten matches none, so a second call does nothing.
        pid_t was = group;
        if (g.compare_exchange_strong(was, 0)) return;
    }
}

void keep_build_group(pid_t group) {
    for (std::atomic<pid_t>& g : s_build_groups) {
        pid_t was = 0;
        if (g.compare_exchange_strong(was, group)) return;
    }
}

} // namespace

void end_build_steps_now() {
    // Free slots must be skipped: kill() with 0 would signal the caller's own group.
    for (std::atomic<pid_t>& g : s_build_groups)
        if (const pid_t group = g.load()) ::kill(-group, SIGKILL);
}

void ZvnCmdPipe::_start(const char* command, SpawnOptions o) {
    if (!command) return;
    int p[2];
    if (::pipe2(p, O_CLOEXEC) != 0) return;
    const int rd = above_stdio(p[0]), wr = above_stdio(p[1]);
    if (rd >= 0 && wr >= 0) {
        const char* argv[] = {"/bin/sh", "-c", command, nullptr};
        o.out_fd = wr;
        if (o.new_group) o.err_fd = wr;
        ChildHooks hooks;
        // Its group is let go once it has been reaped.
        if (o.new_group) hooks.ended = [](const ChildEnd& c) { forget_build_group(c.pid()); };
        _child = spawn_child(argv, o, std::move(hooks));
    }
    // While this copy of the write end stays open, read() would never report the end of the
    // output.
    if (wr >= 0) ::close(wr);
    if (!_child) {
        if (rd >= 0) ::close(rd);
        return;
    }
    _pid = _child->pid();
    // The hook can run before the group is listed. Without the second look its number would stay
    // in the table, and the system may give it to another process.
    if (o.new_group) {
        keep_build_group(_pid);
        if (_child->ended()) forget_build_group(_pid); // its hook may have run already
    }
    // Only the read end is made non-blocking; the child's writes still wait when the pipe is full.
    _started = true;
    ::fcntl(rd, F_SETFL, ::fcntl(rd, F_GETFL) | O_NONBLOCK);
    _fd = rd;
}

// The child goes on being watched: reaped when it ends.
ZvnCmdPipe::~ZvnCmdPipe() {
    if (_fd >= 0) ::close(_fd);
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
            // Ends the call even if the command writes without pause; what is left waits in the
            // pipe.
            if (_pending.size() >= size_t(_max_line)) return true;
            continue;
        }
        if (r == 0) _eof = true;
        else if (errno == EINTR) continue;
        return r == 0;
    }
}

bool ZvnCmdPipe::_take_line(ZVNUTILS::SmplBuf_Byte& line) {
    // With _max_line 10 the limit is 9: "abc\n" comes out as 4 bytes, and a longer line in pieces
    // of 9. After the end of output an unfinished last line is handed out as it is.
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

void ZvnCmdPipe::_keep_status() {
    if (!_child) return;
    _status = _child->status().value_or(STATUS_UNKNOWN);
    // Letting the child go makes later calls return at once, so the status is stored once.
    _child.reset();
    _pid = -1;
}

bool ZvnCmdPipe::available() {
    if (_fd < 0) return false;
    _fill(0);
    if (!_eof || !_pending.empty()) return true;
    // End of output: keep the status once the child has gone.
    if (_child && !_child->ended()) return true;
    ::close(_fd);
    _fd = -1;
    _keep_status();
    return false;
}

bool ZvnCmdPipe::readline(ZVNUTILS::SmplBuf_Byte& line, int wait_ms) {
    if (_fd < 0) return true;
    if (line.is_owner() || line.capacity() == 0) line.reserve(uint32_t(_max_line));
    line.resize(0);
    // Lines already read come first, without waiting.
    if (_take_line(line)) return true;
    _fill(wait_ms);
    if (_take_line(line)) return true;
    return !_eof;
}

int ZvnCmdPipe::_close() {
    if (!_started) return 0;
    // Closed before the wait, since a child blocked on a full pipe would never end.
    if (_fd >= 0) ::close(_fd);
    _fd = -1;
    if (_child) _child->wait();
    _keep_status();
    return _status;
}

int ZvnCmdPipe::terminate() {
    // Once the status is kept _pid is -1, and -_pid would name process 1.
    if (_child) {
        ::kill(-_pid, SIGTERM);
        if (!_child->wait(500)) {
            ::kill(-_pid, SIGKILL);
            _child->wait();
        }
        // What the group left behind goes too.
        ::kill(-_pid, SIGKILL);
    }
    return _close();
}

} // namespace ZVN
