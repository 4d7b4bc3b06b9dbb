/*
 * Draws the tab row, swaps it for a yes/no prompt, and turns key codes into tab changes.
 * check_events has to be called repeatedly: it first serves a pending request, then offers queued
 * keys to the tab buttons or to the prompt buttons, as _b_confirming selects. _tab_req has two
 * meanings: outside the prompt it is a change to make without asking, inside it the tab being
 * asked about. check_events runs the app's handler only after _tab_cur and _tab_req are updated,
 * so the handler sees the new state.
 */
#include "core/cui/zvn_tabs.hpp"

#include "core/utils/zvn_lang.hpp"
#include "core/utils/zvn_sys.hpp"

namespace ZVNCUI {

namespace {
const ZVN::ML_STR_LITERAL PROMPT_HEAD = {{
    L"\033[0m\033[40;32m現画面の処理を停止し\033[37;41m",
    L"\033[0m\033[40;32mStop current process and move to \033[37;41m",
}};
const ZVN::ML_STR_LITERAL PROMPT_TAIL = {{
    L"\033[40;32mに移動します\033[0m",
    L"\033[40;32m.\033[0m",
}};
constexpr wchar_t SPINNER[] = L"-\\|/";
} // namespace

void ZVN_WidSet_Tabs::_make_confirm_buttons() {
    const wchar_t* labels[2] = {L"[YES]", L"[NO]"};
    const uint8_t cols[2] = {YES_COL, NO_COL};
    // Index 0 must stay [YES] and index 1 [NO]; update_view and check_events pick the buttons by
    // position.
    for (int k = 0; k < 2; k++) {
        auto b = std::make_unique<ZVN_Button>(cols[k], 0, labels[k], 0, true);
        b->attach_term(*_pterm);
        _confirm.push_back(std::move(b));
    }
}

void ZVN_WidSet_Tabs::_add_button(const wchar_t* label) {
    ZVNUTILS::SimpleBuffer<wchar_t> text;
    text << L"/" << label << L"\\";
    auto b = std::make_unique<ZVN_Button>(_next_col, 0, text.c_str(), 0, true);
    b->attach_term(*_pterm);
    _tabs.push_back(std::move(b));
    // The next tab starts right after this one: from column 2, a text five columns wide moves it
    // to 7.
    _next_col = uint8_t(_next_col + text_width(text));
}

void ZVN_WidSet_Tabs::update_view() {
    ZVNTERM::ITerm& t = *_pterm;
    t << "\033[1;1H\033[K";
    if (_b_confirming) {
        t << "\033[37;40;1m\033[K";
        // Columns are kept from 0 but the escape sequence counts from 1, so PROMPT_COL 18 is sent
        // as 19.
        ZVN::fPrintf(t, "\033[1;%dH", PROMPT_COL + 1);
        t << PROMPT_HEAD.get();
        if (_tab_req >= 0 && uint32_t(_tab_req) < _tabs.length())
            for (wchar_t c : _tabs[_tab_req]->_label) t.write_w(c);
        t << PROMPT_TAIL.get();
        ZVN_Button& sel = *_confirm[_b_sel_yes ? 0 : 1];
        ZVN_Button& other = *_confirm[_b_sel_yes ? 1 : 0];
        sel.set_colors(0, 2, 7, 2);
        other._c_bg = 0;
        other._c_fg = 7;
        for (auto& b : _confirm) b->update_view();
    } else {
        for (uint32_t i = 0; i < _tabs.length(); i++) {
            ZVN_Button& b = *_tabs[int(i)];
            if (i == _tab_cur) b.set_colors(7, 1, 7, 1);
            else b.set_colors(7, ZVN_Button::COLOR_NONE, ZVN_Button::COLOR_NONE, ZVN_Button::COLOR_NONE);
            b.update_view();
        }
    }
}

void ZVN_WidSet_Tabs::_spinner() {
    uint32_t now = ZVNSYS::u32GetTick_ms();
    // The unsigned difference stays right when the tick counter wraps.
    if (now - tick_last <= SPIN_MS) return;
    spin_step = uint8_t((spin_step + 1) % 4);
    ZVNTERM::ITerm& t = *_pterm;
    // The mark uses the free cell left of the selected button: [YES] covers columns 6 to 10, which
    // leaves 11 free before [NO] at 12. The other cell is blanked below so that the mark follows
    // the selection.
    int on = _b_sel_yes ? YES_COL - 1 : NO_COL - 1;
    int off = _b_sel_yes ? NO_COL - 1 : YES_COL - 1;
    ZVN::fPrintf(t, "\033[1;%dH\033[1;40;32m", on + 1);
    t.write_w(SPINNER[spin_step]);
    t << "\033[0m";
    ZVN::fPrintf(t, "\033[1;%dH\033[1;40;32m \033[0m", off + 1);
    tick_last = now;
}

bool ZVN_WidSet_Tabs::check_events() {
    bool res = false;
    if (!_b_confirming && _tab_req >= 0) {
        int r = _tab_req;
        // Cleared before the handler runs, so a request made by the handler itself is kept for the
        // next call. An index out of range is dropped here.
        _tab_req = -1;
        if (uint32_t(r) < _tabs.length()) {
            _tab_cur = uint8_t(r);
            _ev->call_ev_tab_press(r);
            update_view();
            res = true;
        }
    }

    KeyInput* kb = ZVN::the_keyboard;
    for (;;) {
        uint32_t ticket = 0;
        int code = kb ? kb->peek(ticket) : KEY_NONE;

        if (!_b_confirming) {
            bool taken = false;
            for (uint32_t i = 0; i < _tabs.length(); i++) {
                ZVN_Button& b = *_tabs[int(i)];
                if (!b.key_event(code)) continue;
                taken = true;
                // A press on the current tab opens no prompt, and once the prompt is open a
                // further report in this pass cannot replace _tab_req.
                if (b.take_reported() && i != _tab_cur && !_b_confirming) {
                    _tab_req = int8_t(i);
                    _b_confirming = 1;
                    _b_sel_yes = true;
                    blank_term_row(*_pterm, 0);
                    res = true;
                    update_view();
                }
            }
            // A key that no tab took stays in the queue. Without a keyboard the code is KEY_NONE,
            // so this return also keeps the null kb from being used below.
            if (code == KEY_NONE || !taken) return res;
            kb->pop_front_if(ticket);
            if (kb->peek(ticket) == KEY_NONE) return res;
            continue;
        }

        _spinner();
        bool taken = false, yes = false, no = false;
        for (int k = 0; k < 2; k++) {
            ZVN_Button& b = *_confirm[k];
            if (!b.key_event(code)) continue;
            taken = true;
            b.update_view();
            if (b.take_reported()) (k == 0 ? yes : no) = true;
        }
        // These keys only start a press. yes and no were already read above, so the answer counts
        // in a later pass, once the button reports it.
        switch (code) {
        case 'Y': case 'y': _confirm[0]->simulate_press(); break;
        case 'N': case 'n': case KEY_ESC: _confirm[1]->simulate_press(); break;
        case KEY_ENTER: _confirm[_b_sel_yes ? 0 : 1]->simulate_press(); break;
        case KEY_UP: case KEY_DOWN: case KEY_RIGHT: case KEY_LEFT:
            _b_sel_yes = !_b_sel_yes;
            update_view();
            break;
        default: break;
        }
        const bool decided = yes || no;
        if (no) {
            _tab_req = -1;
            _b_confirming = 0;
        } else if (yes) {
            _b_confirming = 0;
            _tab_cur = uint8_t(_tab_req);
            _tab_req = -1;
            _ev->call_ev_tab_press(_tab_cur);
        }
        if (decided) {
            // The tabs were offered no keys during the prompt, so hover and press marks from
            // before it may be stale and are reset before the row is drawn.
            for (auto& b : _tabs) b->_b_hover = b->_b_pressed = b->_b_hover_held = 0;
            update_view();
            res = true;
        }
        if (code == KEY_NONE) return res;
        // Unlike the tab row, the prompt removes a key even when no button took it.
        kb->pop_front_if(ticket);
        if (!taken && !decided) return res;
        if (kb->peek(ticket) == KEY_NONE) return res;
    }
}

} // namespace ZVNCUI
