/*
 * Shows the root menu: a list of apps, a line and a pane that describe the selected entry, and a
 * viewer submenu that reuses the same list. setup() evaluates the start app on the first run,
 * prepares the screen and fills the list. loop() offers each key to the list first, and what the
 * list reports goes to _list_event(), which opens help, enters the submenu or asks the_app to
 * switch apps. _b_viewer tells which level is shown, so titles, list and descriptions must be
 * renewed together when it changes. Once a viewer app is chosen, _pending_id takes over key
 * handling.
 */
#include "host/shell_rootmenu/app_rootmenu.hpp"

#include <string>

#include "core/appdefs/zvn_app_table.hpp"
#include "core/cui/zvn_keyinput.hpp"
#include "core/settings/zvn_stgsmenu.hpp"
#include "core/term/zvn_pane_text.hpp"
#include "core/utils/zvn_lang.hpp"
#include "core/utils/zvn_printf.hpp"
#include "core/utils/zvn_sys.hpp"
#include "host/process/zvn_main_state.hpp"
#include "host/serial/zvn_serial.hpp"
#include "host/shell_menu/zvn_appdata.hpp"
#include "host/shell_menu/zvn_appnames.hpp"
#include "host/shell_menu/zvn_shell_screen.hpp"
#include "host/zvn_file/zvn_opener.hpp"

#ifndef KQZ8_APP_VERSION_MAIN
// Fallback version numbers. Only the MAIN macro is tested, so a build that defines it has to
// define SUB and VAR as well.
#define KQZ8_APP_VERSION_MAIN 1
#define KQZ8_APP_VERSION_SUB 3
#define KQZ8_APP_VERSION_VAR 9
#endif

#define ZVN_MENU_PAGE(LANG, PAGE) L"app_loc:MANUAL/" LANG L"/content/usage/screens/main_menu/" PAGE
// Gives the Japanese page and then the English one, matching the index pair * 2 + language used in
// _list_event().
#define ZVN_MENU_PAGES(PAGE) ZVN_MENU_PAGE(L"jp", PAGE), ZVN_MENU_PAGE(L"en", PAGE)
const wchar_t str_appurls[APPURLS_PAIRS * 2][256] = {
    ZVN_MENU_PAGES(L"viewer/README.html"),
    ZVN_MENU_PAGES(L"viewer/terminal.html"),
    ZVN_MENU_PAGES(L"viewer/zorvane81.html"),
    ZVN_MENU_PAGES(L"viewer/graph/README.html"),
    ZVN_MENU_PAGES(L"viewer/smpl_mon/README.html"),
    ZVN_MENU_PAGES(L"viewer/commander.html"),
    L"", L"",
    ZVN_MENU_PAGES(L"firm_prog/README.html"),
    ZVN_MENU_PAGES(L"interactive.html"),
    ZVN_MENU_PAGES(L"settings.html"),
    ZVN_MENU_PAGES(L"select_serial_port.html"),
    L"app_loc:MANUAL/jp/index.html", L"app_loc:MANUAL/en/index.html",
    L"", L"",
};
#undef ZVN_MENU_PAGES
#undef ZVN_MENU_PAGE

// The last entry is 0xFFDF and not 0xFFFF, which the glyph renderer takes for transparent.
const uint16_t App_RootMenu::COLTBL_MAIN[8] = {0x0000, 0xF800, 0x07E0, 0xFFE0, 0x001F, 0xF81F, 0x07FF, 0xFFDF};
// Static, so it outlasts the menu object and the start app is considered only once per program
// run.
int App_RootMenu::first_run_state = App_RootMenu::FIRST_RUN_NOT_YET;

namespace {

uint32_t s_last_refresh_ms;

// _list_event() derives the help page from an entry's position, so a change of order here or in
// VIEWER_IDS needs the same change in str_appurls.
constexpr int TOP_IDS[] = {0, 7, 8, 10, 11, 12};
constexpr int VIEWER_IDS[] = {1, 2, 3, 4, 5};
constexpr int PORT_ID = 11;
constexpr int VIEWER_ID = 0;

const char* const VIEWER_PANE[2] = {
    "ターミナルや各ZORVANEアプリケーションからのデータを表示したり、グラフを描画したりするビューアです。",
    "Viewers show the data from the terminal and from each ZORVANE application, and draw graphs."};

int s_lang() { return ZVN::g_lang == 1 ? 1 : 0; }

} // namespace

