/*
 * Shows status packets as lamps and analog values on a board, with a log line beneath. Bytes from
 * the_uart_queue, or from a built-in test frame, pass through parse_a_byte into the one parser; a
 * completed status packet is kept in _pkt and drawn by update_screen. The board's labels are drawn
 * only on a full update or while there is no packet, so whatever clears the board must be followed
 * by update_screen(true). Terminal contents change at once, while screen_refresh paces the regular
 * repaints.
 */
#include "apps/viewers/app_zorvane.hpp"

#include "apps/tabframe/zvn_tabframe.hpp"
#include "core/cui/zvn_keyinput.hpp"
#include "core/lcd/fonts/zvn_fonts.hpp"
#include "core/utils/zvn_lang.hpp"
#include "core/utils/zvn_printf.hpp"
#include "core/utils/zvn_queue.hpp"
#include "host/shell_menu/zvn_appdata.hpp"
#include "host/shell_menu/zvn_shell_screen.hpp"

namespace {

enum : uint8_t { FONT_BOARD = 11, FONT_NAV = 12, FONT_LOG = 13, FONT_TITLE = 14 };
// Six rows hold three pairs of a label line and a value line. Nineteen columns are four cells of 4
// with a space between them: 4 * 4 + 3 = 19.
constexpr uint8_t BOARD_COLS = 19, BOARD_ROWS = 6;

const uint16_t COLTBL_MAIN[8] = {0x0000, 0xF800, 0x07E0, 0xFFE0, 0x7BFF, 0xF811, 0x07FF, 0xFFDF};

const ZVN::ML_STR_LITERAL TITLE = {{L"\x1b[1mZORVANE\x1b[0m®\x1b[1mKESTRA\x1b[0m 標準ｱﾌﾟﾘ (ｽﾃｰﾀｽ 0x81)",
                                    L"\x1b[1mZORVANE\x1b[0m®\x1b[1mKESTRA\x1b[0m Std App (stat 0x81)"}};
const ZVN::ML_STR_LITERAL LEGEND = {{L"     --/長押:MENU          ﾌｫﾝﾄ/ﾃｽﾄdat            --/ﾘｾｯﾄ",
                                     L"     --/Long:MENU          Font/test              --/RST"}};
const ZVN::ML_STR_LITERAL LABEL_TIME = {{L"\x1b[1;30;45mﾀｲﾑCT\x1b[0m  ", L"\x1b[1;30;45mTimCT\x1b[0m  "}};
const ZVN::ML_STR_LITERAL LABEL_SERIAL = {{L"\x1b[1;30;45mｼﾘｱﾙ番号\x1b[0m", L"\x1b[1;30;45mSerialNo\x1b[0m"}};

const struct {
    const char* frame;
    const char* name;
} TEST_FRAME[App_ZorVane::TEST_FRAMES] = {
    {":7881150175810000380026C9000C04220000FFFFFFFFFFA7\r\n", "DATA1"},
    {":788115017581000038002785000C05220000FFFFFFFFFFE9\r\n", "DATA2"},
    {":78811501758100003800284F000C02230000FFFFFFFFFF20\r\n", "DATA3"},
};

const wchar_t* const LAMP_ON[4] = {L"\x1b[31m●", L"\x1b[32m●", L"\x1b[33m●", L"\x1b[34m●"};

// The colour of an analog value; null for "----".
const char* analog_format(uint16_t v) {
    // The first match wins, so each test needs only its upper bound: 1200 fails the first two and
    // comes out yellow, while 5000 and above has no format. Each format pads to four columns, the
    // width of the A1 to A4 labels.
    if (v <= 499) return "\x1b[1;34m%4d\x1b[0m";
    if (v <= 999) return "\x1b[1;32m%4d\x1b[0m";
    if (v <= 1499) return "\x1b[1;33m%4d\x1b[0m";
    if (v <= 4999) return "\x1b[1;31m%4d\x1b[0m";
    return nullptr;
}

} // namespace

App_ZorVane::App_ZorVane()
    : _trm_title(80, 1, {0, 0, 640, 24}),
      _trm_board(24, 6, {0, 24, 640, 400}),
      _trm_log(120, 2, {0, 424, 640, 32}),
      _trm_nav(64, 1, {0, 456, 640, 24}) {
    _app_id = APP_ID;
    _ptermMain = &_trm_board;
}

void App_ZorVane::setup() {
    if (ZVN::the_settings_menu) ZVN::the_settings_menu->begin(uint8_t(appid_to_slotid(APP_ID)));
    setup_screen();
    _trm_title.clear_screen();
    _trm_title << TITLE.get();
    _trm_nav << LEGEND.get();
    update_screen(true);
}

