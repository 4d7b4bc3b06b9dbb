#pragma once
// Child processes: a command read through a pipe, and the desktop openers.
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/utils/zvn_buffer.hpp"
#include "host/zvn_file/zvn_path.hpp"

namespace ZVN {

// A shell command whose standard output is read line by line, without
// blocking.
class ZvnCmdPipe {
public:
    ZvnCmdPipe(const char* command, int max_line);
    // The same with workdir (when not null) as the child's working folder,
    // checked first, and the child leading a process group of its own.
    ZvnCmdPipe(const char* command, int max_line, const char* workdir);
    ~ZvnCmdPipe();
    ZvnCmdPipe(const ZvnCmdPipe&) = delete;
    ZvnCmdPipe& operator=(const ZvnCmdPipe&) = delete;

    // True while the output has not ended (or the child still runs).
    bool available();
    // One line with its line end; true with an empty line when none is
    // complete yet (waits up to wait_ms for one); false at the end.
    bool readline(ZVNUTILS::SmplBuf_Byte& line, int wait_ms = 0);
    // Closes the pipe and waits for the child; its wait status.
    int _close();
    // Ends the child's process group (TERM, KILL after 500 ms) and reaps it.
    int terminate();
    bool started() const { return _pid > 0; }
    int exit_status() const { return _status; }

private:
    bool _fill(int wait_ms);
    bool _take_line(ZVNUTILS::SmplBuf_Byte& line);

    int _max_line;
    int _fd = -1;
    pid_t _pid = -1;
    int _status = -1;
    bool _eof = false;
    std::string _pending;
};

// Starts argv (argv[0] searched on PATH) with standard input from
// /dev/null, standard output to out_fd (-1: inherited), no other
// descriptor, and the SDK variables in its environment; when the program
// was started by make, without the variables that make passes down (its
// flags, level and command-line variables). Returns the child, or -1 with
// errno telling why it could not start (a program not found or not
// runnable included).
// With workdir (not null) the child starts there; with new_group it leads a
// process group of its own.
pid_t spawn_child(const char* const* argv, int out_fd, const char* workdir = nullptr, bool new_group = false);
// Reaps finished children of ZvnCmdPipe that nobody waits for; with wait,
// waits for them, and first for every opener to end and be told (tests).
void _reap_children(bool wait = false);

// The environment variables make passes to the commands it runs, found in
// env ("NAME=value" entries): empty unless MAKELEVEL is among them; then
// MAKEFLAGS, MFLAGS, MAKELEVEL, MAKEOVERRIDES, MAKE_TERMOUT, MAKE_TERMERR
// and the variables given on make's command line (listed in MAKEFLAGS).
std::vector<std::string> make_variables(const std::vector<std::string>& env);

// Openers: "xdg-open" or an editor command with the path as its one
// argument. An opener starts detached from the launching terminal: in a
// session of its own with no controlling terminal, standard input from
// /dev/null, its output and errors into a pipe of ours, every signal at its
// default and none blocked but SIGPIPE ignored (a browser it became may
// outlive the program and the pipe's reader). One watcher thread, started
// with the first opener and never ended (nothing waits for it at exit),
// reads what they write and reaps each as soon as it ends; a failure is told
// on the console whenever it comes, one line naming the opener, the path,
// the reason and the last line the opener wrote. A failure to start is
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
    // "<program> ended with status <n>; could not open <path>"); "" while it
    // runs, after a success and when nothing was opened.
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
