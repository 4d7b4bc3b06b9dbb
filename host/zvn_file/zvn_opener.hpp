#pragma once
// Openers: "xdg-open" or an editor command with the path as its one
// argument, started without waiting for them.
//
// An opener gets what it would get from the user's shell: the environment
// the program was started with (less what make passed down to it, see
// child_environment), every signal at its default (but the C
// library's own two, see spawn_child), none blocked; and it starts
// detached from the launching terminal: in a session of its own with no
// controlling terminal, standard input from /dev/null, its output and
// errors into a pipe. The child watcher reads the pipe as it comes, for
// as long as anything writes it (the opener, a browser it became, what it
// left running), keeping only its end (the last 4 KiB, where a failure's
// last line is found): however much is written, what the program holds of
// it stays under 80 KiB. Beside each opener a small process
// (a shell that becomes cat, in a session of its own) waits until the
// program ends, or no writer is left, and then reads the pipe to its end,
// throwing away what comes: what is written after the program ended can
// neither end nor stall the writer.
//
// The watcher reaps the opener as soon as it ends; a failure is told on
// the console whenever it comes, one line naming the opener, the path, the
// reason and the last line the opener wrote. A failure to start is known at
// once: told on the console there and then, in the words of the result; an
// opener nowhere on PATH is said to be not installed. Nothing calls back into the
// asker: a screen keeps its results (OpenerWatch) and asks on its own
// thread whether one ended with a failure.
#include <memory>
#include <string>
#include <vector>

#include "core/utils/zvn_buffer.hpp"
#include "host/zvn_file/zvn_path.hpp"

namespace ZVN {

// Test hook: waits until every opener started so far has ended and its
// failure, if any, was told.
void _wait_for_openers();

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
    // The first of them that ended with a failure since the last call (its
    // words() say it, its path names what it failed on); a result with no
    // words when none did. Ended ones are forgotten.
    OpenResult take_failed();
    // The words of that failure; "" when none.
    std::string take_failure() { return take_failed().words(); }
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
// A page installed with the program: rel in the folder beside it (the
// manual's "ZORVANE_Kestra", the commander's "docs"), handed to the opener
// by an absolute path whatever the documents or working folder; nothing
// when rel leaves that folder.
OpenResult shell_open_own_page(const wchar_t* folder, const wchar_t* rel);

} // namespace ZVN
