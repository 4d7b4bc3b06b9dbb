#pragma once
// The commander (app id 5) on the tabbed-app frame: an opening list, the
// digital/PWM command screen (command 0x80) and the LED notice screen
// (command 0x90). It only sends: every input that changes a field builds the
// command in the parser's payload and send_command() writes the frame to the
// module in one port write and, behind "[ms] ", to the log terminal (which
// is the app's copy source). 't' and 'n' switch to tabs 1 and 2 from any
// screen. Each entry to a tab builds a fresh screen object, so the fields
// start from their initial values; the screen owns its buttons and their
// callbacks, which go with it.
#include <cstdint>

#include "apps/tabframe/zvn_tabframe.hpp"
#include "core/cui/zvn_button.hpp"

ZVN_DECLARE_APP_DESC(App_Commander)

class App_Commander : public ZVNTAB::TabFrame<App_Commander>, public ZVN::APP_DESC<App_Commander> {
public:
    static constexpr int APP_ID = 5;
    // Pixels the command screens take from the log for the main terminal.
    static constexpr int APPS_LAYOUT_DELTA = 80;

    class SCR_OPEN;
    class SCR_ZORVANE80;
    class SCR_NOTICE1;

    App_Commander();
    ~App_Commander() override;
    void setup() override;
    int frame_key(int key);

    // Title with the suffix of screen n (0 ":---", 1 ":ZORVANE", 2 ":NOTICE").
    void set_title_bar(int n);
    void set_nav_bar();
    // The saved rectangles, log font 15; both cleared.
    void screen_layout_opening();
    // 80 pixels from the log to the main terminal, log font 14; both cleared.
    void screen_layout_apps();
    // The frame of the parser's payload to the log and to the module.
    void send_command();
    ZVNSERCMD::Payload& command() { return _parser.get_payload(); }

    void hndr_SCR_OPEN(unsigned ev, unsigned arg);
    void hndr_SCR_ZORVANE80(unsigned ev, unsigned arg);
    void hndr_SCR_NOTICE1(unsigned ev, unsigned arg);
};

class App_Commander::SCR_OPEN : public ZVNTAB::TabScreen<App_Commander> {
public:
    static constexpr int SCR_ID = 0;
    ZVNTAB::OpeningList _list{16};

    explicit SCR_OPEN(App_Commander& app) : TabScreen(app) {}
    void setup() override;
    void loop() override { _list.loop(_app); }
};

// Command 0x80 of the standard firmware: digital outputs, their selection
// flags and four PWM levels of a remote module.
class App_Commander::SCR_ZORVANE80 : public ZVNTAB::TabScreen<App_Commander> {
public:
    static constexpr int SCR_ID = 1;
    static constexpr int8_t DEST_ALL = -1;
    static constexpr int8_t PWM_NONE = 11;

    ZVNCUI::ZVN_WidSet_Buttons _btns;
    bool _b_redraw = true;
    int8_t _i8dest = DEST_ALL;
    int8_t _ai8DI[4] = {1, 1, 0, 0};
    int8_t _ai8SEL[4] = {1, 1, 0, 0};
    int8_t _ai8PWM[4] = {8, PWM_NONE, PWM_NONE, PWM_NONE};

    explicit SCR_ZORVANE80(App_Commander& app) : TabScreen(app), _btns(this, app._trm_main) {}
    void setup() override;
    void loop() override;
    void update_screen();
    void generate_command(bool = true);

    void id_dn(int, uint32_t);
    void id_up(int, uint32_t);
    void di_state(int, uint32_t i);
    void di_sel(int, uint32_t i);
    void pwm(int, uint32_t i);
    void fire(int, uint32_t);
    void web(int, uint32_t);

    // The 16-bit value sent for a PWM level.
    static uint16_t pwm_value(int level);
};

// Command 0x90: the LED of a child's notification board.
class App_Commander::SCR_NOTICE1 : public ZVNTAB::TabScreen<App_Commander> {
public:
    static constexpr int SCR_ID = 2;
    static constexpr uint32_t DURATION_S[8] = {10, 20, 30, 45, 60, 90, 120, 300};

    ZVNCUI::ZVN_WidSet_Buttons _btns;
    bool _b_redraw = true;
    int8_t _i8id = 1;
    int8_t _i8col = 0;
    int8_t _i8pat = 0;
    int8_t _i8bri = 15;
    int8_t _i8dur = 4;

    explicit SCR_NOTICE1(App_Commander& app) : TabScreen(app), _btns(this, app._trm_main) {}
    void setup() override;
    void loop() override;
    void update_screen();
    // The on form (true) or the off form.
    void generate_command(bool on);

    void id_dn(int, uint32_t);
    void id_up(int, uint32_t);
    void col_dn(int, uint32_t);
    void col_up(int, uint32_t);
    void bri_dn(int, uint32_t);
    void bri_up(int, uint32_t);
    void pat_dn(int, uint32_t);
    void pat_up(int, uint32_t);
    void dur_dn(int, uint32_t);
    void dur_up(int, uint32_t);
    void turn_off(int, uint32_t);
    void turn_on(int, uint32_t);
    void web(int, uint32_t);
};