App_RootMenu::App_RootMenu(int highlight_id)
    : _trm_title(80, 1, {0, 0, 640, 24}),
      _trm_list(80, 25, {0, 24, 640, 281}),
      _trm_entry(80, 4, {0, 305, 640, 21}),
      _trm_pane(64, 10, {0, 326, 640, 130}),
      _trm_legend(64, 1, {0, 456, 640, 24}),
      _listview(8, 32),
      _highlight_id(highlight_id) {
    _app_id = APP_ID;
    _ptermMain = &_trm_list;
}

void App_RootMenu::setup() {
    if (ZVN::the_settings_menu) ZVN::the_settings_menu->begin(0);
    if (first_run_state == FIRST_RUN_NOT_YET) {
        // Set before the id is checked, so a start id outside 1 to 5 is not tried again when the
        // menu returns.
        first_run_state = FIRST_RUN_NO_START;
        const uint8_t aid = sAppData.AID;
        int id = aid;
        _start_tab = -1;
        // From 16 up the value holds an app id and a tab: 0x12 starts app 1 with tab 2, while 0x05
        // starts app 5 with tab -1, meaning none was given.
        if (aid >= 16) {
            id = aid >> 4;
            _start_tab = aid & 15;
        }
        if (id >= 1 && id <= 5) {
            _b_viewer = true;
            first_run_state = FIRST_RUN_STARTING;
            // The start is queued as a digit key, '3' for app 3, and so takes the same path
            // through loop() and the list as a key press.
            ZVN::the_keyboard->push('0' + id);
        }
    } else if (_highlight_id >= 1 && _highlight_id <= 6) {
        // Coming back from a viewer app reopens the submenu, where that app's entry can be
        // highlighted.
        _b_viewer = true;
    }
    setup_screen();
    set_title_status();
    set_listview();
}

void App_RootMenu::setup_screen() {
    _u16col_fg = ZVNSHELL::rgb_to_565(sAppData.FGC);
    _u16col_bg = ZVNSHELL::rgb_to_565(sAppData.BGC);
    ZVNSHELL::setup_shell_screen({_trm_title, _trm_list, _trm_pane, _trm_legend}, _u16col_fg, _u16col_bg,
                                 ZVNSHELL::PANE_FG);
    _trm_entry.set_color_table(COLTBL_MAIN);
    ZVNSHELL::setup_term(_trm_entry, ZVNSHELL::FONT_LIST, _u16col_fg, ZVNARD::COLOR_BLACK);
}

void App_RootMenu::set_title_status() {
    const bool en = s_lang() == 1;
    _trm_title.clear_screen();
    _trm_legend.clear_screen();
    _trm_title << "\e[G\e[1mZORVANE\e[0m®\e[1mKESTRA\e[0m";
    if (!_b_viewer) {
        _trm_title << ZVN::make_printobj(" (v%d-%d-%d)", KQZ8_APP_VERSION_MAIN, KQZ8_APP_VERSION_SUB,
                                         KQZ8_APP_VERSION_VAR);
        _trm_legend << (en ? "     ↑/Long:Exit        SELECT/--                ↓/--"
                           : "     ↑/長押:終了          決定/--                ↓/--");
    } else {
        _trm_title << (en ? " Viewer" : " ビューア");
        _trm_legend << (en ? "     ↑/Long:Back        SELECT/--                ↓/--"
                           : "     ↑/長押:戻る          決定/--                ↓/--");
    }
}

