/*
 * Sets up the graph app's frame and gives its tab screens their common title, legend and layout
 * calls. The constructor saves the layout, setup() builds the screen and registers the tab
 * handlers, and screens that resized the terminals return to the saved layout through
 * screen_restore().
 */
#include "apps/graph/app_graph.hpp"

namespace {

constexpr ZVNTAB::FrameSpec SPEC = {
    App_Graph::APP_ID, 512, 48, {0, 40, 640, 400}, {0, 440, 640, 16}, false, 0, 1,
};

const uint16_t COLTBL_MAIN[8] = {0x0000, 0xF800, 0x07E0, 0xFFE0, 0x001F, 0xF81F, 0x07FF, 0xFFDF};

const ZVN::ML_STR_LITERAL TITLE_NAME = {{L"グラフ表示\x1b[0m", L"Graph view\x1b[0m"}};
const ZVN::ML_STR_LITERAL TITLE_SUFFIX[2] = {
    {{L":加速度ﾘｱﾙﾀｲﾑｸﾞﾗﾌ", L":Accel realtime graph"}},
    {{L":センサーグラフ", L":Sensor Graph"}},
};
const ZVN::ML_STR_LITERAL NAV_DEFAULT = {{L"    ↑/長押:戻る           決定/--                ↓/ﾘｾｯﾄ",
                                          L"    ↑/Long:BACK         SELECT/--                ↓/RST"}};
const ZVN::ML_STR_LITERAL TAB_LABELS[App_Graph::TAB_COUNT] = {
    {{L"---", L"---"}},
    {{L"YULｸﾞﾗﾌ", L"YUL Graph"}},
    {{L"ｾﾝｻｰｸﾞﾗﾌ", L"Sensor Graph"}},
    {{L"解説", L"Info"}},
};

} // namespace

App_Graph::App_Graph(int initial_tab) : TabFrame(SPEC, initial_tab) { save_layout(); }

// Closing the tab here, not in a base destructor, means the members of App_Graph still exist while
// it closes.
App_Graph::~App_Graph() { close_tab(); }

void App_Graph::setup() {
    load_settings();
    setup_screen();
    set_nav_bar();
    // The order gives the tab numbers, which have to agree with the SCR_ID values and with calls
    // such as request_tab(0) for the opening list.
    add_tabs({{TAB_LABELS[0], &App_Graph::hndr_SCR_OPEN},
              {TAB_LABELS[1], &App_Graph::hndr_SCR_YUL_FIFO},
              {TAB_LABELS[2], &App_Graph::hndr_SCR_WSNS_DB},
              {TAB_LABELS[3], &App_Graph::hndr_SCR_HELP}});
}

void App_Graph::setup_screen() {
    // The base version comes first, so this app's tab colours are set on a finished screen and the
    // full refresh then shows them.
    FrameBase::setup_screen();
    _trm_tabs.set_color_table(COLTBL_MAIN);
    _trm_tabs.refresh_full();
}

void App_Graph::set_title_bar(int kind) {
    // Kinds 1 and 2 take suffix 0 and 1. Other kinds, such as 0 from the opening list and 3 from
    // the help tab, show the app name alone.
    set_title(TITLE_NAME, kind == 1 || kind == 2 ? TITLE_SUFFIX[kind - 1].get() : nullptr);
}

void App_Graph::set_nav_bar(const char* text) {
    if (!text) {
        set_nav(NAV_DEFAULT);
        return;
    }
    _trm_nav.clear_screen();
    _trm_nav << text;
}

void App_Graph::screen_restore() {
    if (_b_restore) shift_layout(0, ZVNTAB::FONT_LOG);
}

ZVN_APP_TEXTS(App_Graph,
    L"グラフ表示 (加速度ﾘｱﾙﾀｲﾑ,ｾﾝｻｰ)",
    L"Graph View (Accl, Sensors)",
    L"ZORVANEからのメッセージを解釈してグラフを表示します。\r\n"
    L"- 加速度リアルタイム表示: YUL/DUZの加速度、周波数領域での表示、CSV形式での出力\r\n"
    L"- センサー表示: App_ZorVane, JOV, YUL, NESK のメッセージをsqlite3データベースに保存し、"
    L"データで検索、CSV形式で出力します。\r\n",
    L"Interprets messages from ZORVANE and displays graphs.\r\n"
    L"- Real-time accl view: accl of YUL/DUZ, show in freq domain, output in CSV format\r\n"
    L"- Sensors view: store messages from App_ZorVane, JOV, YUL, NESK into sqlite3 database, "
    L"query by data, output in CSV format.\r\n")
