#pragma once
// Start-up, the application pump and shutdown.
#include <cstdint>

// The program: start-up, main loop, shutdown (the exit watchdog ends the
// process).
int zvn_main(int argc, char** argv);

// The SDL timer callback: runs application passes; returns the next
// interval, 0 once the quit flag is set.
uint32_t callbackTimerApp(uint32_t interval, void* param);
// One application pass (render mutex held).
void s_sketch_loop();
// Warns (message box) when the SDK path holds characters builds may reject.
void check_kqsdk_rootdir();
// Reads the physical processor count through the counting command.
int count_physical_cpus();
// Bytes of the port's last read are mirrored on the console unless
// firmware is being written.
bool s_prog_running();
// Mirrors received bytes on the console and into the serial log.
void s_mirror_received(const uint8_t* rb, int m);
