#pragma once
// Child processes: a command whose output is read through a pipe.
#include <sys/types.h>

#include <memory>
#include <string>

#include "core/utils/zvn_buffer.hpp"
#include "host/zvn_file/zvn_child.hpp"

namespace ZVN {

// A shell command whose standard output is read line by line, without
// blocking. Its child is started and reaped as every child is
// (zvn_child.hpp).
class ZvnCmdPipe {
public:
    // The status kept while the child has not been closed, or when how it
    // ended could not be learned: never a success.
    static constexpr int STATUS_UNKNOWN = -1;

    // With the environment the program was started with.
    ZvnCmdPipe(const char* command, int max_line);
    // A step of the firmware build: with the build's variables, workdir
    // (when not null) as the child's working folder, checked first, its
    // standard error into the pipe too (what the command does not send
    // elsewhere), and the child leading a process group of its own, which
    // end_build_steps_now() ends.
    ZvnCmdPipe(const char* command, int max_line, const char* workdir);
    ~ZvnCmdPipe();
    ZvnCmdPipe(const ZvnCmdPipe&) = delete;
    ZvnCmdPipe& operator=(const ZvnCmdPipe&) = delete;

    // True while the output has not ended (or the child still runs).
    bool available();
    // One line with its line end; true with an empty line when none is
    // complete yet (waits up to wait_ms for one); false at the end.
    bool readline(ZVNUTILS::SmplBuf_Byte& line, int wait_ms = 0);
    // Closes the pipe and waits for the child; its wait status
    // (STATUS_UNKNOWN when it could not be learned), 0 when none started.
    int _close();
    // Ends the child's process group (TERM, KILL after 500 ms) and waits
    // for it; its status as _close() gives it.
    int terminate();
    bool started() const { return _started; }
    int exit_status() const { return _status; }

private:
    void _start(const char* command, SpawnOptions o);
    bool _fill(int wait_ms);
    bool _take_line(ZVNUTILS::SmplBuf_Byte& line);
    // Keeps the ended child's status and lets it go.
    void _keep_status();

    int _max_line;
    int _fd = -1;
    pid_t _pid = -1;
    std::shared_ptr<const ChildEnd> _child; // until its status is kept
    bool _started = false;
    int _status = STATUS_UNKNOWN;
    bool _eof = false;
    std::string _pending;
};

// Ends the process groups of the build steps that run (SIGKILL) at once,
// waiting for nothing: for a process that ends now, as a quit does that
// cannot wait for the application pass. Async-signal-safe: it loads
// lock-free atomics and calls kill(2).
void end_build_steps_now();

} // namespace ZVN
