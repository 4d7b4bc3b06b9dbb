/*
 * Fills the opening tab with a list of the two graphs and the help page, each with a title and a
 * description in both languages. An item's value is the number of the tab it stands for, so the
 * values have to follow the order of add_tabs() in App_Graph::setup(). The screen enlarges the
 * status terminal on entry and returns to the saved layout in leave().
 */
#include "apps/graph/app_graph.hpp"

namespace {

// Tab of each item = its value.
const ZVNTAB::OpeningList::Item ITEMS[] = {
    {{{L"加速度ﾘｱﾙﾀｲﾑｸﾞﾗﾌ", L"Accel realtime graph"}},
     1,
     {{L"加速度センサー(ZORVANE YUL, JOV DUZ)のFIFOモードのデータをリアルタイムに表示します。\r\n"
       L"周波数領域のグラフも同時に表示します(欠落のない一定数の連続サンプルが必要です)。"
       L"データはCSVファイルにも出力できます。",
       L"Real-time display of FIFO mode data from acceleration sensors (ZORVANE YUL, JOV DUZ).\r\n"
       L"A graph in the frequency domain is simultaneously displayed on the screen (a certain number of "
       L"consecutive samples without missing packets is required). The data can also be exported to a CSV "
       L"file."}}},
    {{{L"センサーグラフ", L"Sensor Graph"}},
     2,
     {{L"各種ZORVANE(App_Zorvane, JOV-AMB, JOV-DUZ, JOV-MAG, YUL, NESK)のパケットをsqlite3"
       L"データベースに保存し、グラフ表示します。\r\n"
       L"画面では過去1日分のグラフ表示(ホイールで拡大)、リアルタイム表示、CSV出力ができます。",
       L"Packets from various ZORVANEs (App_Zorvane, JOV-AMB, JOV-DUZ, JOV-MAG, YUL, NESK) can be stored in a "
       L"sqlite3 database and displayed as a graph.\r\n"
       L"On the screen, graphs for the past day can be displayed (zoomed in using the wheel), displayed in "
       L"real time, and exported to CSV."}}},
    {{{L"解説", L"Info"}},
     3,
     {{L"簡単な解説です。詳しくは各タブのヘルプリンクを参照してください。",
       L"This is a simplified explanation. For more detailed information, please refer to the help links in "
       L"each tab."}}},
};

} // namespace

void App_Graph::hndr_SCR_OPEN(unsigned ev, unsigned) { run_tab<SCR_OPEN>(ev); }

void App_Graph::SCR_OPEN::setup() {
    // 100 pixels of the main terminal go to the status terminal.
    _app.shift_layout(-100, ZVNTAB::FONT_LOG_OPENING);
    _app.set_title_bar(0);
    // The default legend has to be set again on each entry, because other tabs, such as the help
    // tab, put up their own.
    _app.set_nav_bar();
    _list.show(_app, ITEMS, 3, 3);
}
