#pragma once
// The root menu: the list of apps with a submenu for the viewers. Any app id
// without an app of its own builds it.
#include <cstdint>
#include <string>

#include "core/appdefs/zvn_appdefs.hpp"
#include "core/cui/zvn_listview.hpp"
#include "core/lcd/zvn_m5console.hpp"
#include "host/zvn_file/zvn_opener.hpp"

// Help references: entry pair * 2 + language (0 Japanese, 1 English).
constexpr int APPURLS_PAIRS = 13;
extern const wchar_t str_appurls[APPURLS_PAIRS * 2][256];

class App_RootMenu : public ZVN::APP_DEF {
public:
    static constexpr int APP_ID = 0;
    static const uint16_t COLTBL_MAIN[8];
    // First-run states (once per process).
    enum : int { FIRST_RUN_NOT_YET = 0, FIRST_RUN_NO_START = 1, FIRST_RUN_STARTING = 2, FIRST_RUN_STARTED = 3 };
    static int first_run_state;

    ZVNARD::ZVNTerm_M5_Console _trm_title;
    ZVNARD::ZVNTerm_M5_Console _trm_list;
    ZVNARD::ZVNTerm_M5_Console _trm_entry;
    ZVNARD::ZVNTerm_M5_Console _trm_pane;
    ZVNARD::ZVNTerm_M5_Console _trm_legend;
    uint16_t _u16col_fg = 0xFFFF;
    uint16_t _u16col_bg = 0x0000;
    ZVNCUI::ZVN_ListView _listview;
    int _highlight_id;
    bool _b_viewer = false;
    int _pending_id = 0;
    int _start_tab = -1;

    explicit App_RootMenu(int highlight_id);
    App_RootMenu(const App_RootMenu&) = delete;
    App_RootMenu& operator=(const App_RootMenu&) = delete;

    void setup() override;
    void loop() override;

    void setup_screen();
    void set_title_status();
    void set_listview();
    void check_for_refresh();

private:
    int _pending_arg = -1; // the argument the pending viewer was started with
    std::string _shown_port; // the port the list names, "" when closed
    // Help pages being opened: a failure their opener ends with is told in
    // the pane when it comes.
    ZVN::OpenerWatch _openers;
    void _follow_port();
    void _list_event();
    void _show_selected();
    void _open_level(bool viewer);
    void _to_top_level();
    int _entry_app_id(int16_t index);
};
