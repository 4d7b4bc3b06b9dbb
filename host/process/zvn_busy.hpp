#pragma once
// The busy mark and the mouse-pointer requests: set by work on the
// application thread, carried out by the window on the main thread.
#include <atomic>
#include <cstdint>

extern std::atomic<bool> g_app_busy;
extern std::atomic<uint32_t> g_app_busy_tick; // program ms when the mark was set

// A flag, not a counter: one unset clears any number of sets. While set the
// picture is frozen, and dimmed once the mark is older than 1000 ms.
void screen_set_busy();
void screen_unset_busy();
// True when the mark is set and older than 1000 ms at `now`.
bool screen_busy_long(uint32_t now);

// Holds the busy mark for a scope, so every way out clears it.
struct ScreenBusy {
    ScreenBusy() { screen_set_busy(); }
    ~ScreenBusy() { screen_unset_busy(); }
    ScreenBusy(const ScreenBusy&) = delete;
    ScreenBusy& operator=(const ScreenBusy&) = delete;
};

// Hide or show the mouse pointer; any thread. The window applies the last
// request on its next pass.
void screen_hide_cursor();
void screen_show_cursor();
// The pending request: -1 none, 0 hide, 1 show; clears it.
int _take_cursor_request();
