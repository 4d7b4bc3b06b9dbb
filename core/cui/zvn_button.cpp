/*
 * Draws text buttons on a terminal with escape sequences and turns key and mouse codes into
 * presses. A click, Enter or simulate_press() merely starts a press; key_event() has to be called
 * again, with KEY_NONE if no key waits, until PRESS_MS has passed and the reported flag is set for
 * take_reported(). The buttons share one pointer to the widget last moved over, by which a button
 * notices that another has taken the hover. A button set feeds its buttons from the keyboard queue
 * and runs their callbacks.
 */
#include "core/cui/zvn_button.hpp"

#include "core/utils/zvn_sys.hpp"

namespace ZVNCUI {

ZVN_Widget* ZVN_Widget::_ptr_focus_obj = nullptr;

unsigned text_width(const wchar_t* s, uint32_t n) {
    unsigned w = 0;
    for (uint32_t i = 0; i < n && s[i]; i++) w += unsigned(ZVNTERM::char_width(uint32_t(s[i])));
    return w;
}

void blank_term_row(ZVNTERM::ITerm& t, int row) {
    if (row < 0 || row >= t.rows()) return;
    ZVNTERM::GBuffer& l = t.line(row);
    // A line may hold fewer cells than the terminal has columns, so the smaller number bounds the
    // write.
    uint32_t n = t.cols() < l.capacity() ? t.cols() : l.capacity();
    for (uint32_t c = 0; c < n; c++) l.data()[c] = ZVNTERM::GChar(' ', t.attr);
    t.set_dirty(row);
}

ZVN_Button::ZVN_Button(uint8_t x, uint8_t y, const wchar_t* label, uint8_t width, bool fire_on_down)
    : _x(x), _y(y), _width(width), _b_fire_on_down(fire_on_down ? 1 : 0) {
    _label << label;
    // For "&Open" the text measures 5 cells, and the loop below takes one off for the '&', leaving
    // 4.
    if (_width == 0) _width = uint8_t(text_width(_label));
    for (wchar_t c : _label) {
        if (c == L'&') {
            if (_width) _width--;
            break;
        }
    }
}

// A destroyed button must not stay the widget under the pointer: a later
// button at the same address would take the hover for its own.
ZVN_Button::~ZVN_Button() {
    if (_ptr_focus_obj == this) _ptr_focus_obj = nullptr;
}

void ZVN_Button::update_view() {
    if (!_b_visible || !_pterm) return;
    ZVNTERM::ITerm& t = *_pterm;
    // Cells count from 0 and the escape sequence from 1. The sequence stays open so that colours
    // can be appended: background 4 and text 7 give "\033[7;44;37m".
    ZVN::fPrintf(t, "\033[%d;%dH\033[7", _y + 1, _x + 1);
    if (!_b_hover) {
        if (_c_bg != COLOR_NONE) ZVN::fPrintf(t, ";%d", 40 + _c_bg);
        if (_c_fg != COLOR_NONE) ZVN::fPrintf(t, ";%d", 30 + _c_fg);
    } else {
        if (_c_hover_bg != COLOR_NONE) ZVN::fPrintf(t, ";%d", 40 + _c_hover_bg);
        else t << ";41";
        uint8_t fg = _c_hover_fg != COLOR_NONE ? _c_hover_fg : _c_fg;
        if (fg != COLOR_NONE) ZVN::fPrintf(t, ";%d", 30 + fg);
    }
    if (_b_pressed) t << ";1";
    t << "m";
    bool hot = false;
    for (wchar_t c : _label) {
        // The '&' itself is not drawn. In "&&" the second one is the marked character and is drawn
        // underlined.
        if (c == L'&' && !hot) {
            hot = true;
            continue;
        }
        if (hot) {
            t << "\033[4m";
            t.write_w(c);
            t << "\033[104m";
            hot = false;
        } else {
            t.write_w(c);
        }
    }
    t << "\033[0m";
}

// Callers check _pterm first; it is not tested here.
void ZVN_Button::_blank() {
    ZVNTERM::ITerm& t = *_pterm;
    ZVN::fPrintf(t, "\033[%d;%dH\033[0m", _y + 1, _x + 1);
    for (int i = 0; i < _width; i++) t(' ');
}

void ZVN_Button::relocate(uint8_t x, uint8_t y) {
    if (x == _x && y == _y) return;
    bool shown = _b_visible && _pterm;
    if (shown) _blank();
    _x = x;
    _y = y;
    if (shown) update_view();
}

void ZVN_Button::set_visible(bool b) {
    if (_pterm) {
        if (_b_visible && !b) _blank();
        else if (!_b_visible && b) {
            // Must be set before the drawing, since update_view() returns at once for a hidden
            // button.
            _b_visible = 1;
            update_view();
        }
    }
    _b_visible = b ? 1 : 0;
}

void ZVN_Button::_start_press() {
    _b_pressed = 1;
    _t_press = ZVNSYS::u32GetTick_ms();
    update_view();
}

void ZVN_Button::simulate_press() {
    _b_hover = 1;
    // Without this, key_event() would drop the hover look at once, as the pointer is usually not
    // on this button.
    _b_hover_held = 1;
    _start_press();
}

bool ZVN_Button::_hit(int code) const {
    ZVNTERM::TermCoord c = _pterm->get_term_coord_from_screen(short(mouse_x(code)), short(mouse_y(code)));
    if (!c.valid) return false;
    if (c.row == _y && c.col >= _x && c.col < _x + _width) return true;
    return _ex_w && _ex_h && c.col >= _ex_x && c.col < _ex_x + _ex_w && c.row >= _ex_y && c.row < _ex_y + _ex_h;
}

bool ZVN_Button::key_event(int code) {
    if (!_b_visible || !_pterm) return false;
    if (_b_hover && _ptr_focus_obj != this && !_b_hover_held) {
        _b_hover = 0;
        update_view();
    }
    const bool mouse = is_mouse_code(code);
    const uint8_t kind = mouse ? mouse_kind_any_button(code) : 0;

    // Until the press has been collected, left clicks and moves on the button are swallowed, so a
    // second click cannot restart the timer.
    if (_b_pressed || _b_reported) {
        bool res = false;
        // A press started at tick 1000 is still pending at 1300 and completes at 1301.
        if (!_b_reported && ZVNSYS::u32GetTick_ms() - _t_press > PRESS_MS) {
            _b_pressed = 0;
            _b_hover_held = 0;
            _b_reported = 1;
            update_view();
            res = true;
        }
        if ((kind == MOUSE_L_DOWN || kind == MOUSE_L_UP || kind == MOUSE_MOVE) && _hit(code)) return true;
        return res;
    }
    if (code == KEY_ENTER) {
        if (!_b_hover) return false;
        _start_press();
        return true;
    }
    if (!mouse) return false;
    if (kind == MOUSE_MOVE) {
        if (_hit(code)) {
            if (!_b_hover) {
                _b_hover = 1;
                update_view();
            }
            _ptr_focus_obj = this;
            return true;
        }
        if (_b_hover && !_b_hover_held) {
            _b_hover = 0;
            update_view();
        }
        return false;
    }
    // The kind has the right-button bit folded away, so the right button must be ruled out
    // separately.
    if ((kind == MOUSE_L_DOWN || kind == MOUSE_L_UP) && !mouse_is_right(code)) {
        if (!_hit(code)) return false;
        const uint8_t fire = _b_fire_on_down ? MOUSE_L_DOWN : MOUSE_L_UP;
        if (kind == fire) _start_press();
        // Both halves of a click are taken, though just one of them starts the press.
        return true;
    }
    return false;
}

void ZVN_WidEv_Button::call_ev_btn_press(int index, int arg, uint32_t value) {
    if (!_owner || index < 0 || uint32_t(index) >= _handlers.length()) return;
    // A copy, so that a handler that clears the table runs to its end.
    handler_type h = _handlers[index];
    if (h) h(arg, value);
}

int ZVN_WidSet_Buttons::add(uint8_t x, uint8_t y, const wchar_t* label, ZVN_WidEv_Button::handler_type handler,
                            uint32_t value) {
    // Handler, button and value are appended together, so one index serves the three arrays.
    _ev._handlers.push_back(std::move(handler));
    auto b = std::make_unique<ZVN_Button>(x, y, label, 0);
    b->attach_term(*_pterm);
    b->update_view();
    _btns.push_back(std::move(b));
    _values.push_back(value);
    return int(_btns.length()) - 1;
}

void ZVN_WidSet_Buttons::clear() {
    _btns.resize(0);
    _values.resize(0);
    _ev.clear();
    _generation++;
}

void ZVN_WidSet_Buttons::check_events() {
    KeyInput* kb = ZVN::the_keyboard;
    struct Done { int index; uint32_t value; };
    for (;;) {
        uint32_t ticket = 0;
        int code = kb ? kb->peek(ticket) : KEY_NONE;
        // A callback of the previous round may have emptied the set. KEY_NONE is still offered
        // below, because pending presses need it to run out.
        if (_btns.empty()) return;

        // Completed presses are collected first and their callbacks run
        // after the loop: a callback may clear or rebuild this set.
        ZVNUTILS::SimpleBuffer<Done> done;
        bool taken = false;
        for (uint32_t i = 0; i < _btns.length(); i++) {
            ZVN_Button& b = *_btns[int(i)];
            if (!b.key_event(code)) continue;
            taken = true;
            if (b.take_reported()) done.push_back(Done{int(i), _values[int(i)]});
        }
        const uint32_t gen = _generation;
        for (const Done& d : done) {
            if (_generation != gen) break; // the set was cleared: the rest are gone
            _ev.call_ev_btn_press(d.index, d.index, d.value);
        }

        // A code that no button took ends the loop and stays at the front for other readers.
        if (code == KEY_NONE || !taken) return;
        // The ticket guards against a callback having read the queue itself in the meantime.
        kb->pop_front_if(ticket);
        if (kb->peek(ticket) == KEY_NONE) return;
    }
}

} // namespace ZVNCUI
