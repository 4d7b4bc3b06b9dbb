/*
 * Turns keys into bytes for the module, decides when a zoomed view shifts, swaps a terminal's font
 * without losing its text and paces repaints. The functions keep no state between calls: shift
 * flags, last tick and countdown belong to the caller and are updated through references. A
 * refused baud rate comes back from use_baud as words that write_refused_baud can later put on a
 * terminal.
 */
#include "apps/terminal/zvn_term_common.hpp"

#include <memory>

#include "core/cui/zvn_keys.hpp"
#include "core/utils/zvn_lang.hpp"
#include "core/utils/zvn_sys.hpp"
#include "host/linux_term/zvn_console_out.hpp"
#include "host/modctrl/zvn_modctrl.hpp"
#include "host/serial/zvn_serial.hpp"

namespace ZVNTRM {

const uint16_t COLTBL_MAIN[8] = {0x0000, 0xF800, 0x07E0, 0xFFE0, 0x7BFF, 0xF811, 0x07FF, 0xFFDF};

bool send_key_to_module(int key) {
    using namespace ZVNCUI;
    if ((key >= 0 && key <= 26) || (key >= 28 && key <= 127)) {
        ZVN::WrtZVN(char(key));
        return true;
    }
    const char* seq = nullptr;
    switch (key) {
    case KEY_UP: seq = "\x1b[A"; break;
    case KEY_DOWN: seq = "\x1b[B"; break;
    case KEY_RIGHT: seq = "\x1b[C"; break;
    case KEY_LEFT: seq = "\x1b[D"; break;
    default: return false;
    }
    ZVN::WrtZVN << seq;
    return true;
}

void send_plus3() {
    ZVN::WrtZVN('+');
    ZVNSYS::Sleep_ms(400);
    ZVN::WrtZVN('+');
    ZVNSYS::Sleep_ms(400);
    ZVN::WrtZVN('+');
}

static bool s_follow(bool shifted, int p, const ZoomAxis& a) {
    // Each state has its own range, so overlapping ranges stop the view flipping back and forth at
    // one edge. With, say, lo0 = 0, hi0 = 300, lo1 = 200 and hi1 = 640, a cursor at 310 shifts the
    // view, and only a position below 200 shifts it back.
    const bool outside = shifted ? (p < a.lo1 || p >= a.hi1) : (p < a.lo0 || p >= a.hi0);
    return outside ? !shifted : shifted;
}

int zoom_view_key(int key, bool force, bool& ix, bool& iy, const ZVNARD::ZVNTerm_M5_Console& t,
                  const ZoomAxis& ax, const ZoomAxis& ay, bool& changed) {
    using namespace ZVNCUI;
    bool x = force ? false : ix, y = force ? false : iy;
    switch (key) {
    case KEY_RIGHT:
    case KEY_LEFT:
        x = !x;
        key = KEY_NONE;
        break;
    case KEY_UP:
    case KEY_DOWN:
        y = !y;
        key = KEY_NONE;
        break;
    case KEY_NONE:
        break;
    default:
        x = s_follow(x, t.cursor_disp_col() * t.pitch_w + t.text_x, ax);
        y = s_follow(y, t.cursor_row() * t.pitch_h + t.text_y, ay);
        break;
    }
    // Compared before the caller's flags are overwritten below; force reports a change even when
    // both flags end up as they were.
    changed = force || x != ix || y != iy;
    ix = x;
    iy = y;
    return key;
}

void refit_keeping_text(ZVNARD::ZVNTerm_M5_Console& t, int scratch_cells, ZVNARD::Rect area, uint16_t view_w,
                        uint16_t view_h, uint8_t font, uint8_t cols, uint8_t rows) {
    const int saved_cols = t.cols(), saved_rows = t.rows();
    // The caller's size is only a minimum: the buffer grows to the whole current grid, which
    // get_screen_buf copies before the font changes below.
    if (saved_cols * saved_rows > scratch_cells) scratch_cells = saved_cols * saved_rows;
    auto cells = std::make_unique<ZVNTERM::GChar[]>(size_t(scratch_cells));
    t.get_screen_buf(cells.get());
    t.set_draw_area(area);
    t.set_view(0, 0, area.w, area.h);
    t.set_font(t.font_id, 0, 0);
    t.set_view(0, 0, view_w, view_h);
    t.set_font(font, cols, rows);
    t.set_screen_buf(cells.get(), uint8_t(saved_cols), uint8_t(saved_rows));
    // The margins round the new grid still hold the old layout's pixels: the
    // next full repaint fills the view first.
    t.refresh_req |= ZVNTERM::ITerm::REQ_CLEAR;
}

void paced_refresh(uint32_t& last_ms, int& countdown, ZVNTERM::ITerm& main,
                   std::initializer_list<ZVNTERM::ITerm*> others) {
    const uint32_t now = ZVNSYS::u32GetTick_ms();
    // Unsigned subtraction keeps the interval right when the tick wraps: from 0xFFFFFFF0 to
    // 0x00000020 is 48 ms, so the pass runs.
    if (now - last_ms <= 32) return;
    last_ms = now;
    // Starting from 2, one due pass draws nothing, the next repaints the main terminal alone, and
    // the other terminals are refreshed again from the third.
    switch (countdown) {
    case 2:
        countdown = 1;
        break;
    case 1:
        countdown = 0;
        main.set_dirty_all();
        main.refresh();
        break;
    default:
        main.refresh();
        for (ZVNTERM::ITerm* t : others) t->refresh();
        break;
    }
}

void write_fresh(ZVNTERM::ITerm& t, const wchar_t* text) {
    t.clear_screen();
    t << text;
    t.set_dirty_all();
    t.refresh();
}

ZVN::PortWords use_baud(int baud) {
    ZVN::RefusedBaud refused;
    const bool taken = change_baud(baud, &refused);
    // Set even when the port refused the rate, so a later module reset still goes to the requested
    // one.
    ZVN::bl_transport().set_normal_baud(baud);
    if (taken) return {};
    const ZVN::PortWords w = ZVN::refused_baud_words(refused, ZVN::g_lang);
    ZVN::say_on_console(w);
    return w;
}

void write_refused_baud(ZVNTERM::ITerm& t, const ZVN::PortWords& w, bool blank_line) {
    t << "\x1b[33m";
    ZVNTERM::write_wrapped(t, w.what.c_str());
    t << ZVN::crlf;
    if (blank_line) t << ZVN::crlf;
    ZVNTERM::write_wrapped(t, w.todo.c_str());
    t << "\x1b[0m" << ZVN::crlf;
}

} // namespace ZVNTRM
