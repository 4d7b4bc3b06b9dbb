#pragma once
// Start-up, the application pump and shutdown.
//
// How it works:
// - Two threads. The main thread runs SDL's events and rendering
//   (app_core_sdl::loop_pass). The SDL timer thread is the pump:
//   callbackTimerApp runs one application pass (s_sketch_loop: tick, port
//   poll, console mirror and serial log, the sketch's loop()) and asks to be
//   called again after about 6 ms; while firmware is written it runs up to 8
//   passes a call, 1 ms apart. With no port open and nothing going on for a
//   second it sleeps 50 ms between passes (250 ms minimised); input from
//   the window restarts it at once. After a pass it wakes a main loop that
//   waits for changes.
// - gMutex_Render keeps the two apart: the pump holds it for a whole call,
//   the renderer while it copies the frame buffer. Each waits at most 32 ms,
//   then goes on without it ("*" from the pump, "!" from the renderer on the
//   console), so neither can hang the other.
// - Work that a main-thread event asks for and that touches ports, pins or
//   the current app is queued (port requests) and served by the next pass.
// - Nothing the pass writes waits on a peer for long: port writes wait at
//   most a few tens of milliseconds and the rest waits in the port's out
//   queue; console output is queued for a writer thread of its own.
// - Shutdown: the quit flag (window close, Alt+Q, signal, the root menu)
//   makes the pump return 0 and ends the main loop. zvn_main then removes
//   the timer, takes the render mutex so no pass can run (a pass that does
//   not end within a second: nothing is torn down, and the process ends at
//   once, saying so, end_process_forced), queues the console's
//   clear (so what the teardown says stays on it), destroys the current
//   app (files and database close), starts the watchdog, tears down SDL
//   and restores the console's mode. The watchdog ends the process 500 ms
//   after it started, so static destructors and the USB library's teardown
//   never run: status 0. Whatever is stuck, the quit watchdog (host/process,
//   started at start-up) ends the process QUIT_DEADLINE_MS after the quit
//   request, saying so (status FORCED_END_STATUS).
//   Either end ends the build's processes, puts the console's mode back
//   and, unless the queued clear has reached the terminal by then, clears
//   it itself (ZVNCON::console_end_now): the terminal is cleared at every
//   end.
#include <cstdint>

#include "core/cui/zvn_keyinput.hpp"
#include "core/utils/zvn_stream.hpp"

// The program: start-up, main loop, shutdown (the exit watchdog ends the
// process).
int zvn_main(int argc, char** argv);

// The SDL timer callback: runs application passes; returns the next
// interval, 0 once the quit flag is set.
uint32_t callbackTimerApp(uint32_t interval, void* param);
// One application pass (render mutex held); true when it took bytes from
// the port or the launching console.
bool s_sketch_loop();
// Moves bytes typed on the console into keys as far as it has room; the
// rest waits in the console's own buffer for a later pass. True when it
// moved any.
bool s_console_to_keys(ZVN::IStreamIn& con, ZVNCUI::KeyInput& keys);
// Says on the console, once each, why a port did not open, which port was
// closed because its device went away or it stalled, how many bytes written
// to it were not sent, and that the serial log stopped on a failed write.
void s_report_port_trouble();
// Warns (message box) when the SDK path holds characters builds may reject.
void check_kqsdk_rootdir();
// Reads the physical processor count through the counting command.
int count_physical_cpus();
// Bytes of the port's last read are mirrored on the console unless
// firmware is being written.
bool s_prog_running();
// Mirrors received bytes on the console and into the serial log.
void s_mirror_received(const uint8_t* rb, int m);
