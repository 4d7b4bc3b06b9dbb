/*
 * Lets the user choose a serial port from a list and opens the choice as Serial2. setup() rescans
 * the ports, then show_ports() installs one of two handlers: the list, or a notice that there is
 * no port. Each handler draws its screen on event 0 and reads the keyboard on event 1, which
 * hndlr_loop() drives from loop(). The automatic start-up choice takes no path of its own: it
 * pushes a digit key into the same keyboard queue that the user's keys come through. A failed open
 * keeps the list up, with the reason on the status pane.
 */
#include "host/shell_selport/app_selport.hpp"

#include <cstring>
#include <string>

#include "core/cui/zvn_keyinput.hpp"
#include "core/settings/zvn_stgsmenu.hpp"
#include "core/term/zvn_pane_text.hpp"
#include "core/utils/zvn_lang.hpp"
#include "core/utils/zvn_sys.hpp"
#include "host/serial/zvn_serial.hpp"
#include "host/shell_menu/zvn_appdata.hpp"
#include "host/shell_menu/zvn_shell_screen.hpp"
#include "host/zvn_file/zvn_path.hpp"

namespace {

// Kept for the whole process, not per instance: a newly built App_SelectPort goes on with the
// value the last one left.
uint32_t s_last_refresh_ms;

using E = ZVN::SerialPortEntries;

// Never reads s[max], so a text that fills its field without a terminator can be measured.
size_t s_bounded_len(const char* s, size_t max) {
    size_t n = 0;
    while (n < max && s[n]) n++;
    return n;
}

// The 8-byte FTA setting against a device name, as a comparison of two
// texts of at most 8 bytes (FTA need not be terminated).
bool s_fta_names(const char* dev) {
    // A device name longer than the setting counts only by its first 8 bytes.
    const size_t fn = fta_length(), dn = s_bounded_len(dev, sizeof sAppData.FTA);
    return fn == dn && std::memcmp(sAppData.FTA, dev, fn) == 0;
}

} // namespace

// The panes stack without gaps to a height of 480: title 0 to 24, main to 424, status to 456, nav
// to 480.
App_SelectPort::App_SelectPort(int arg)
    : _trm_title(80, 1, {0, 0, 640, 24}),
      _trm_main(56, 16, {0, 24, 640, 400}),
      _trm_status(120, 2, {0, 424, 640, 32}),
      _trm_nav(64, 1, {0, 456, 640, 24}),
      _listview(8, 32),
      _start_arg(arg) {
    _ptermMain = &_trm_main;
}

void App_SelectPort::setup_screen() {
    ZVNSHELL::setup_shell_screen({_trm_title, _trm_main, _trm_status, _trm_nav}, _u16col_fg, _u16col_bg,
                                 ZVNSHELL::LOG_FG, true);
}

void App_SelectPort::setup() {
    if (ZVN::the_settings_menu) ZVN::the_settings_menu->begin(0);
    setup_screen();
    _trm_title << (ZVN::g_lang == 1 ? "\e[G\e[1mZORVANE\e[0m®\e[1mKESTRA\e[0m Select SERIAL port"
                                    : "\e[G\e[1mZORVANE\e[0m®\e[1mKESTRA\e[0m ｼﾘｱﾙﾎﾟｰﾄ選択");
    // Must come before show_ports(), which takes both the generation and the entries from the
    // result of this scan.
    E::rescan();
    show_ports();
}

void App_SelectPort::show_ports() {
    // Noted before the snapshot is taken, so a change that comes later differs from it and loop()
    // shows the list again.
    _list_generation = E::generation();
    if (E::snapshot().count > 0) new_hndlr(&App_SelectPort::hndlr_list);
    else new_hndlr(&App_SelectPort::hndlr_not_found);
    _shown_once = true;
}

void App_SelectPort::loop() {
    // A search elsewhere (Alt+0) changed the list.
    if (E::generation() != _list_generation) show_ports();
    hndlr_loop();
    screen_refresh(false);
}

