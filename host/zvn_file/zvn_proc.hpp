#pragma once
// Child processes: a command read through a pipe, and the desktop openers.
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/utils/zvn_buffer.hpp"
#include "host/zvn_file/zvn_child.hpp"
#include "host/zvn_file/zvn_path.hpp"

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
    // (when not null) as the child's working folder, checked first, and the
    // child leading a process group of its own.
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

// Test hook: waits until every opener started so far has ended and its
// failure, if any, was told.
void _wait_for_openers();

// Openers: "xdg-open" or an editor command with the path as its one
// argument. An opener gets what it would get from the user's shell: the
// environment the program was started with, every signal at its default,
// none blocked; and it starts detached from the launching terminal: in a
// session of its own with no controlling terminal, standard input from
// /dev/null, its output and errors into a file of its own that needs
// nothing of the program (what it, or a browser it became, writes after
// the program ended can neither end nor stall it). The child watcher reaps
// it as soon as it ends; a failure is told on the console whenever it
// comes, one line naming the opener, the path, the reason and the last line
// the opener wrote. A failure to start is
// known at once: told on the console there and then, and in the result; an
// opener nowhere on PATH is said to be not installed. Nothing calls back
// into the asker: a screen keeps its results (OpenerWatch) and asks on its
// own thread whether one ended with a failure.
struct OpenerEnd;

// What became of a request to open a path.
struct OpenResult {
    int error = 0; // errno of a start that failed; 0: started, or nothing to open
    bool not_installed = false; // the opener is nowhere on PATH
    std::string program, path;
    std::shared_ptr<const OpenerEnd> end; // set once it started; filled in when it ends
    bool failed() const { return error != 0; }
    // The opener started and has not ended yet.
    bool running() const;
    // For a status line, in the current language, the reason first and the
    // path last, so that a line too short for the path still says why: a
    // start that failed ("<program> is not installed; could not open
    // <path>", "Could not start <program> (<reason>) to open <path>"), or
    // an opener that ended with a failure ("No program is set up to open
    // this kind of file (xdg-open status 3); could not open <path>",
    // "<program> ended with status <n>; could not open <path>") or whose
    // status could not be learned ("The exit status of <program> could not
    // be learned; it may not have opened <path>"); "" while it runs, after
    // a success and when nothing was opened.
    std::string words() const;
};

// The openers a screen started, kept so that it can say their failure on
// its status line whenever it comes. Used on the screen's own thread.
class OpenerWatch {
public:
    // Keeps r while its opener runs; the words of its failure to start ("":
    // it started, or there was nothing to open).
    std::string add(const OpenResult& r);
    // The words of a failure one of them ended with since the last call;
    // "" when none did. Ended ones are forgotten.
    std::string take_failure();
    void clear() { _running.clear(); }

private:
    std::vector<OpenResult> _running;
};

OpenResult shell_open_default(const wchar_t* folder, const wchar_t* name);
OpenResult shell_open_default(const char* folder, const char* name);
OpenResult shell_open_default(SmplBuf_WChar& path);
OpenResult shell_open_default(SmplBuf_WChar&& path);
OpenResult shell_open_by_command(const wchar_t* path, const wchar_t* command);
OpenResult shell_open_by_command(SmplBuf_WChar& path, const wchar_t* command);
OpenResult shell_open_by_command(SmplBuf_WChar&& path, const wchar_t* command);
OpenResult shell_open_by_command(const char* path, const char* command);
OpenResult shell_open_help(SmplBuf_WChar&& ref);
OpenResult shell_open_help(const wchar_t* ref);

} // namespace ZVN
