#pragma once
// The busy mark: set around long work on the application thread, read by
// the renderer (which freezes the picture and dims it after 1 s).
#include <atomic>
#include <cstdint>

extern std::atomic<bool> g_app_busy;
extern std::atomic<uint32_t> g_app_busy_tick; // program ms when the mark was set

// A flag, not a counter: one unset clears any number of sets.
void screen_set_busy();
void screen_unset_busy();
