/*
 * Runs one pass of the program: console keystrokes go to the port and received bytes to
 * the_uart_queue, then a button and the keyboard are served, the current app's loop() runs, and a
 * requested app switch is made before the clipboard is served. setup() has to come first, as it
 * prepares the queue, installs s_change_app and starts the first app.
 */
#include "host/shell/zvn_sketch.hpp"

#include "core/appdefs/zvn_app_table.hpp"
#include "core/cui/zvn_keyinput.hpp"
#include "core/lcd/zvn_lcd.hpp"
#include "core/term/zvn_term.hpp"
#include "core/utils/zvn_buffer.hpp"
#include "core/utils/zvn_queue.hpp"
#include "core/utils/zvn_sys.hpp"
#include "host/sdl2_main/zvn_window_events.hpp"
#include "host/sdl2_input/zvn_clipboard.hpp"
#include "host/modctrl/zvn_modctrl.hpp"
#include "host/serial/zvn_serial.hpp"
#include "host/shell_menu/zvn_appdata.hpp"
#include "host/zvn_file/zvn_cwd.hpp"

namespace {

// An id without a table row, such as -1 or 2, gives the root menu, whose current id is 0.
const ZVN::AppEntry& s_entry(int id) {
    const ZVN::AppEntry* e = ZVN::find_app_entry(id);
    return e ? *e : ZVN::fallback_app_entry();
}

// Moves the port's receive ring into the_uart_queue.
void s_ring_to_queue() {
    for (int c; (c = Serial2.get_a_byte()) >= 0;) the_uart_queue.push((unsigned char)c);
}

} // namespace

// The new app is already in mgr._app when the old one is destroyed, and its setup() runs last,
// after the old destructor has finished.
int s_change_app(ZVN::APP_MGR& mgr, int id, int prev_id, int arg) {
    const ZVN::AppEntry& e = s_entry(id);
    std::unique_ptr<ZVN::APP_DEF> app = e.make(arg, prev_id);
    ZVN::APP_DEF* p = app.get();
    std::unique_ptr<ZVN::APP_DEF> old = std::move(mgr._app);
    mgr._app = std::move(app);
    old.reset();
    p->setup();
    return e.returned_id;
}

void setup() {
    update_settings();
    ZVN::the_keyboard->setup(nullptr);
    the_uart_queue.recreate(512);
    ZVN::bl_transport().setup(); // the module pins
    ZVN::the_app._pf_change_app = s_change_app;
    // The start-up port selection (it picks the port named in the settings).
    const ZVN::AppEntry& e = s_entry(11);
    std::unique_ptr<ZVN::APP_DEF> old = std::move(ZVN::the_app._app);
    ZVN::the_app._app = e.make(11, 11);
    old.reset();
    ZVN::the_app._app->setup();
}

void loop() {
    update_serial_keyb_input(false);

    static const struct {
        ZVNARD::M5Stack::Button b;
        int key;
    } BUTTONS[] = {{ZVNARD::M5Stack::BTN_A_CLICK, 656}, {ZVNARD::M5Stack::BTN_B_CLICK, 657},
                   {ZVNARD::M5Stack::BTN_C_CLICK, 658}, {ZVNARD::M5Stack::BTN_A_LONG, 664},
                   {ZVNARD::M5Stack::BTN_B_LONG, 665},  {ZVNARD::M5Stack::BTN_C_LONG, 666}};
    for (const auto& b : BUTTONS) {
        if (M5.take_button(b.b)) {
            ZVN::the_keyboard->push(b.key);
            break;
        }
    }
    ZVN::the_keyboard->update();

    ZVN::APP_MGR& mgr = ZVN::the_app;
    if (mgr._app) mgr._app->loop();
    // Switching waits until the app's loop() has returned, because s_change_app destroys that app.
    // Zero means no request; it is stored after the new setup(), overwriting any value left there.
    if (mgr._next_app != 0) {
        const int next = mgr._next_app, arg = mgr._next_arg;
        const int id = mgr._pf_change_app ? mgr._pf_change_app(mgr, next, mgr._cur_app, arg) : 0;
        mgr._next_app = 0;
        mgr._cur_app = id;
    }
    s_check_clipboard();
}

void update_settings() {
    if (ZVN::ZvnStgsMenu* m = ZVN::the_settings_menu) {
        m->begin(uint8_t(appid_to_slotid(7)));
        ZVN::the_cwd.set_kqsdk_env(sAppData.JOBS, sAppData.DISABLE_LTO != 0);
        m->begin(0);
    }
    // SCM packs two values: 0x21 gives size 2 and method 1.
    push_window_event(ZVNSDL::EV_SET_SIZE | (sAppData.SCM >> 4), nullptr, nullptr);
    push_window_event(ZVNSDL::EV_SET_METHOD | (sAppData.SCM & 15), nullptr, nullptr);
}

void update_serial_keyb_input(bool poll) {
    for (int c; (c = ZVN::the_sys_keyboard.get_a_byte()) != ZVNCUI::KEY_NONE;)
        if (c >= 0) ZVN::WrtZVN(char(c));

    if (poll) {
        // A module that streams without pause must not hold the pass.
        const uint32_t start = ZVNSYS::u32GetTick_ms();
        // Emptying the ring after each poll makes room for the next, as a full ring refuses bytes.
        // The unsigned difference survives a wrap of the tick counter: from 0xFFFFFFF0 to 0x10 is
        // 32 ms.
        for (;;) {
            const int n = Serial2.update();
            if (n < 0) break; // closed
            s_ring_to_queue();
            if (n == 0 || ZVNSYS::u32GetTick_ms() - start >= uint32_t(POLL_DRAIN_MAX_MS)) break;
        }
    }
    s_ring_to_queue();
}

// text[n] is the first byte left out; while it is a continuation byte the cut moves back. Bytes 61
// E3 81 82 with max 3 go from 3 to 2 to 1, leaving only 61.
std::string _clip_cut(const char* text, size_t length, size_t max) {
    if (length <= max) return std::string(text, length);
    size_t n = max;
    // Back off continuation bytes so that a character is never split.
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) n--;
    return std::string(text, n);
}

void s_check_clipboard() {
    ZVN::zvn_clipboard& clip = ZVN::the_clip;
    // A full key queue would drop its oldest codes: feed only what fits.
    ZVNCUI::KeyInput& keys = *ZVN::the_keyboard;
    // The signed casts let room go negative, so nothing is fed when fewer than 64 slots are free.
    for (int room = int(keys.capacity()) - int(keys.count()) - PASTE_KEY_RESERVE; room > 0; room--) {
        const int c = clip._paste.take();
        if (c < 0) break;
        keys.push(c & 0xFF);
    }

    if (!clip._copy.is_requested()) return;
    ZVN::APP_DEF* app = ZVN::the_app.get();
    ZVNTERM::ITerm* t = app ? app->get_main_term() : nullptr;
    // The request stays set, so a later pass serves it once there is a terminal.
    if (!t) return;
    ZVNUTILS::SmplBuf_Byte buf;
    *t >> buf;
    clip._copy.hand_over(_clip_cut(reinterpret_cast<const char*>(buf.data()), buf.length(), CLIP_COPY_MAX));
    clip._copy.request = false;
}
