/*
 * Sets up a tabbed monitor with an opening list and three packet screens. setup registers one
 * handler per screen with the frame, and each handler only passes its event to run_tab with the
 * screen class it stands for. The screens draw on terminals owned by the app and reach them
 * through _app. Since they share the main and log terminals, a screen has to choose its layout
 * before it draws.
 */
#include "apps/viewers/app_zuvurir.hpp"

#include "core/cui/zvn_keys.hpp"
#include "core/utils/zvn_lang.hpp"

namespace {

// The two rectangles adjoin (40 + 300 = 340), so APPS_SHIFT can move height from the lower to the
// upper without leaving a gap.
constexpr ZVNTAB::FrameSpec SPEC = {
    App_Zuvurir::APP_ID, 512, 48, {0, 40, 640, 300}, {0, 340, 640, 116}, false, 1, 0,
};

const ZVN::ML_STR_LITERAL TITLE_NAME = {{L"簡易モニタ\x1b[0m", L"Simple Monitor\x1b[0m"}};
// Indexed by SCR_ID, so the order must match the screens' numbers and the handlers given to
// add_tabs.
const ZVN::ML_STR_LITERAL TITLE_SUFFIX[4] = {
    {{L": ---", L": ---"}},
    {{L": Zuvurir ｸﾞﾗﾝｻｰ", L": Zuvurir"}},
    {{L": YULパケット確認", L": YUL Packet Mon"}},
    {{L": NESKパケット確認", L": NESK Packet Mon"}},
};

const ZVN::ML_STR_LITERAL OPEN_LEGEND = {{L"    ↑/長押:戻る           選択/--                ↓/ﾘｾｯﾄ",
                                          L"    ↑/Long:BACK         SELECT/--                ↓/RST"}};

// The number in each item equals the SCR_ID of the screen it describes: 1, 2 and 3. The opening
// list itself, 0, has no item.
const ZVNTAB::OpeningList::Item OPEN_ITEMS[] = {
    {{{L"Zuvurir グランサー", L"Zuvurir"}},
     1,
     {{L"多くの種類のZORVANE無線パケット(App_Zorvane、各種JOVなど)を一覧表示します。"
       L"表示内容はアドレスやLQIなど最小限です。",
       L"Displays a list of many types of ZORVANE radio packets (App_Zorvane, various JOVs, etc.). "
       L"Displayed content is minimal, like addresses and LQI."}}},
    {{{L"ZORVANE YUL の簡易モニタ", L"Simple Monitor for ZORVANE YUL"}},
     2,
     {{L"ZORVANE YULの無線パケットの情報を表示します。ZORVANE YULには加速度情報のほか、"
       L"動きなどのイベント情報が含まれます。インタラクティブモードの設定によっては表示されない情報もあります。\r\n"
       L"(加速度情報を連続して得るFIFOモードでは、別ページのグラフ機能を使うとより詳しい情報が得られます。)",
       L"Displays information on ZORVANE YUL radio packets; ZORVANE YUL includes acceleration information as "
       L"well as motion and other event information. Depending on the interactive mode setting, some "
       L"information may not be displayed.\r\n"
       L"(In FIFO mode, where acceleration information is obtained continuously, more detailed information "
       L"can be obtained by using the graph function on a separate page.)"}}},
    {{{L"ZORVANE NESK の簡易モニタ", L"Simple Monitor for ZORVANE NESK"}},
     3,
     {{L"ZORVANE NESKの無線パケットの情報を表示します。温度と湿度の情報を到着順に並べる簡単なものです。\r\n"
       L"(別ページのセンサーグラフ機能を使うと、センサー情報を記録してグラフ表示できます。)",
       L"Displays information on ZORVANE NESK radio packets. It is simple enough to list temperature and "
       L"humidity information in order of arrival.\r\n"
       L"(The sensor information can be recorded and displayed in a graph by using the sensor graph "
       L"function on a separate page.)"}}},
};

} // namespace

App_Zuvurir::App_Zuvurir(int initial_tab) : TabFrame(SPEC, initial_tab) {}

// Closed here, while the object is still a whole App_Zuvurir: the base destructor runs only after
// this class's part is gone, and the screens hold a reference to the app.
App_Zuvurir::~App_Zuvurir() { close_tab(); }

void App_Zuvurir::setup() {
    load_settings();
    setup_screen();
    // Comes after setup_screen has built the layout and before the tabs are registered, so it is
    // saved before a screen's setup shifts it.
    save_layout();
    add_tabs({{L"---", &App_Zuvurir::hndr_SCR_OPEN},
              {L"Zuvurir", &App_Zuvurir::hndr_SCR_ZUVURIR},
              {L"YUL", &App_Zuvurir::hndr_SCR_YUL_BASIC},
              {L"NESK", &App_Zuvurir::hndr_SCR_NESK_BASIC}});
    set_title_bar(0);
}

int App_Zuvurir::frame_key(int key) {
    using namespace ZVNCUI;
    switch (key) {
    case KEY_BTN_A: return KEY_UP;
    case KEY_BTN_B: return KEY_ENTER;
    case KEY_BTN_C: return KEY_DOWN;
    // Long presses have key codes of their own and pass through unchanged, so a screen can still
    // act on them.
    default: return KEEP;
    }
}

void App_Zuvurir::set_title_bar(int n) {
    set_title(TITLE_NAME, n >= 0 && n < 4 ? TITLE_SUFFIX[n].get() : nullptr);
}

void App_Zuvurir::hndr_SCR_OPEN(unsigned ev, unsigned) { run_tab<SCR_OPEN>(ev); }
void App_Zuvurir::hndr_SCR_ZUVURIR(unsigned ev, unsigned) { run_tab<SCR_ZUVURIR>(ev); }
void App_Zuvurir::hndr_SCR_YUL_BASIC(unsigned ev, unsigned) { run_tab<SCR_YUL_BASIC>(ev); }
void App_Zuvurir::hndr_SCR_NESK_BASIC(unsigned ev, unsigned) { run_tab<SCR_NESK_BASIC>(ev); }

void App_Zuvurir::SCR_OPEN::setup() {
    // The packet list may have left the layout shifted, so it is put back before the terminals are
    // cleared and filled.
    _app.screen_layout_opening();
    _app._trm_main.clear_screen();
    _app._trm_log.clear_screen();
    _app.set_title_bar(0);
    _app.set_nav(OPEN_LEGEND);
    _list.show(_app, OPEN_ITEMS, 3, 3);
}

ZVN_APP_TEXTS(App_Zuvurir,
    L"簡易確認アプリ (YUL/NESK/Zuvurir)",
    L"Simple Confirmation App (YUL/NESK/Zuvurir)",
    L"無線パケットの到着を簡易的に確認します。\r\n"
    L"YUL -> YULのパケットを解釈します。\r\n"
    L"YUL -> NESKのパケットを解釈します。\r\n"
    L"Zuvurir -> ZORVANEからの多くの種類のパケットを一覧表示します。\r\n",
    L"Simplified confirmation of wireless packet arrival.\r\n"
    L"YUL -> Interprets YUL packets.\r\n"
    L"YUL -> Interprets NESK packets.\r\n"
    L"Zuvurir -> List many kinds of packets from ZORVANE.\r\n")
