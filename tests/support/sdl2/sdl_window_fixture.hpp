#pragma once
// A real app_core_sdl on a software renderer (dummy or offscreen driver),
// focused, 640x480, fade off; torn down with its textures and SDL.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <memory>

#include "host/process/zvn_main_state.hpp"
#include "host/sdl2_main/zvn_window_internal.hpp"

namespace zvntest {

class WindowTest : public ::testing::Test {
protected:
    app_core_sdl* core = nullptr;

    void SetUp() override {
        ASSERT_EQ(0, SDL_Init(SDL_INIT_VIDEO | SDL_INIT_TIMER | SDL_INIT_EVENTS)) << SDL_GetError();
        g_sdl_window = SDL_CreateWindow("test", 0, 0, 640, 480, SDL_WINDOW_SHOWN);
        ASSERT_NE(nullptr, g_sdl_window) << SDL_GetError();
        g_sdl_renderer = SDL_CreateRenderer(g_sdl_window, -1, SDL_RENDERER_SOFTWARE);
        ASSERT_NE(nullptr, g_sdl_renderer) << SDL_GetError();
        g_sdl2_user_event_type = SDL_RegisterEvents(1);
        g_quit_sdl_loop = false;
        g_enable_fade_effect = false;
        SCREEN_WIDTH = 640;
        SCREEN_HEIGHT = 480;
        the_app_core = std::make_unique<app_core_sdl>();
        the_app_core->init_sdl();
        core = the_app_core.get();
        core->_focused = 1;
    }
    void TearDown() override {
        the_app_core.reset(); // textures, renderer, window, SDL_Quit
        g_sdl2_user_event_type = uint32_t(-1);
        g_quit_sdl_loop = false;
    }
};

} // namespace zvntest
