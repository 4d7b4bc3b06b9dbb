/*
 * Shows two pages of help text in the current language and lets the user turn them by button or
 * key. Buttons and keys both end in show_message(), which picks the page, redraws the whole main
 * terminal and then the buttons on top. loop() also discards whatever bytes arrive on the serial
 * queue while the tab is open.
 */
#include "apps/graph/app_graph.hpp"

#include "core/utils/zvn_printf.hpp"
#include "core/utils/zvn_queue.hpp"

namespace {

// Index: language + 2 * page.
const wchar_t HELP_MSG[4][1024] = {
    L"[加速度リアルタイムグラフ]\r\n"
    L"  加速度のグラフ表示を行います。\r\n"
    L"  ・受信データは log ﾌｫﾙﾀﾞに保存します。\r\n"
    L"    保存先は(l)ｷｰ。ｸﾞﾗﾌ画面終了までﾌｧｲﾙは開けません。\r\n"
    L"  ・操作:\r\n"
    L"    →, ←, ﾏｳｽ左ﾄﾞﾗｯｸﾞ ⇒ 表示位置移動\r\n"
    L"    ↑, ↓, ﾏｳｽﾎｲｰﾙ     ⇒ 横方向拡大縮小\r\n"
    L"    ( ), 右クリック     ⇒ 一時停止\r\n"
    L"    (c) ⇒ 表示位置のデータCSV保存\r\n"
    L"    (f) ⇒ FFTサンプル数を変更\r\n"
    L"※ ｻﾝﾌﾟﾙﾚｰﾄ･周波数は受信時刻からの推測値です。",
    L"[Acceleration real-time graph\r\n"
    L"  Display a graph of acceleration.\r\n"
    L"  ・Received data is saved in the log folder.\r\n"
    L"    Save to (l) key. The file will not be opened until\r\n"
    L"    the end of the graph screen.\r\n"
    L"  ・Operation:\r\n"
    L"    →, ←, mouse L drag⇒ move pos\r\n"
    L"    ↑, ↓, wheel       ⇒ Horizontal scaling\r\n"
    L"    ( ), R click        ⇒ PAUSE\r\n"
    L"※ The sample rate and frequency are estimated values\r\n"
    L"   based on the time of reception.",
    L"[センサーグラフ]\r\n"
    L"  各種センサーデータを保存・表示します。\r\n"
    L"  ・操作(24H画面)\r\n"
    L"    →, ←, ﾏｳｽ左ﾄﾞﾗｯｸﾞ ⇒ 表示位置移動\r\n"
    L"    ↑, ↓, ﾏｳｽﾎｲｰﾙ     ⇒ 横方向拡大縮小\r\n",
    L"[Sensor graph]\r\n"
    L"  Stores and displays various sensor data.\r\n"
    L"  ・Operation (24H screen)\r\n"
    L"    →, ←, mouse L drag⇒ move pos\r\n"
    L"    ↑, ↓, wheel       ⇒ Horizontal scaling\r\n",
};

constexpr int PAGES = 2;
constexpr int BTN_ROW = 14;

const ZVN::ML_STR_LITERAL NAV = {{L" --/長押:戻る     次ページ/--                --/ﾘｾｯﾄ",
                                  L" --/Long:BACK         NEXT/--                --/RST"}};

} // namespace

void App_Graph::hndr_SCR_HELP(unsigned ev, unsigned) { run_tab<SCR_HELP>(ev); }

App_Graph::SCR_HELP::SCR_HELP(App_Graph& app)
    : TabScreen(app), _btns(this, app._trm_main), _trm_main(app._trm_main), _trm_status(app._trm_log) {}

void App_Graph::SCR_HELP::setup() {
    _trm_main.clear_screen();
    _trm_status.clear_screen();
    _app.set_title_bar(3);
    _app.set_nav(NAV);
    // No buttons exist yet, so the redraw loop at the end of show_message() has nothing to do in
    // this call.
    show_message(0);
    static const wchar_t* const LBLS[2] = {L"1", L"2"};
    static const ZVN::ML_STR_LITERAL PRE = {{L"＜前", L"<Pre"}}, NXT = {{L"次＞", L">Nxt"}};
    // Each button passes its own value, which is already a show_message() code: a page number or
    // MSG_PREV or MSG_NEXT. The handler therefore has no need of the button index.
    auto press = [this](int i, uint32_t v) { Btn_Press(i, v); };
    _btns.add(2, BTN_ROW, PRE, press, MSG_PREV);
    _btns.add(47, BTN_ROW, NXT, press, MSG_NEXT);
    _btns.add(8, BTN_ROW, LBLS[0], press, 0);
    _btns.add(10, BTN_ROW, LBLS[1], press, 1);
}

void App_Graph::SCR_HELP::show_message(int code) {
    if (code == MSG_NEXT) _page++;
    else if (code == MSG_PREV) _page--;
    else if (code == 0 || code == 1) _page = code;
    // Paging wraps round at both ends: back from page 0 gives -1 and then 1, forward from page 1
    // gives 2 and then 0. The page must be in range before it indexes HELP_MSG.
    if (_page < 0) _page = PAGES - 1;
    if (_page >= PAGES) _page = 0;

    _trm_main.clear_screen();
    // Language 1 takes the odd entries and any other language the even ones, so language 1 on page
    // 1 reads entry 1 + 2 = 3.
    _trm_main << HELP_MSG[(ZVN::g_lang == 1 ? 1 : 0) + 2 * _page];
    _trm_main.move_cursor(23, BTN_ROW);
    ZVN::fPrintf(_trm_main, "%d / %d", _page + 1, PAGES);
    // Clearing the terminal also wiped the button row, so the buttons are drawn again after the
    // text.
    for (int i = 0; i < _btns.size(); i++) _btns[i].update_view();
}

void App_Graph::SCR_HELP::Btn_Press(int, uint32_t value) { show_message(int(value)); }

void App_Graph::SCR_HELP::loop() {
    _btns.check_events();
    for (int k; (k = _app.screen_key()) != ZVNCUI::KEY_NONE;) {
        if (k == ZVNCUI::KEY_BTN_B || k == ' ') show_message(MSG_NEXT);
        else if (k == ZVNCUI::KEY_BS) _app.request_tab(0);
    }
    // Takes bytes out until the queue reports a negative value. Nothing on this tab uses them, and
    // left alone they would wait there for the next reader.
    while (the_uart_queue.pop_front() >= 0) {
    }
}
