/*
 * Creates the default key queue and points the_keyboard at it.
 */
#include "core/cui/zvn_keyinput.hpp"

namespace ZVN {
ZVNCUI::KeyInput the_sys_keyboard(512);
ZVNCUI::KeyInput* the_keyboard = &the_sys_keyboard;
} // namespace ZVN