void App_ZorVane::loop() {
    // Keys come first, so a test frame is parsed before the queued module bytes, and changes from
    // both can appear in the refresh that ends the pass.
    _keys();
    process_input();
    screen_refresh();
}

void App_ZorVane::setup_screen() {
    using namespace ZVNFONT;
    _u16col_bg = ZVNSHELL::rgb_to_565(sAppData.BGC);
    _u16col_fg = ZVNSHELL::rgb_to_565(sAppData.FGC);
    createFontMP10_std(1, 0, 0, 0);
    createFontShinonome16_std(10, 4, 2, 0);
    createFontShinonome16_std(FONT_BOARD, 8, 4, OPT_DOUBLE_WIDTH | OPT_DOUBLE_HEIGHT);
    createFontMP10_std(FONT_NAV, 0, 0, OPT_DOUBLE_WIDTH | OPT_DOUBLE_HEIGHT);
    createFontMP12_std(FONT_LOG, 0, 0, 0);
    createFontShinonome16_std(FONT_TITLE, 0, 0, 0);
    // Has to follow the createFont calls, since it selects one of those fonts for the board.
    change_screen_font();
    _trm_log.set_font(FONT_LOG);
    _trm_nav.set_font(FONT_NAV);
    _trm_title.set_font(FONT_TITLE);

    // The title takes the two colours the other way round from the board, which makes it an
    // inverse bar.
    _trm_title.set_color(_u16col_bg, _u16col_fg);
    _trm_board.set_color(_u16col_fg, _u16col_bg);
    _trm_board.set_color_table(COLTBL_MAIN);
    _trm_log.set_color(ZVNSHELL::LOG_FG, ZVNSHELL::BAR_BG);
    _trm_nav.set_color(ZVNSHELL::NAV_FG, ZVNSHELL::BAR_BG);
    for (ZVNTERM::ITerm* t : {&_trm_title, &_trm_board, &_trm_log, &_trm_nav}) {
        t->set_cursor(ZVNTERM::ITerm::CURSOR_HIDDEN);
        t->refresh_full();
    }
}

void App_ZorVane::change_screen_font() {
    // Setup uses entry 0 and presses of button B then take 1, 2, 3 and 0 again. The uint8_t step
    // wraps at 256, a multiple of 4, so the cycle is not broken there.
    static const uint8_t FONTS[4] = {FONT_BOARD, FONT_BOARD, FONT_NAV, FONT_LOG};
    // The same grid is asked for with each font, because update_screen writes to fixed rows and
    // columns.
    _trm_board.set_font(FONTS[_u8font_step & 3], BOARD_COLS, BOARD_ROWS);
    _trm_board.clear_screen();
    _trm_board.refresh_full();
    const ZVNFONT::FontDef& f = _trm_board.font();
    _trm_log.clear_screen();
    ZVN::fPrintf(_trm_log, "\nFont: %s\n      ID=%d H:%d W:%d W_CHRs:%d", f.name, f.id, f.height, f.width,
                 f.font_wide_count);
    _u8font_step++;
}

void App_ZorVane::update_screen(bool full) {
    ZVNTERM::ITerm& t = _trm_board;
    if (full) t.clear_screen();
    t << "\x1b[H";
    if (full || !_pkt) {
        t << "\x1b[1;1H" << LABEL_TIME.get() << "\x1b[1;30;45mId#\x1b[0m " << LABEL_SERIAL.get();
        t << "\x1b[3;1H\x1b[1;30;45m D1 \x1b[0m \x1b[1;30;45m D2 \x1b[0m \x1b[1;30;45m D3 \x1b[0m "
             "\x1b[1;30;45m D4 \x1b[0m";
        t << "\x1b[5;1H\x1b[1;30;45m A1 \x1b[0m \x1b[1;30;45m A2 \x1b[0m \x1b[1;30;45m A3 \x1b[0m "
             "\x1b[1;30;45m A4 \x1b[0m";
    }
    if (!_pkt) return;
    const auto& z = ZVNFMT::refZvnPacketGen<ZVNFMT::ZvnPacketZorvane>(_pkt);
    // The widths fit the largest values (65535, 255 and eight hex digits), so a new packet
    // overwrites the old values completely without clearing the row.
    ZVN::fPrintf(t, "\x1b[2;1H%5d  %3d %8X", z.u16timestamp, z.u8lid_src, unsigned(z.u32ser_src));
    t << "\x1b[4;1H ";
    for (int i = 0; i < 4; i++) {
        // Bit i drives lamp i + 1: a state of 0x05 lights D1 and D3 in their own colours and
        // leaves D2 and D4 as hollow circles.
        t << ((z.u8di_state >> i) & 1 ? LAMP_ON[i] : L"\x1b[35m〇");
        t << (i < 3 ? "\x1b[0m   " : "\x1b[0m");
    }
    t << "\x1b[6;1H";
    for (int i = 0; i < 4; i++) {
        if (i) t << " ";
        if (const char* fmt = analog_format(z.u16adc[i])) ZVN::fPrintf(t, fmt, z.u16adc[i]);
        else t << "----";
    }
}

