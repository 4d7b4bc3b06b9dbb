#pragma once
// The graph app (id 3) on the tabbed-app frame: an opening list, the
// accelerometer real-time graph, the sensor database screen and a help tab.
//
// Each tab is a nested screen class declared here (or in its own header,
// scr_*.hpp) and defined in its own scr_*.cpp, with its hndr_SCR_* handler
// there too. The status terminal is the frame's log terminal. Screens that
// change the layout give it back with screen_restore() when they are left.
#include <cstdint>

#include "apps/tabframe/zvn_tabframe.hpp"
#include "core/cui/zvn_button.hpp"

class App_Graph;
ZVN_DECLARE_APP_DESC(App_Graph)

class App_Graph : public ZVNTAB::TabFrame<App_Graph>, public ZVN::APP_DESC<App_Graph> {
public:
    static constexpr int APP_ID = 3;
    static constexpr int TAB_COUNT = 4;

    class SCR_OPEN;
    class SCR_YUL_FIFO;
    class SCR_WSNS_DB;
    class SCR_HELP;

    // The box font of the sensor graph drawing.
    uint8_t _u8font_small = ZVNTAB::FONT_SMALL;
    // Set at construction: leaving a screen brings back the saved layout.
    bool _b_restore = true;

    // initial_tab: 0 to 3, -1 (or 4 and more) for the opening list.
    explicit App_Graph(int initial_tab = -1);
    ~App_Graph() override;
    void setup() override;

    // The frame's look with this app's tab colours.
    void setup_screen();
    // Title with the suffix of kind 1 (accelerometer) or 2 (sensor graph).
    void set_title_bar(int kind);
    // The legend (UTF-8), or the default one for null.
    void set_nav_bar(const char* text = nullptr);
    // The saved main and status rectangles with their fonts, both cleared.
    void screen_restore();

    ZVNARD::ZVNTerm_M5_Console& status_term() { return _trm_log; }

    void hndr_SCR_OPEN(unsigned ev, unsigned arg);
    void hndr_SCR_YUL_FIFO(unsigned ev, unsigned arg);
    void hndr_SCR_WSNS_DB(unsigned ev, unsigned arg);
    void hndr_SCR_HELP(unsigned ev, unsigned arg);
};

// The opening list: the two graphs and the help tab.
class App_Graph::SCR_OPEN : public ZVNTAB::TabScreen<App_Graph> {
public:
    static constexpr int SCR_ID = 0;
    ZVNTAB::OpeningList _list{16};

    explicit SCR_OPEN(App_Graph& app) : TabScreen(app) {}
    void setup() override;
    void loop() override { _list.loop(_app); }
    void leave() override { _app.screen_restore(); }
};

// Two help pages.
class App_Graph::SCR_HELP : public ZVNTAB::TabScreen<App_Graph> {
public:
    static constexpr int SCR_ID = 3;
    // show_message() codes besides the page numbers 0 and 1.
    static constexpr int MSG_NEXT = 129;
    static constexpr int MSG_PREV = 130;

    ZVNCUI::ZVN_WidSet_Buttons _btns;
    ZVNTERM::ITerm& _trm_main;
    ZVNTERM::ITerm& _trm_status;
    int _page = 0;

    explicit SCR_HELP(App_Graph& app);
    void setup() override;
    void loop() override;
    void show_message(int code);
    void Btn_Press(int index, uint32_t value);
};