void App_SelectPort::screen_refresh(bool force) {
    if (!ZVNSHELL::refresh_due(s_last_refresh_ms, ZVNSYS::u32GetTick_ms(), force)) return;
    _trm_main.refresh();
    _trm_status.refresh();
    _trm_nav.refresh();
    _trm_title.refresh();
}

void App_SelectPort::hndlr_list(event_type ev, arg_type) {
    ZVNCUI::KeyInput& kb = *ZVN::the_keyboard;
    if (ev == 0) {
        const bool en = ZVN::g_lang == 1;
        _trm_nav.clear_screen();
        _trm_nav << (en ? "     ↑/Long:--          SELECT/--                ↓/--"
                        : "     ↑/長押:--            決定/--                ↓/--");
        // The list shown anew after a search is chosen from by the user.
        const bool startup = _start_arg == ARG_STARTUP && !_shown_once;
        // One snapshot serves both the status words and the rows, so the two agree.
        const ZVN::PortList list = E::snapshot();
        show_status(left_out_words(list));
        const int count = list.count;
        const uint8_t d = sAppData.FTA[0];
        // Applies when FTA is a single digit, its second byte being a blank or below. With 3
        // ports, "2" passes and is pushed as if typed; "4" is above '0' + 3 and is ignored.
        if (startup && sAppData.FTA[1] <= 0x20 && d >= '1' && d <= '0' + count) kb.push(d);
        _listview.clear();
        for (int j = 0; j < count; j++) {
            const std::string dev = list.entry[j].devname;
            const std::string desc = list.entry[j].desc;
            ZVNCUI::ZVN_ListView::text_type text, sub;
            ZVN::SmplBuf_WChar w;
            ZVN::from_utf8(w, (desc + " (" + dev + ")").c_str());
            text << w;
            w.resize(0);
            // The sub text is the bare device name because _open_chosen() reads it back as the
            // name to open.
            ZVN::from_utf8(w, dev.c_str());
            sub << w;
            ZVN::ML_STR_LITERAL t{{text.c_str(), text.c_str()}}, s{{sub.c_str(), sub.c_str()}};
            _listview.push_back(std::move(t), std::move(s));
            // FTA may also hold a device name: a match on the third row (j = 2) pushes '3'.
            if (startup && fta_length() > 0 && s_fta_names(dev.c_str())) kb.push('1' + j);
        }
        _listview.attach_term(_trm_main, 0, _trm_main.rows(), false);
        _listview.reset_selection();
        _listview.update_view(true, -1, -1);
        return;
    }
    if (ev != 1) return;

    if (kb.empty()) {
        // The list is also run without a key, since a choice may complete on a pass where nothing
        // was typed.
        if (!_listview.empty() && _listview.key_event(ZVNCUI::KEY_NONE) && _listview.take_completed()) _open_chosen();
        return;
    }
    while (!kb.empty()) {
        const int key = kb.get_a_byte();
        if (!_listview.empty() && _listview.key_event(key)) {
            if (_listview.take_completed()) {
                _open_chosen();
                return;
            }
            continue;
        }
        if (key == ZVNCUI::KEY_ESC || key == ZVNCUI::KEY_BTN_A_LONG) {
            ZVN::the_app.exit(-1, 0);
            return;
        }
        // The remapped key goes back into the queue and is read by this same loop; 0 means there
        // is nothing to push.
        if (int k = ZVNSHELL::remap_button(key)) kb.push(k);
    }
}

void App_SelectPort::_open_chosen() {
    const int16_t i = _listview.get_selected_index();
    // An index outside the list skips the opening and goes straight to the exit.
    if (i >= 0 && i < _listview.size()) {
        std::string name = ZVN::to_utf8(_listview.get(i).sub);
        if (name.size() > 32) name.resize(32);
        // A port that does not open: say why and let the user choose again.
        if (!Serial2.open_by_name(name.c_str())) {
            show_status(ZVN::port_open_words(Serial2.open_failure(), ZVN::g_lang));
            _listview._b_confirmed = 0; // open to a new choice
            return;
        }
    }
    ZVN::the_app.exit(-1, APP_ID);
}

