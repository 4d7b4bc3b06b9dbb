/*
 * Keeps the busy mark with its start time, and the latest pointer request, in atomics shared
 * between threads.
 */
#include "host/process/zvn_busy.hpp"

#include "core/utils/zvn_sys.hpp"

std::atomic<bool> g_app_busy{false};
std::atomic<uint32_t> g_app_busy_tick{0};

namespace {
std::atomic<int> s_cursor_req{-1};
}

void screen_set_busy() {
    // Stored before the flag; otherwise the new mark could briefly be judged by an old tick.
    g_app_busy_tick = ZVNSYS::u32GetTick_ms();
    g_app_busy = true;
}

void screen_unset_busy() {
    g_app_busy = false;
    g_app_busy_tick = 0;
}

bool screen_busy_long(uint32_t now) { return g_app_busy.load() && uint32_t(now - g_app_busy_tick.load()) > 1000; }

void screen_hide_cursor() { s_cursor_req = 0; }
void screen_show_cursor() { s_cursor_req = 1; }
int _take_cursor_request() { return s_cursor_req.exchange(-1); }
