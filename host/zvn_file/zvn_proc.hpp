#pragma once
// Child processes: a command read through a pipe, and the desktop openers.
#include <sys/types.h>

#include <cstdint>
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
// Reaps finished children that nobody waits for; with wait, waits for all
// (openers still watched included).
void _reap_children(bool wait = false);

// The environment variables make passes to the commands it runs, found in
// env ("NAME=value" entries): empty unless MAKELEVEL is among them; then
// MAKEFLAGS, MFLAGS, MAKELEVEL, MAKEOVERRIDES, MAKE_TERMOUT, MAKE_TERMERR
// and the variables given on make's command line (listed in MAKEFLAGS).
std::vector<std::string> make_variables(const std::vector<std::string>& env);

// What became of a request to open a path. The opener runs on its own: a
// failure to start it is known at once (error); an opener that ends with a
// failure within OPENER_EARLY_MS is told on the console when it is noticed,
// and so is a local path that names nothing then. Every failure gives one
// console line naming the opener and the path; an opener nowhere on PATH
// is said to be not installed.
struct OpenResult {
    int error = 0; // errno of a start that failed; 0: started, or nothing to open
    bool not_installed = false; // the opener is nowhere on PATH
    std::string program, path;
    bool failed() const { return error != 0; }
    // For a status line, in the current language, the reason first and the
    // path last, so that a line too short for the path still says why:
    // "<program> is not installed; could not open <path>", or "Could not
    // start <program> (<reason>) to open <path>".
    std::string words() const;
};
constexpr uint32_t OPENER_EARLY_MS = 5000;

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