// The simulator socket's words come first; unreadable adapters are mentioned only when there are
// none.
ZVN::PortWords App_SelectPort::left_out_words(const ZVN::PortList& list) {
    ZVN::PortWords w = ZVN::sim_socket_words(list.sim_socket, ZVN::g_lang);
    return w.what.empty() ? ZVN::unreadable_adapters_words(list.unreadable, ZVN::g_lang) : w;
}

void ZVNSHELL::write_port_status(ZVNTERM::ITerm& t, const ZVN::PortWords& w) {
    t.clear_screen();
    if (w.what.empty()) return;
    t << "\e[33;1m";
    ZVNTERM::write_pane_text(t, w.what.c_str());
    // On the last row a line break would scroll the first text up, so there the advice follows on
    // the same row.
    if (t.cursor_row() < t.last_row()) t << ZVN::crlf;
    t << "\e[37;1m";
    ZVNTERM::write_pane_text(t, w.todo.c_str());
    t << "\e[0m";
}

void App_SelectPort::show_status(const ZVN::PortWords& w) {
    ZVNSHELL::write_port_status(_trm_status, w);
    // Drawn at once, without waiting for the next refresh that screen_refresh() finds due.
    _trm_status.refresh();
}

void App_SelectPort::hndlr_not_found(event_type ev, arg_type) {
    ZVNCUI::KeyInput& kb = *ZVN::the_keyboard;
    const bool en = ZVN::g_lang == 1;
    if (ev == 0) {
        _trm_nav.clear_screen();
        _trm_nav << (en ? "     --/Long:--            MENU/--                --/--"
                        : "     --/長押:--            ﾒﾆｭｰ/--                --/--");
        _trm_main << "\e[2J\e[H" << ZVN::crlf;
        if (en)
            _trm_main << "   * No SERIAL port found *   " << ZVN::crlf << ZVN::crlf << "   Move bake to MENU by"
                      << ZVN::crlf << "    \e[7mButton\e[0mor\e[7m[Enter]\e[0m.";
        else
            _trm_main << "   * シリアルポートが見つかりません *   " << ZVN::crlf << ZVN::crlf
                      << "    \e[7mボタン\e[0mまたは\e[7m[Enter]\e[0mで、" << ZVN::crlf << "    メニューに移動します。";
        show_status(left_out_words(E::snapshot()));
        return;
    }
    if (ev != 1) return;
    const ZVNARD::Rect& r = _trm_main.rect;
    while (!kb.empty()) {
        const int key = kb.get_a_byte();
        bool leave = key == ZVNCUI::KEY_ESC || key == ZVNCUI::KEY_ENTER || key == ZVNCUI::KEY_BTN_A ||
                     key == ZVNCUI::KEY_BTN_B || key == ZVNCUI::KEY_BTN_C;
        // A mouse code leaves only on a button release inside the main pane: one at y = 100 does,
        // one at y = 10, over the title, does not.
        if (ZVNCUI::is_mouse_code(key)) {
            const uint8_t kind = ZVNCUI::mouse_kind(key);
            const int x = ZVNCUI::mouse_x(key), y = ZVNCUI::mouse_y(key);
            leave = (kind == ZVNCUI::MOUSE_L_UP || kind == ZVNCUI::MOUSE_R_UP) && x >= r.x && x <= r.x + r.w &&
                    y >= r.y && y <= r.y + r.h;
        }
        if (leave) {
            ZVN::the_app.exit(-1, 0);
            return;
        }
    }
}

ZVN_APP_TEXTS(App_SelectPort,
    L"シリアルポートの選択",
    L"Select SERIAL port",
    L"シリアルポートを選択します。\r\n"
    L"※ Alt(Cmd)+0..9での操作も可能です。\r\n",
    L"Select SERIAL PORT\r\n"
    L"※ It can be seleceted by Alt(Cmd)+0..9 operation as well.\r\n")
