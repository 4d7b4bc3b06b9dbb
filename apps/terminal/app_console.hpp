#pragma once
// The serial terminal (app id 1): keys to the module, received bytes on a
// 120-column terminal, "+++", zoom, wrap, module reset and the firmware
// writer on the buttons.
#include <cstdint>

#include "core/appdefs/zvn_appdefs.hpp"
#include "core/lcd/zvn_m5console.hpp"

ZVN_DECLARE_APP_DESC(App_Console)

class App_Console : public ZVN::APP_DEF, public ZVN::APP_DESC<App_Console> {
public:
    static constexpr int APP_ID = 1;
    // Two ESC (or right-button) presses closer than this leave the app.
    static constexpr uint32_t ESC_DOUBLE_MS = 500;

    ZVNARD::ZVNTerm_M5_Console _trm_title;
    ZVNARD::ZVNTerm_M5_Console _trm_main;
    ZVNARD::ZVNTerm_M5_Console _trm_nav;
    uint16_t _u16col_bg = ZVNARD::COLOR_BLACK;
    uint16_t _u16col_fg = ZVNARD::COLOR_WHITE;
    bool _b_zoom = false;
    bool _b_wrap = true;
    int _redraw_countdown = 0;

    App_Console();
    ~App_Console() override;
    void setup() override;
    void loop() override;

    void setup_screen();
    void change_screen_font();
    void set_navbtn_bar();
    void change_wrap();
    void process_input();
    int virt_scrctl(int key, bool force);
    void screen_refresh();
    void check_input() {}
};
