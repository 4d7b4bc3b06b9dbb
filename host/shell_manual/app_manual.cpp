/*
 * Lists documents with a description of the selected one, and opens a chosen one through
 * shell_open_help(). loop() offers each key to the list first; when the list reports an event,
 * _list_event() either opens the choice or redraws the description. A document's place in DOCS is
 * also its list index, which is how its description is found.
 */
#include "host/shell_manual/app_manual.hpp"

#include "core/cui/zvn_keyinput.hpp"
#include "core/settings/zvn_stgsmenu.hpp"
#include "core/utils/zvn_lang.hpp"
#include "core/utils/zvn_sys.hpp"
#include "host/shell_menu/zvn_shell_screen.hpp"
#include "host/zvn_file/zvn_opener.hpp"

namespace {

// Outlives the app object, so the refresh timing carries over to the next App_Manual.
uint32_t s_last_refresh_ms;

struct Document {
    ZVN::ML_STR_LITERAL name, ref;
    const char* desc[2];
};

const Document DOCS[] = {
    {{{L"ZORVANE KESTRA 説明書", L"ZORVANE KESTRA Manual"}},
     {{L"app_loc:MANUAL/jp/index.html", L"app_loc:MANUAL/en/index.html"}},
     {"画面・メニュー構成や操作方法などについての解説です。",
      "Explanation of screen and menu structure and operations."}},
    {{{L"KQX ライブラリ", L"KQX Library"}},
     {{L"jp/KQX/index.html", L"en/KQX/index.html"}},
     {"KQXライブラリは setup(), loop() でより簡潔に記述するためのC++ライブラリです。\r\n"
      "※ 通常はKQXライブラリでの実装を推奨します。",
      "The KQX library is a C++ library for simpler writing with setup(), loop().\r\n"
      "※ Normally, implementation in the KQX library is recommended."}},
    {{{L"(ZVNNET C ライブラリ)", L"(ZVNNET C Library)"}},
     {{L"jp/ZVNNET_C/index.html", L"en/ZVNNET_C/index.html"}},
     {"*** 通常はこのZVNNET Cの資料を参照する必要はなく、KQXライブラリを参照してください。 ***\r\n"
      "ZVNNET Cライブラリは、ZorvaneAppsやKQXライブラリの記述に用いられています。\r\n"
      "※ この資料には古い形式のビルド環境や方法が含まれます。現在はその多くをZORVANE KESTRAアプリが提供します。",
      "*** Usually, there is no need to refer this ZVNNET C documents, but KQX library instead. ***\r\n"
      "The ZVNNET C library is used to write the ZorvaneApps and KQX libraries.\r\n"
      "※ Please note that this document include old syled the build environment and methods. ZORVANE KESTRA App "
      "provices most of them now."}},
};
// setup() lists every DOCS row whatever this says, but a row at or above this number gets no
// description, so it has to grow with the table.
constexpr int N_DOCS = 3;

} // namespace

// The panes stack without a gap over 480 pixels: 24 + 300 + 132 + 24.
App_Manual::App_Manual()
    : _trm_title(80, 1, {0, 0, 640, 24}),
      _trm_main(56, 16, {0, 24, 640, 300}),
      _trm_desc(120, 10, {0, 324, 640, 132}),
      _trm_nav(64, 1, {0, 456, 640, 24}),
      _listview(8, 32) {
    _app_id = APP_ID;
    _ptermMain = &_trm_main;
}

void App_Manual::setup_screen() {
    ZVNSHELL::setup_shell_screen({_trm_title, _trm_main, _trm_desc, _trm_nav}, _u16col_fg, _u16col_bg,
                                 ZVNSHELL::LOG_FG);
}

void App_Manual::setup() {
    if (ZVN::the_settings_menu) ZVN::the_settings_menu->begin(0);
    setup_screen();
    const bool en = ZVN::g_lang == 1;
    _trm_title << (en ? "\e[G\e[1mZORVANE\e[0m®\e[1mKESTRA\e[0m Manual"
                      : "\e[G\e[1mZORVANE\e[0m®\e[1mKESTRA\e[0m 説明書");
    _trm_nav.clear_screen();
    _trm_nav << (en ? "     ↑/Long:BACK        SELECT/--                ↓/--"
                    : "     ↑/長押:戻る          選択/--                ↓/--");
    _listview.clear();
    for (const Document& d : DOCS) _listview.push_back(ZVN::ML_STR_LITERAL(d.name), ZVN::ML_STR_LITERAL(d.ref));
    _listview.attach_term(_trm_main, 1, uint8_t(_trm_main.rows() - 1), false);
    _listview.reset_selection();
    _listview.update_view(true, -1, -1);
}

// Called only after the list reported an event. True means a choice was handled: loop() then ends
// its pass at once, leaving further keys queued and the refresh to a later pass. False means only
// the description was redrawn.
bool App_Manual::_list_event() {
    const int16_t sel = _listview.get_selected_index();
    if (_listview.take_completed()) {
        // One opening per choice: the list forgets the choice at once.
        _listview._b_confirmed = 0;
        _listview.update_view(true, -1, -1);
        if (sel < 0 || sel >= _listview.size()) return true;
        // The description pane tells a failure (the console has its line).
        ZVNSHELL::show_failure_in(_trm_desc, _openers.add(ZVN::shell_open_help(_listview.get(sel).sub.c_str())));
        return true;
    }
    // This also wipes a failure message, which otherwise stays in the pane.
    _trm_desc.clear_screen();
    _trm_desc << "\e[32m";
    if (sel >= 0 && sel < N_DOCS) _trm_desc << DOCS[sel].desc[ZVN::g_lang == 1 ? 1 : 0];
    _trm_desc << "\e[0m";
    return false;
}

void App_Manual::loop() {
    ZVNSHELL::show_failure_in(_trm_desc, _openers.take_failure());
    ZVNCUI::KeyInput& kb = *ZVN::the_keyboard;
    if (kb.empty()) {
        // A pass without keys still calls the list, and an event it reports then is handled like
        // one from a key.
        if (!_listview.empty() && _listview.key_event(ZVNCUI::KEY_NONE) && _list_event()) return;
    }
    while (!kb.empty()) {
        const int key = kb.get_a_byte();
        if (!_listview.empty() && _listview.key_event(key)) {
            if (_list_event()) return;
            continue;
        }
        // Only keys the list did not take get here. The id -1 has no row in the app table and so
        // leads to the root menu. A remapped button goes back into the queue this loop is
        // emptying, so the list is offered the new key in the same pass; a mapping that led back
        // to itself would keep the loop from ending.
        if (key == ZVNCUI::KEY_ESC || key == ZVNCUI::KEY_BTN_A_LONG) ZVN::the_app.exit(-1, 0);
        else if (int k = ZVNSHELL::remap_button(key)) kb.push(k);
    }
    screen_refresh(false);
}

void App_Manual::screen_refresh(bool force) {
    if (!ZVNSHELL::refresh_due(s_last_refresh_ms, ZVNSYS::u32GetTick_ms(), force)) return;
    _trm_main.refresh();
    _trm_desc.refresh();
    _trm_nav.refresh();
    _trm_title.refresh();
}

ZVN_APP_TEXTS(App_Manual,
    L"マニュアルを開く",
    L"Open manual",
    L"説明書を開く\r\n"
    L"※ ブラウザで資料を開きます\r\n",
    L"Open Manual documents\r\n"
    L"※ Documents are opened with web browser.\r\n")