void App_RootMenu::set_listview() {
    const int lang = s_lang();
    _listview.clear();
    auto add = [&](int id, const char* text) {
        ZVNCUI::ZVN_ListView::text_type t;
        t << text;
        // The id is stored with the item and read back by _entry_app_id(). Both language texts are
        // the same, since the name was already chosen by language.
        _listview.push_back(ZVN::ML_STR_LITERAL{{t.c_str(), t.c_str()}}, uint16_t(id));
    };
    if (!_b_viewer) {
        for (int id : TOP_IDS) {
            if (id != PORT_ID) {
                add(id, app_name(id, lang));
                continue;
            }
            std::string t = app_name(id, lang);
            // Remembered so that _follow_port() can tell when the name in the list is out of date.
            _shown_port = Serial2.is_open() ? Serial2.get_name() : "";
            if (Serial2.is_open()) t = t + "[" + Serial2.get_name() + "]";
            else t += lang ? "[NO CONNECT]" : "[未接続]";
            add(id, t.c_str());
        }
        // Coming back from port selection leaves nothing highlighted.
        if (_highlight_id == PORT_ID) _highlight_id = -1;
    } else {
        for (int id : VIEWER_IDS) add(id, app_name(id, lang));
    }
    _listview._sub_btn_flags = 1;
    _listview._sub_btn_label[0].resize(0);
    _listview._sub_btn_label[0] << L"[?]";
    _listview.attach_term(_trm_list, 1, uint8_t(_trm_list.rows() - 1), false);
    _listview.reset_selection();
    int16_t sel = -1;
    // With no highlight id the loop does not run, sel stays -1 and the list is drawn without a
    // selection.
    for (int16_t i = 0; _highlight_id > 0 && i < _listview.size(); i++)
        if (_entry_app_id(i) == _highlight_id) sel = i;
    if (sel >= 0) _listview.update_selection_absolute(sel);
    else _listview.update_view(true, -1, -1);
}

int App_RootMenu::_entry_app_id(int16_t index) {
    auto sub = _listview.get(index).sub;
    return sub.length() ? int(sub[0]) : -1;
}

void App_RootMenu::_to_top_level() {
    // Cleared first, because set_listview() would otherwise look for the old id again.
    _highlight_id = -1;
    _open_level(false);
}

// The top level or the viewer submenu, shown anew.
void App_RootMenu::_open_level(bool viewer) {
    _b_viewer = viewer;
    set_title_status();
    set_listview();
    // Comes last, as it reads the selection from the list just rebuilt.
    _show_selected();
}

// The entry line and the pane say what the selected entry is; both are
// empty while nothing is selected.
void App_RootMenu::_show_selected() {
    const int lang = s_lang();
    const int16_t sel = _listview.get_selected_index();
    _trm_entry.clear_screen();
    _trm_pane.clear_screen();
    if (sel < 0 || sel >= _listview.size()) return;
    const int id = _entry_app_id(sel);
    _trm_entry << "\e[30;42;1m\e[K ";
    // The viewer entry opens a submenu and is no app to launch, so its name and description come
    // from this program's own texts.
    if (!_b_viewer && id == VIEWER_ID) {
        ZVNTERM::write_pane_text(_trm_entry, app_name(VIEWER_ID, lang));
        _trm_entry << "\e[0m";
        ZVNTERM::write_pane_text(_trm_pane, VIEWER_PANE[lang]);
        return;
    }
    if (_b_viewer) {
        ZVNTERM::write_pane_text(_trm_entry, ZVN::query_app_launch_message(id, true));
    } else {
        // The list text is used here because the port entry's also holds the port name.
        const auto item = _listview.get(sel);
        ZVNTERM::write_pane_text(_trm_entry, std::wstring(item.text.begin(), item.text.end()).c_str());
    }
    _trm_entry << "\e[0m";
    ZVNTERM::write_pane_text(_trm_pane, ZVN::query_app_launch_message(id, false));
}