void App_ZorVane::parse_a_byte(char c) {
    if (_parser._u8Parse(uint8_t(c)) != ZVNSERCMD::E_ST_COMPLETE) return;
    _trm_log.clear_screen();
    // Counts every completed frame, test frames and other packet types included; the first is
    // logged as 0.
    ZVN::fPrintf(_trm_log, "PKT(%u)", unsigned(_u32frames++));
    ZVNFMT::spZvnPacket p = ZVNFMT::newZvnPacket(_parser.get_payload());
    ZVN::fPrintf(_trm_log, ":Typ=%d", p ? int(p->get_type()) : 0);
    // Other packets get their log line only; the board goes on showing the last status.
    if (!p || p->get_type() != ZVNFMT::E_PKT_ZORVANE) return;
    const auto& z = ZVNFMT::refZvnPacketGen<ZVNFMT::ZvnPacketZorvane>(p);
    ZVN::fPrintf(_trm_log, ":Lq=%d:Ad=%08X:ID=%02X", z.u8lq, unsigned(z.u32ser_src), z.u8lid_src);
    ZVN::zvn_format(ZVN::zvn_vOutputStream, &_trm_log, ":DI=%04b", unsigned(z.u8di_state & 0x0F));
    // Stored before the call because update_screen takes its values from _pkt and stops early when
    // it is null.
    _pkt = p;
    update_screen(false);
}

void App_ZorVane::process_input() {
    for (int c; (c = the_uart_queue.pop_front()) >= 0;) parse_a_byte(char(c));
}

void App_ZorVane::_feed_test_frame() {
    // The index steps before use, so from its initial 0 the presses give DATA2, DATA3, DATA1 and
    // so on.
    _test_idx = (_test_idx + 1) % TEST_FRAMES;
    // A frame half-received from the module must not swallow the test frame.
    _parser.reinit();
    for (const char* s = TEST_FRAME[_test_idx].frame; *s; s++) parse_a_byte(*s);
    // Replaces the packet line that parse_a_byte has just logged with the name of the test data.
    _trm_log.clear_screen();
    _trm_log << "TEST DATA: " << TEST_FRAME[_test_idx].name;
}

void App_ZorVane::_keys() {
    using namespace ZVNCUI;
    static uint32_t t_last = 0;
    for (int k; (k = ZVN::the_keyboard->get_a_byte()) != KEY_NONE;) {
        if (ZVNTAB::is_esc_key(k)) {
            // An escape key exits only when esc_again accepts it, judged with t_last, which is
            // static and so outlives a single call. A long press of A exits at once and leaves the
            // remaining keys unread.
            if (ZVNTAB::esc_again(t_last)) ZVN::the_app.exit(-1, APP_ID);
            continue;
        }
        switch (k) {
        case KEY_BTN_B:
            change_screen_font();
            update_screen(true);
            break;
        case KEY_BTN_A_LONG: ZVN::the_app.exit(-1, APP_ID); return;
        case KEY_BTN_B_LONG: _feed_test_frame(); break;
        case KEY_BTN_C_LONG: ZVNTAB::reset_module(); break;
        default: break;
        }
    }
}

void App_ZorVane::screen_refresh() {
    if (!ZVNTAB::refresh_due(_u32refresh_ms)) return;
    for (ZVNTERM::ITerm* t : {&_trm_board, &_trm_log, &_trm_nav, &_trm_title}) t->refresh();
}

ZVN_APP_TEXTS(App_ZorVane,
    L"標準アプリ (0x81ｽﾃｰﾀｽ) ビューア",
    L"Std App (0x81 stat) Viewer",
    L"標準アプリで受信した0x81ｽﾃｰﾀｽを画面に表 \r\n示します。ZORVANEには標準アプリを書込ん \r\n"
    L"でおきます。KESTRAボード上のLEDの点灯状態\r\nなどが画面上で再現されます。",
    L"The 0x81 status received by the standard app is displayed on the screen. "
    L"The status of the LEDs on the KESTRA board is reproduced on the screen.")
