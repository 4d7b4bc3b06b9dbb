// The window side's input objects: the window's key source and the
// clipboard hand-over.
#include "host/sdl2_main/zvn_clipboard.hpp"
#include "host/sdl2_main/zvn_keyinput_sdl2.hpp"

namespace ZVNCUI {
KeyInput_SDL2 the_keyboard_sdl2(512);
}
namespace ZVN {
zvn_clipboard the_clip;
}
