#pragma once
// The mirror of the serial terminal on the text console the program was
// started from, and the console's byte input.
#include <cstdint>
#include <string>

#include "core/term/zvn_term.hpp"
#include "core/utils/zvn_stream.hpp"
#include "host/linux_term/zvn_wrtcon.hpp"

struct _tsZVNTERM_FILE;

// A terminal drawn on standard output with ANSI cursor positioning. The
// first one built switches standard input to raw mode when it is a terminal.
// Its output goes through the console queue (zvn_console_out.hpp), so a
// terminal that takes nothing never holds the caller.
class ZVNTerm_LinuxConsole : public ZVNTERM::ITerm {
public:
    // Real milliseconds close_term() gives queued output to reach the terminal.
    static constexpr int CLOSE_DRAIN_MS = 300;

    ZVNTerm_LinuxConsole(uint8_t columns, uint8_t rows);
    ~ZVNTerm_LinuxConsole() override;

    void setup() {}
    // Queues the marked rows and the cursor position. Once console output
    // was dropped and the queue has drained, it first writes the line that
    // says how much (into the mirror, which is then drawn whole, or straight
    // to the console while the mirror is hidden); then the lines for the
    // person that wait for the mirror, each on a row of its own
    // (ZVNCON::console_take_mirror_lines).
    void refresh() override;
    // The bytes refresh() would write for the current marks (marks kept).
    std::string _render() const;
    // The line for console output dropped (lang 1 English, else Japanese).
    static std::string dropped_line(uint64_t bytes, int lang);

    // Queues what `clear` writes: the screen and its scrollback cleared,
    // the cursor home; lines for the person go straight out from then on,
    // starting on the top row (ZVNCON::console_clear). For the end of the
    // program, before its teardown (what that says stays readable) and
    // close_term(): a terminal nobody reads holds nobody up, and is not
    // cleared later. An end that comes before the writer has written it
    // writes it itself (ZVNCON::console_end_now).
    static void queue_clear();
    // Sends the lines that wait for the mirror straight out, waits
    // (bounded) for queued output, then puts the console back into the
    // mode it had at start.
    static void close_term();
    // Puts the console's mode back at once, waiting for nothing (no lock,
    // no queued output): for a process that ends now. Async-signal-safe.
    static void restore_mode_now();
    static bool is_raw();
};

// Bytes typed on the console: -1 when none is waiting or the console is
// not in raw mode. Never blocks.
class ZVN_GetChar_CONIO : public ZVN::IStreamIn {
public:
    int get_a_byte() override;
};

// Switches the console to raw input (only when standard input is a
// terminal); later calls do nothing. Called by the first console built.
void _zvn_console_enter_raw();
// Test hook: forget that a console was built (the mode must be restored).
void _zvn_console_forget_first();

// The program's console mirror and console input.
extern ZVNTerm_LinuxConsole con_screen;
extern ZVN_GetChar_CONIO con_keyboard;
namespace ZVNTERM {
extern ZVNTerm_LinuxConsole& the_sys_console;
}

// Hooks for the plain-function settings layer.
int ZVNTERM_iPutC(int c);
int ZVNTERM_iGetC();
void ZVNTERM_vInitVSCON(_tsZVNTERM_FILE* file, ZVN::IStreamOut* out, ZVN::IStreamIn* in);
