#pragma once
// The system settings app (id 10): the interactive settings mode on the LCD.
#include <cstdint>

#include "core/appdefs/zvn_appdefs.hpp"
#include "core/lcd/zvn_m5console.hpp"

ZVN_DECLARE_APP_DESC(App_Settings)

class App_Settings : public ZVN::APP_DEF, public ZVN::APP_DESC<App_Settings> {
public:
    static constexpr int APP_ID = 10;

    ZVNARD::ZVNTerm_M5_Console _trm_title;
    ZVNARD::ZVNTerm_M5_Console _trm_main;
    ZVNARD::ZVNTerm_M5_Console _trm_nav;
    bool _b_zoom = false;

    App_Settings();
    ~App_Settings() override;
    App_Settings(const App_Settings&) = delete;
    App_Settings& operator=(const App_Settings&) = delete;

    void setup() override;
    void loop() override;

    void setup_screen();
    // Toggles the double-height view of the main terminal.
    void change_screen_font();
    void screen_refresh();
    // Keeps the cursor inside the zoomed view (redraws when the view moved);
    // not zoomed, redraws only when forced.
    void virt_scrctl(int key, bool force);
};
