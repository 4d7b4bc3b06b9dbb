#pragma once
// The manual opener (id 12): a list of documents opened with the desktop
// opener; the app stays on screen, and its description pane tells an
// opener's failure, at once or when it comes.
#include <cstdint>

#include "core/appdefs/zvn_appdefs.hpp"
#include "core/cui/zvn_listview.hpp"
#include "core/lcd/zvn_m5console.hpp"
#include "host/zvn_file/zvn_opener.hpp"

ZVN_DECLARE_APP_DESC(App_Manual)

class App_Manual : public ZVN::APP_DEF, public ZVN::APP_DESC<App_Manual>, public ZVN::APP_HNDLR<App_Manual> {
public:
    static constexpr int APP_ID = 12;

    ZVNARD::ZVNTerm_M5_Console _trm_title;
    ZVNARD::ZVNTerm_M5_Console _trm_main;
    ZVNARD::ZVNTerm_M5_Console _trm_desc;
    ZVNARD::ZVNTerm_M5_Console _trm_nav;
    uint16_t _u16col_bg = 0x5806;
    uint16_t _u16col_fg = 0xFFDF;
    ZVNCUI::ZVN_ListView _listview;
    // Documents being opened: a failure their opener ends with is told in
    // the description pane when it comes.
    ZVN::OpenerWatch _openers;

    App_Manual();
    App_Manual(const App_Manual&) = delete;
    App_Manual& operator=(const App_Manual&) = delete;

    void setup() override;
    void loop() override;

    void setup_screen();
    void screen_refresh(bool force);

private:
    // Handles what the list reports after it took a key (or the idle code);
    // true when a document was opened.
    bool _list_event();
};
