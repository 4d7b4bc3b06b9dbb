#pragma once
// The inputs of a command screen as one table: a key, a button, or both,
// and the callback they run with the row's value.
#include <cstdint>

#include "core/cui/zvn_button.hpp"
#include "core/cui/zvn_keyinput.hpp"
#include "core/term/zvn_term.hpp"
#include "core/utils/zvn_lang.hpp"

namespace ZVNCMDR {

template <class S>
struct Input {
    int key;                     // KEY_NONE: button only
    ZVN::ML_STR_LITERAL label;   // no text: key only
    uint8_t x, y;                // first cell of the button
    void (S::*fn)(int, uint32_t);
    uint32_t value;
    uint8_t hit_x = 0, hit_y = 0, hit_w = 0, hit_h = 0; // extra hit rectangle
};

// A label that is the same in both languages; the label of a key alone.
constexpr ZVN::ML_STR_LITERAL L2(const wchar_t* s) { return {{s, s}}; }
constexpr ZVN::ML_STR_LITERAL NO_BUTTON = {{nullptr, nullptr}};

// One step up (d = 1) or down (d = -1) inside lo..hi, round at both ends.
constexpr int8_t wrap_step(int8_t v, int lo, int hi, int d) {
    const int n = v + d;
    return int8_t(n > hi ? lo : n < lo ? hi : n);
}

// Adds a button for each row with a label, in the table's order.
template <class S, size_t N>
void add_buttons(S& s, const Input<S> (&rows)[N]) {
    for (const Input<S>& r : rows) {
        if (!r.label.str[0]) continue;
        const auto fn = r.fn;
        const int i = s._btns.add(r.x, r.y, r.label, [&s, fn](int idx, uint32_t v) { (s.*fn)(idx, v); }, r.value);
        if (r.hit_w) s._btns[i].set_extra_rect(r.hit_x, r.hit_y, r.hit_w, r.hit_h);
    }
}

// Takes every key the frame leaves to the screen; a key of the table runs
// its callback, any other is dropped.
template <class S, size_t N>
void take_keys(S& s, const Input<S> (&rows)[N]) {
    for (int k; (k = s._app.screen_key()) != ZVNCUI::KEY_NONE;) {
        for (const Input<S>& r : rows) {
            if (r.key != k) continue;
            (s.*r.fn)(-1, r.value);
            break;
        }
    }
}

// The navigation line both command screens show.
inline const ZVN::ML_STR_LITERAL NAV = {{L"    --/長押:戻る             --/--                --/ﾘｾｯﾄ",
                                         L"    --/Long:BACK             --/--                --/RST"}};

// Sets a command screen up: the frame's layout, title bar and navigation
// line, the fixed rows, then the table's buttons.
template <class S, size_t R, size_t N>
void setup_screen(S& s, int title, const ZVN::ML_STR_LITERAL (&rows)[R], const Input<S> (&inputs)[N]) {
    s._app.screen_layout_apps();
    s._app.set_title_bar(title);
    s._app.set_nav(NAV);
    s._b_redraw = true;
    ZVNTERM::ITerm& t = s._app._trm_main;
    t.clear_screen();
    for (const ZVN::ML_STR_LITERAL& r : rows) t << r.get() << ZVN::crlf;
    add_buttons(s, inputs);
}

// One pass of a command screen: buttons, keys, then what changed.
template <class S, size_t N>
void run_pass(S& s, const Input<S> (&inputs)[N]) {
    s._btns.check_events();
    take_keys(s, inputs);
    s.update_screen();
}

} // namespace ZVNCMDR
