#pragma once
// Output to the console the program was started from, without ever making
// the caller wait for the terminal (a stopped pager, a pseudo-terminal
// nobody reads): bytes are queued, at most CONSOLE_QUEUE_MAX, and a writer
// thread of their own writes them to standard output. A write that finds no
// room is dropped whole, so no escape sequence is cut, and counted; once
// the queue has drained, console_take_drained_drops() gives the count, once.
// The thread starts with the first write; only an end that cannot wait
// stops it (console_end_now): the process may end while it waits on the
// terminal. It writes to a terminal or a pipe through a description of
// its own that does not block (the terminal's own stays blocking for the
// shell), waiting for room in poll(2); to a file through standard output
// itself.
//
// Three kinds of writes share the terminal:
// - console_write: drawing (the mirror's rows, a clear), queued as it is;
// - console_stream: the console stream (WrtCon), queued as it comes;
// - console_line: a line for the person. Once console_lines_to_mirror()
//   was called, lines wait for the console mirror, which puts them into
//   its rows (console_take_mirror_lines), so that its repaints keep them;
//   while the mirror is hidden, and before that call or after the exit's
//   clear (console_clear), they go straight out.
//
// A line one thread's stream has left open holds what other threads write
// meanwhile, gathered by thread: each thread's stream into whole lines,
// its other writes after them. The line is let go when it ends, when its
// thread wrote nothing for CONSOLE_OPEN_LINE_MS, or when what waits has
// waited CONSOLE_WAIT_MAX_MS, whichever comes first (program time). Then
// the whole lines and other writes follow in order, each line and each
// other thread's stream on a line of its own, and after them the line the
// earliest waiting thread began, which holds the rest in turn. So each
// thread's text goes out in its own order, never on another thread's
// line, and waits CONSOLE_WAIT_MAX_MS at most behind others' lines.
//
// What waits behind an open line (CONSOLE_HOLD_MAX bytes at most) or for
// the mirror and finds no room is dropped and counted with the rest.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ZVNCON {

constexpr size_t CONSOLE_QUEUE_MAX = 256 * 1024;
// Bytes waiting behind other threads' open lines at most; the same for
// the lines waiting for the mirror.
constexpr size_t CONSOLE_HOLD_MAX = 64 * 1024;
// An open line is let go once its thread was quiet this long...
constexpr uint32_t CONSOLE_OPEN_LINE_MS = 150;
// ... or once what waits behind it has waited this long.
constexpr uint32_t CONSOLE_WAIT_MAX_MS = 300;

// Queues the bytes; false when they were dropped for want of room.
bool console_write(const char* p, size_t n);
// Bytes of the console stream, from any thread; false when dropped.
bool console_stream(const char* p, size_t n);
// A line for the person at the console, from any thread: whole with CR LF
// after it, on a line of its own (a CR LF before it when the console, or
// the mirror's cursor, was left mid-line), never cut by another thread's
// line, shown as console_line_text gives it. False when it was dropped.
bool console_line(std::string_view text);
// text as a line shows it: a control byte (C0, DEL, C1) and a byte that is
// not part of valid UTF-8 become '?', so that it cannot act on the terminal.
std::string console_line_text(std::string_view text);

// From now on lines wait for the mirror. Called once at start, before
// anything says a line.
void console_lines_to_mirror();
// The mirror, once a pass: whether it is shown. While it is, the lines
// that wait for it (each with CR LF after it), taken; while it is not,
// they go straight out and none is given.
std::string console_take_mirror_lines(bool shown);
// The clear of the screen and its scrollback, the cursor home.
constexpr char CONSOLE_CLEAR[] = "\x1b[H\x1b[2J\x1b[3J";
// Queues CONSOLE_CLEAR: what follows starts on the top row. Lines go
// straight out from then on, those that waited for the mirror first.
// The terminal counts as cleared once the writer has written it.
void console_clear();
// Real milliseconds console_end_now waits for room on the terminal at most.
constexpr int END_CLEAR_WAIT_MS = 250;
// For a process that ends now (end_process_now), whatever the writer is
// doing: unless the last clear queued has been written to the terminal,
// the writer is stopped for good and the clear (queued or not) written
// straight to the terminal, through the writer's own description that does
// not block, as soon as there is room, END_CLEAR_WAIT_MS at most; what the
// writer had not written yet is left unwritten. A terminal that takes
// nothing in that time, or standard output that is not a terminal or a
// pipe, is left as it is. Async-signal-safe: lock-free atomics, poll(2),
// write(2).
void console_end_now();
// Lines go straight out from now on, those that waited for the mirror
// first.
void console_lines_straight();

// Bytes dropped since the last call, given once everything queued or held
// was written since they were; 0 otherwise.
uint64_t console_take_drained_drops();
// Waits up to ms (real time) for everything queued or held to be written;
// true when it was.
bool console_drain(int ms);
// Test hook: the descriptor written to (standard output at start); what is
// still queued goes there too.
void _console_output_fd(int fd);

} // namespace ZVNCON
