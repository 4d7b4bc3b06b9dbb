#pragma once
// The standard-firmware viewer (app id 2): the 0x81 status packets of the
// module's standard firmware as a board of lamps and analog values, with a
// log line per frame and three built-in test frames.
#include <cstdint>

#include "core/appdefs/zvn_appdefs.hpp"
#include "core/fmt/zvn_fmt.hpp"
#include "core/lcd/zvn_m5console.hpp"
#include "core/sercmd/zvn_sercmd.hpp"

ZVN_DECLARE_APP_DESC(App_ZorVane)

class App_ZorVane : public ZVN::APP_DEF, public ZVN::APP_DESC<App_ZorVane> {
public:
    static constexpr int APP_ID = 2;
    static constexpr int TEST_FRAMES = 3;

    ZVNSERCMD::AsciiParser _parser{256};
    ZVNARD::ZVNTerm_M5_Console _trm_title;
    ZVNARD::ZVNTerm_M5_Console _trm_board;
    ZVNARD::ZVNTerm_M5_Console _trm_log;
    ZVNARD::ZVNTerm_M5_Console _trm_nav;
    uint16_t _u16col_bg = ZVNARD::COLOR_BLACK;
    uint16_t _u16col_fg = ZVNARD::COLOR_WHITE;
    ZVNFMT::spZvnPacket _pkt;     // the last status shown
    uint8_t _u8font_step = 0;
    uint32_t _u32frames = 0;
    int _test_idx = 0;
    uint32_t _u32refresh_ms = 0;

    App_ZorVane();
    void setup() override;
    void loop() override;

    void setup_screen();
    void change_screen_font();
    void update_screen(bool full);
    void parse_a_byte(char c);
    void process_input();
    void screen_refresh();
    void check_for_serial() {}

private:
    void _keys();
    void _feed_test_frame();
};
