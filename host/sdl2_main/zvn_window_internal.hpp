#pragma once
// The window's globals, for this folder only (start-up makes the window and
// renderer, the front end draws into them) and for tests and benchmarks
// that stand in for start-up.
#include <SDL2/SDL.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "host/sdl2_main/zvn_app_core_sdl.hpp"

// The screen area in the window and its offset (viewport origin).
extern int SCREEN_WIDTH;
extern int SCREEN_HEIGHT;
extern int SCREEN_POS_X;
extern int SCREEN_POS_Y;

// The window and renderer made by main (null before).
extern SDL_Window* g_sdl_window;
extern SDL_Renderer* g_sdl_renderer;
extern SDL_Surface* g_sdl_icon_surface;
// The user event type of push_window_event (uint32_t(-1) before start-up).
extern uint32_t g_sdl2_user_event_type;

extern std::unique_ptr<app_core_sdl> the_app_core;

// A message box over the window (SDL_ShowSimpleMessageBox); the child
// process the window system may show it from ends with the program.
void show_message_box(Uint32 flags, const char* title, const char* text);

// The displays' areas for windows (without panels where SDL knows them).
std::vector<ZVNSDL::Rect> desktop_displays();
// The frame the window system draws round the window; the assumed one
// while it has not said.
ZVNSDL::Borders window_borders(SDL_Window* window);
