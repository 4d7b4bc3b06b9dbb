// The least an SDL2 program does to show the program's window: a window of
// the same size, the same renderer choice (-R 1 OpenGL, -R 3 software,
// accelerated with vertical sync else software), one frame presented, then
// waiting for events and presenting again only when the window is exposed.
// The window and start-up benchmarks run it beside the program, started
// the same way. Other options are taken and ignored.
#include <SDL2/SDL.h>
#include <unistd.h>

#include <cstdlib>

int main(int argc, char** argv) {
    int driver = 0;
    for (int c; (c = getopt(argc, argv, "E:R:x:y:")) != -1;)
        if (c == 'R') driver = std::atoi(optarg);
    SDL_SetMainReady();
    if (SDL_Init(SDL_INIT_TIMER | SDL_INIT_VIDEO | SDL_INIT_EVENTS) < 0) return 1;
    if (driver == 1) SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengl");
    if (driver == 3) SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
    SDL_Window* w = SDL_CreateWindow("zvn minimal SDL2 window", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 640, 480,
                                     SDL_WINDOW_SHOWN);
    if (!w) return 1;
    SDL_Renderer* r = SDL_CreateRenderer(w, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    if (!r) r = SDL_CreateRenderer(w, -1, SDL_RENDERER_SOFTWARE);
    if (!r) return 1;
    const auto present = [r] {
        SDL_SetRenderDrawColor(r, 0xF8, 0xF8, 0xF8, 0xFF);
        SDL_RenderClear(r);
        SDL_RenderPresent(r);
    };
    present();
    for (SDL_Event ev; SDL_WaitEvent(&ev);) {
        if (ev.type == SDL_QUIT) break;
        if (ev.type == SDL_WINDOWEVENT && ev.window.event == SDL_WINDOWEVENT_EXPOSED) present();
    }
    SDL_DestroyRenderer(r);
    SDL_DestroyWindow(w);
    SDL_Quit();
    return 0;
}
