#pragma once
// The program's window for a benchmark: an SDL window with its renderer and
// the front end, on the display SDL finds ($DISPLAY), else on the dummy
// driver; `vsync` asks for vertical sync.
#include <SDL2/SDL.h>

#include <cstdlib>
#include <memory>

#include "host/process/zvn_main_state.hpp"
#include "host/sdl2_main/zvn_window_internal.hpp"

namespace zvnbench {

struct Front {
    explicit Front(bool vsync) {
        if (!std::getenv("DISPLAY")) setenv("SDL_VIDEODRIVER", "dummy", 1);
        SDL_Init(SDL_INIT_VIDEO | SDL_INIT_TIMER | SDL_INIT_EVENTS);
        g_sdl_window = SDL_CreateWindow("bench", 0, 0, 640, 480, SDL_WINDOW_SHOWN);
        g_sdl_renderer = SDL_CreateRenderer(g_sdl_window, -1,
                                            SDL_RENDERER_ACCELERATED | (vsync ? SDL_RENDERER_PRESENTVSYNC : 0));
        if (!g_sdl_renderer) g_sdl_renderer = SDL_CreateRenderer(g_sdl_window, -1, SDL_RENDERER_SOFTWARE);
        g_sdl2_user_event_type = SDL_RegisterEvents(1);
        the_app_core = std::make_unique<app_core_sdl>();
        the_app_core->init_sdl();
        the_app_core->init_sdl_sub();
    }
    ~Front() {
        the_app_core.reset();
        g_sdl2_user_event_type = uint32_t(-1);
    }
    app_core_sdl& core() { return *the_app_core; }
};

} // namespace zvnbench
