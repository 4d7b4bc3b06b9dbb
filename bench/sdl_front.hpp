#pragma once
// The program's window for a benchmark: an SDL window with its renderer and
// the front end, on the display SDL finds ($DISPLAY), else on a virtual X
// server started for the process, so that frames are really presented;
// only when neither is there on SDL's dummy driver, which presents nothing.
// where() says which it was, for the label. `vsync` asks for vertical sync.
#include <SDL2/SDL.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "bench/xvfb.hpp"
#include "host/process/zvn_main_state.hpp"
#include "host/sdl2_main/zvn_window_internal.hpp"

namespace zvnbench {

// Sets up the display of the window benchmarks; what it is, in words.
inline const std::string& bench_display() {
    static const std::string what = [] {
        if (std::getenv("DISPLAY")) return std::string("$DISPLAY");
        static VirtualX x; // until the process ends
        if (x.display.empty()) {
            setenv("SDL_VIDEODRIVER", "dummy", 1);
            return std::string("no display, nothing presented");
        }
        setenv("DISPLAY", x.display.c_str(), 1);
        return std::string("a virtual X server");
    }();
    return what;
}

struct Front {
    explicit Front(bool vsync) {
        bench_display();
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
    // "x11 driver (a virtual X server), opengl renderer".
    std::string where() const {
        SDL_RendererInfo info{};
        const char* driver = SDL_GetCurrentVideoDriver();
        std::string w = std::string(driver ? driver : "no") + " driver (" + bench_display() + "), ";
        return w + (g_sdl_renderer && SDL_GetRendererInfo(g_sdl_renderer, &info) == 0 ? info.name : "no") + " renderer";
    }
};

} // namespace zvnbench
