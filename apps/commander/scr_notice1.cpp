/*
 * Edits the five fields of the LED command and sends them whenever one is stepped. INPUTS ties
 * keys and buttons to the callbacks: loop() runs them, a callback steps a field through change(),
 * which marks the screen for redraw and sends the on form, and update_screen() prints the values
 * at the end of the same pass. The values sit between the down and up buttons, so ROWS, INPUTS and
 * the cursor positions in update_screen() must agree.
 */
#include "apps/commander/app_commander.hpp"
#include "apps/commander/cmdr_inputs.hpp"
#include "core/utils/zvn_printf.hpp"
#include "host/zvn_file/zvn_opener.hpp"

namespace {

using SCR = App_Commander::SCR_NOTICE1;
using ZVNCMDR::Input;
using ZVNCMDR::L2;
using ZVNCMDR::NO_BUTTON;
using ZVNCMDR::wrap_step;

// The help page of command 0x90 in the program's language, in the docs
// folder beside the program.
const ZVN::ML_STR_LITERAL HELP_REF = {{L"commander/jp/cmd_0x90.html", L"commander/en/cmd_0x90.html"}};

// Rows 0 to 12.
const ZVN::ML_STR_LITERAL ROWS[] = {
    {{L"", L""}},
    {{L"             [NOTICE JOV LED 点灯制御]", L"             [NOTICE JOV LED ON/OFF CONTROL]"}},
    {{L"", L""}},
    {{L"    子機ID       (I)▽        △(i)", L"    LD(Chld)     (I)▽        △(i)"}},
    {{L"", L""}},
    {{L"    色           (C)▽        △(c)", L"    Color        (C)▽        △(c)"}},
    {{L"", L""}},
    {{L"    明るさ       (B)▽        △(b)", L"    Brightness   (B)▽        △(b)"}},
    {{L"", L""}},
    {{L"    点灯点滅     (P)▽        △(p)", L"    Blink        (P)▽        △(p)"}},
    {{L"", L""}},
    {{L"    点灯時間     (D)▽        △(d)", L"    Light Dur    (D)▽        △(d)"}},
    {{L"", L""}},
};

// Indexed by _i8col, whose number is also what the command carries; 6 and 7 look alike here but
// are sent as different values.
const ZVN::ML_STR_LITERAL COLOURS[8] = {
    {{L"\x1b[7;31m0:赤\x1b[0m", L"\x1b[7;31m0:Rd\x1b[0m"}},
    {{L"\x1b[7;32m1:緑\x1b[0m", L"\x1b[7;32m1:Gr\x1b[0m"}},
    {{L"\x1b[7;34m2:青\x1b[0m", L"\x1b[7;34m2:Bl\x1b[0m"}},
    {{L"\x1b[7;33m3:黄\x1b[0m", L"\x1b[7;33m3:Ye\x1b[0m"}},
    {{L"\x1b[7;35m4:紫\x1b[0m", L"\x1b[7;35m4:Pu\x1b[0m"}},
    {{L"\x1b[7;36m5:水\x1b[0m", L"\x1b[7;36m5:Cy\x1b[0m"}},
    {{L"\x1b[7;37m6:白\x1b[0m", L"\x1b[7;37m6:Wh\x1b[0m"}},
    {{L"\x1b[7;37m7:白\x1b[0m", L"\x1b[7;37m7:Wh\x1b[0m"}},
};

// The texts fill the same six cells, so a new one covers the old one without blanking.
const ZVN::ML_STR_LITERAL BLINKS[4] = {
    {{L" 点灯 ", L" Con't"}},
    {{L" 点滅1", L" Blnk1"}},
    {{L" 点滅2", L" Blnk2"}},
    {{L" 点滅3", L" Blnk3"}},
};

// Buttons in their drawing order, then the keys without a button.
const Input<SCR> INPUTS[] = {
    {'I', L2(L"(I)▽"), 17, 3, &SCR::id_dn, 0},
    {'i', L2(L"△(i)"), 30, 3, &SCR::id_up, 0},
    {'C', L2(L"(C)▽"), 17, 5, &SCR::col_dn, 0},
    {'c', L2(L"△(c)"), 30, 5, &SCR::col_up, 0},
    {'B', L2(L"(B)▽"), 17, 7, &SCR::bri_dn, 0},
    {'b', L2(L"△(b)"), 30, 7, &SCR::bri_up, 0},
    {'P', L2(L"(P)▽"), 17, 9, &SCR::pat_dn, 0},
    {'p', L2(L"△(p)"), 30, 9, &SCR::pat_up, 0},
    {'D', L2(L"(D)▽"), 17, 11, &SCR::dur_dn, 0},
    {'d', L2(L"△(d)"), 30, 11, &SCR::dur_up, 0},
    {'x', {{L"消灯(x)", L" Off(x)"}}, 20, 13, &SCR::turn_off, 0},
    {' ', {{L"点灯(SPACE)", L"  On(SPACE)"}}, 30, 13, &SCR::turn_on, 0},
    {'h', {{L"ﾍﾙﾌﾟ(h)", L"HELP(h)"}}, 45, 0, &SCR::web, 0},
    {ZVNCUI::KEY_BTN_B, NO_BUTTON, 0, 0, &SCR::turn_on, 0},
};

} // namespace