void App_RootMenu::_list_event() {
    const int lang = s_lang();
    const int16_t sel = _listview.get_selected_index();
    if (sel < 0 || sel >= _listview.size()) return;
    const int id = _entry_app_id(sel);
    if (_listview.take_sub_button()) {
        // Turns the list position into a page pair. In the submenu, position 0 is Terminal and
        // gives pair 1. At the top level, position 0 gives pair 0, 1 (the firmware writer) gives 7
        // and 5 (the manual) gives 11. Pairs with an empty address open nothing.
        int pair = _b_viewer ? sel + 1 : (sel == 0 ? 0 : sel + 6);
        if (pair >= 0 && pair < APPURLS_PAIRS && str_appurls[pair * 2 + lang][0])
            ZVNSHELL::show_failure_in(_trm_pane, _openers.add(ZVN::shell_open_help(str_appurls[pair * 2 + lang])));
        return;
    }
    if (_listview.take_completed()) {
        if (!_b_viewer && id == VIEWER_ID) {
            _open_level(true);
            return;
        }
        int arg = -1;
        // Only the automatic start hands over the start tab; moving to STARTED makes later choices
        // pass -1.
        if (_b_viewer && first_run_state == FIRST_RUN_STARTING) {
            arg = _start_tab;
            first_run_state = FIRST_RUN_STARTED;
        }
        ZVN::the_app.exit(id, arg);
        if (_b_viewer) {
            // Kept so that loop() can repeat the same request for as long as this menu is still
            // running.
            _pending_id = id;
            _pending_arg = arg;
        }
        return;
    }
    _show_selected();
}

void App_RootMenu::loop() {
    ZVNCUI::KeyInput& kb = *ZVN::the_keyboard;
    while (!kb.empty()) {
        const int key = kb.get_a_byte();
        // With a choice pending, keys bypass the list. Enter, button B or a left release inside
        // the list repeats the request, Esc or a long press of A exits with -1 instead, and other
        // keys are dropped.
        if (_pending_id != 0) {
            const ZVNARD::Rect& r = _trm_list.rect;
            const bool release_in_list = ZVNCUI::is_mouse_code(key) && ZVNCUI::mouse_kind(key) == ZVNCUI::MOUSE_L_UP &&
                                         ZVNCUI::mouse_x(key) >= r.x && ZVNCUI::mouse_x(key) <= r.x + r.w &&
                                         ZVNCUI::mouse_y(key) >= r.y && ZVNCUI::mouse_y(key) <= r.y + r.h;
            if (key == ZVNCUI::KEY_BTN_B || key == ZVNCUI::KEY_ENTER || release_in_list)
                ZVN::the_app.exit(_pending_id, _pending_arg);
            else if (key == ZVNCUI::KEY_ESC || key == ZVNCUI::KEY_BTN_A_LONG)
                ZVN::the_app.exit(-1, -1);
            continue;
        }
        // The list comes first; the switch below sees only the keys it did not take.
        if (_listview.key_event(key)) {
            _list_event();
            continue;
        }
        switch (key) {
        case ZVNCUI::KEY_ESC:
            if (_b_viewer) {
                _to_top_level();
            } else {
                _listview.reset_selection();
                _listview.update_view(true, -1, -1);
                _show_selected();
            }
            break;
        case ZVNCUI::KEY_BTN_A_LONG:
            // A long press of A goes up one level, and at the top level it ends the program's main
            // loop.
            if (_b_viewer) _to_top_level();
            else g_quit_sdl_loop = true;
            break;
        default:
            // Buttons return through the queue as list keys, A as KEY_UP for example. The keys
            // produced map to 0 themselves, so none is queued again and again.
            if (int k = ZVNSHELL::remap_button(key)) kb.push(k);
            break;
        }
    }
    // The idle code lets the list report an event without a new key; it is held back while a
    // choice is pending.
    if (_pending_id == 0 && _listview.key_event(ZVNCUI::KEY_NONE)) _list_event();
    ZVNSHELL::show_failure_in(_trm_pane, _openers.take_failure());
    _follow_port();
    check_for_refresh();
}

// The port entry names the port that is open now (one may be opened, closed
// or lost while the menu shows).
void App_RootMenu::_follow_port() {
    if (_b_viewer || _shown_port == (Serial2.is_open() ? Serial2.get_name() : "")) return;
    // Refilling the list drops the selection. The top level always has the same entries in the
    // same order, so the saved index still means the same entry.
    const int16_t sel = _listview.get_selected_index();
    set_listview();
    if (sel >= 0 && sel < _listview.size()) _listview.update_selection_absolute(sel);
}

void App_RootMenu::check_for_refresh() {
    if (!ZVNSHELL::refresh_due(s_last_refresh_ms, u32TickCount_ms)) return;
    _trm_title.refresh();
    _trm_list.refresh();
    _trm_entry.refresh();
    _trm_pane.refresh();
    _trm_legend.refresh();
}
