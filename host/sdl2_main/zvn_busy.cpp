/*
 * Keeps an on/off mark with its start tick, stored before the flag goes up.
 */
#include "host/sdl2_main/zvn_busy.hpp"

#include "core/utils/zvn_sys.hpp"

std::atomic<bool> g_app_busy{false};
std::atomic<uint32_t> g_app_busy_tick{0};

void screen_set_busy() {
    g_app_busy_tick = ZVNSYS::u32GetTick_ms();
    g_app_busy = true;
}

void screen_unset_busy() {
    g_app_busy = false;
    g_app_busy_tick = 0;
}