void SCR::setup() { ZVNCMDR::setup_screen(*this, 2, ROWS, INPUTS); }

void SCR::loop() { ZVNCMDR::run_pass(*this, INPUTS); }

// Values are printed over the last ones in six cells from column 23: "%3d/15" takes six, and so
// does "%4d" with its two-cell unit. Longer text would run towards the up button at column 30.
void SCR::update_screen() {
    if (!_b_redraw) return;
    ZVNTERM::ITerm& t = _app._trm_main;
    t.move_cursor(23, 3);
    t << ZVN::make_printobj("%6d", int(_i8id));
    t.move_cursor(23, 5);
    t << " " << COLOURS[_i8col & 7].get();
    t.move_cursor(23, 7);
    t << ZVN::make_printobj("%3d/15", int(_i8bri));
    t.move_cursor(23, 9);
    t << BLINKS[_i8pat & 3].get();
    t.move_cursor(23, 11);
    t << ZVN::make_printobj("%4d", int(DURATION_S[_i8dur & 7])) << (ZVN::g_lang == 1 ? L"s." : L"秒");
    _b_redraw = false;
}

// With the initial fields the on form is 01 90 02 01 00 00 0F 02 FF 00 3C, eleven bytes ending in
// 60 seconds; the off form is 01 90 01 01 00 00 00, seven bytes.
void SCR::generate_command(bool on) {
    ZVNSERCMD::Payload& p = _app.command();
    // The payload is shared with the other screen and keeps its last command, so it is emptied
    // before bytes are appended.
    p.resize(0);
    for (uint8_t b : {uint8_t(_i8id), uint8_t(0x90), uint8_t(on ? 0x02 : 0x01), uint8_t(0x01), uint8_t(_i8col),
                      uint8_t(_i8pat)})
        p.push_back(b);
    if (on) {
        const uint32_t s = DURATION_S[_i8dur & 7];
        // The seconds go out high byte first: 300 is 0x012C, sent as 01 2C; one byte would not
        // hold it.
        for (uint8_t b : {uint8_t(_i8bri), uint8_t(0x02), uint8_t(0xFF), uint8_t(s >> 8), uint8_t(s)}) p.push_back(b);
    } else {
        p.push_back(0x00);
    }
    _app.send_command();
}

namespace {
// A field one step up or down, then the on form.
void change(SCR& s, int8_t& field, int lo, int hi, int d) {
    // Goes round at the ends: id 8 plus 1 gives 9, above hi, so it becomes 1. The on form follows
    // even if the last command was off.
    field = wrap_step(field, lo, hi, d);
    s._b_redraw = true;
    s.generate_command(true);
}
} // namespace

void SCR::id_dn(int, uint32_t) { change(*this, _i8id, 1, 8, -1); }
void SCR::id_up(int, uint32_t) { change(*this, _i8id, 1, 8, +1); }
void SCR::col_dn(int, uint32_t) { change(*this, _i8col, 0, 7, -1); }
void SCR::col_up(int, uint32_t) { change(*this, _i8col, 0, 7, +1); }
void SCR::bri_dn(int, uint32_t) { change(*this, _i8bri, 0, 15, -1); }
void SCR::bri_up(int, uint32_t) { change(*this, _i8bri, 0, 15, +1); }
void SCR::pat_dn(int, uint32_t) { change(*this, _i8pat, 0, 3, -1); }
void SCR::pat_up(int, uint32_t) { change(*this, _i8pat, 0, 3, +1); }
void SCR::dur_dn(int, uint32_t) { change(*this, _i8dur, 0, 7, -1); }
void SCR::dur_up(int, uint32_t) { change(*this, _i8dur, 0, 7, +1); }
// No field changes, so no redraw is asked for.
void SCR::turn_off(int, uint32_t) { generate_command(false); }
void SCR::turn_on(int, uint32_t) { generate_command(true); }
void SCR::web(int, uint32_t) { _app.tell_open(ZVN::shell_open_own_page(L"docs", HELP_REF.get())); }
