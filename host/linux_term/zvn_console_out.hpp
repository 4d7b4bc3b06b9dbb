#pragma once
// Output to the console the program was started from, without ever making
// the caller wait for the terminal (a stopped pager, a pseudo-terminal
// nobody reads): bytes are queued, at most CONSOLE_QUEUE_MAX, and a writer
// thread of their own writes them to standard output. A write that finds no
// room is dropped whole, so no escape sequence is cut, and counted; once
// the queue has drained, console_take_drained_drops() gives the count, once.
// The thread starts with the first write; it is never stopped (the process
// may end while it waits on the terminal).
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace ZVNCON {

constexpr size_t CONSOLE_QUEUE_MAX = 256 * 1024;

// Queues the bytes; false when they were dropped for want of room.
bool console_write(const char* p, size_t n);
// A line for the person at the console, from any thread: queued whole with
// CR LF after it, on a line of its own (a CR LF before it when what was
// queued last, the module's bytes say, ended mid-line), its control bytes
// shown as '?' so that a name in it cannot act on the terminal. False when
// it was dropped.
bool console_line(std::string_view text);
// Bytes dropped since the last call, given once the queue has drained
// since they were; 0 otherwise.
uint64_t console_take_drained_drops();
// Waits up to ms (real time) for everything queued to be written; true
// when it was.
bool console_drain(int ms);
// Test hook: the descriptor written to (standard output at start); what is
// still queued goes there too.
void _console_output_fd(int fd);

} // namespace ZVNCON
