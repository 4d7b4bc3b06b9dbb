/*
 * Edits and sends the digital and PWM command. Keys and buttons in INPUTS call the member
 * functions, with the channel number as the value of the channel rows; these alter a field and
 * call changed(), which asks for a redraw and sends the whole state through generate_command().
 * update_screen(), last in the pass, draws the fields over the fixed text of ROWS, so its cell
 * positions have to match that text.
 */
#include "apps/commander/app_commander.hpp"
#include "apps/commander/cmdr_inputs.hpp"
#include "core/utils/zvn_printf.hpp"
#include "host/zvn_file/zvn_opener.hpp"

namespace {

using SCR = App_Commander::SCR_ZORVANE80;
using ZVNCMDR::Input;
using ZVNCMDR::L2;
using ZVNCMDR::NO_BUTTON;
using ZVNCMDR::wrap_step;

// The help page of command 0x80 in the program's language, in the docs
// folder beside the program.
const ZVN::ML_STR_LITERAL HELP_REF = {{L"commander/jp/cmd_0x80.html", L"commander/en/cmd_0x80.html"}};

// Rows 0 to 9.
const ZVN::ML_STR_LITERAL ROWS[] = {
    {{L"", L""}},
    {{L"             [標準ｱﾌﾟﾘ 0x80ｺﾏﾝﾄﾞ]", L"             [Std App  0x80 cmd]"}},
    {{L"", L""}},
    {{L"    宛先ID       (I)▽        △(i)", L"    DestID       (I)▽        △(i)"}},
    {{L"", L""}},
    {{L"    DI1(1) 〇   DI2(2) 〇   DI3(3) 〇   DI4(4) 〇 ", L"    DI1(1) 〇   DI2(2) 〇   DI3(3) 〇   DI4(4) 〇 "}},
    {{L"    SEL(q) Ｙ   SEL(w) Ｙ   SEL(e) Ｙ   SEL(r) Ｙ ", L"    SEL(q) Ｙ   SEL(w) Ｙ   SEL(e) Ｙ   SEL(r) Ｙ "}},
    {{L"", L""}},
    {{L"    PWM1(a) |0123456789|    PWM2(s) |0123456789|", L"    PWM1(a) |0123456789|    PWM2(s) |0123456789|"}},
    {{L"    PWM3(d) |0123456789|    PWM4(f) |0123456789|", L"    PWM3(d) |0123456789|    PWM4(f) |0123456789|"}},
};


// Buttons in their drawing order, then the keys without a button.
const Input<SCR> INPUTS[] = {
    {'I', L2(L"(I)▽"), 17, 3, &SCR::id_dn, 0},
    {'i', L2(L"△(i)"), 30, 3, &SCR::id_up, 0},
    {'1', L2(L"DI1(1)"), 4, 5, &SCR::di_state, 0, 4, 5, 9, 1},
    {'2', L2(L"DI2(2)"), 16, 5, &SCR::di_state, 1, 16, 5, 9, 1},
    {'3', L2(L"DI3(3)"), 28, 5, &SCR::di_state, 2, 28, 5, 9, 1},
    {'4', L2(L"DI4(4)"), 40, 5, &SCR::di_state, 3, 40, 5, 9, 1},
    {'q', L2(L"SEL(q)"), 4, 6, &SCR::di_sel, 0, 4, 6, 9, 1},
    {'w', L2(L"SEL(w)"), 16, 6, &SCR::di_sel, 1, 16, 6, 9, 1},
    {'e', L2(L"SEL(e)"), 28, 6, &SCR::di_sel, 2, 28, 6, 9, 1},
    {'r', L2(L"SEL(r)"), 40, 6, &SCR::di_sel, 3, 40, 6, 9, 1},
    {'a', L2(L"PWM1(a)"), 4, 8, &SCR::pwm, 0, 4, 8, 19, 1},
    {'s', L2(L"PWM2(s)"), 28, 8, &SCR::pwm, 1, 28, 8, 19, 1},
    {'d', L2(L"PWM3(d)"), 4, 9, &SCR::pwm, 2, 4, 9, 19, 1},
    {'f', L2(L"PWM4(f)"), 28, 9, &SCR::pwm, 3, 28, 9, 19, 1},
    {' ', {{L"送信(SPACE)", L"Trns(SPACE)"}}, 40, 11, &SCR::fire, 0},
    {'h', {{L"ﾍﾙﾌﾟ(h)", L"HELP(h)"}}, 45, 0, &SCR::web, 0},
    {ZVNCUI::KEY_BTN_B, NO_BUTTON, 0, 0, &SCR::fire, 0},
};

} // namespace

// Levels 0 to 10 are tenths of 1024, rounded down: 8 gives 819 (0x0333), 10 gives 1024. PWM_NONE
// is tested first, as 11 would otherwise compute to 1126.
uint16_t SCR::pwm_value(int level) { return level == PWM_NONE ? 0xFFFF : uint16_t(level * 1024 / 10); }

void SCR::setup() { ZVNCMDR::setup_screen(*this, 1, ROWS, INPUTS); }

void SCR::loop() { ZVNCMDR::run_pass(*this, INPUTS); }

void SCR::update_screen() {
    if (!_b_redraw) return;
    ZVNTERM::ITerm& t = _app._trm_main;
    t.move_cursor(23, 3);
    t << "      ";
    t.move_cursor(23, 3);
    if (_i8dest == DEST_ALL) t << (ZVN::g_lang == 1 ? L"Chld:*" : L"全子機");
    else if (_i8dest == 0) t << (ZVN::g_lang == 1 ? L"Prnt:0" : L"親機:0");
    else t << (ZVN::g_lang == 1 ? L"Chld:" : L"子機:") << ZVN::make_printobj("%d", int(_i8dest));

    for (int i = 0; i < 4; i++) {
        // The columns come to 11, 23, 35 and 47, the cells right after the labels in ROWS.
        t.move_cursor(uint8_t(11 + 12 * i), 5);
        if (_ai8DI[i] == 0) t << L"□";
        else t << ZVN::make_printobj("\x1b[%dm", 31 + i) << L"■" << "\x1b[0m";
        t.move_cursor(uint8_t(11 + 12 * i), 6);
        t << (_ai8SEL[i] ? L"１" : L"０");
    }

    // Column and row of the first cell inside the bars of a PWM gauge; ten cells follow up to the
    // closing bar.
    static const uint8_t AT[4][2] = {{13, 8}, {37, 8}, {13, 9}, {37, 9}};
    for (int i = 0; i < 4; i++) {
        t.move_cursor(AT[i][0], AT[i][1]);
        const int level = _ai8PWM[i];
        if (level == PWM_NONE) {
            t << "   N.A.   ";
            continue;
        }
        char s[16];
        // The text is longer than the ten cells drawn. For level 8 they read "    80%   ", and the
        // first eight are in reverse colour: the attribute starts before cell 0 and ends after
        // cell 7. Level 0 starts none.
        ZVN::snPrintf(s, sizeof s, "   %3d%%      ", level * 10);
        for (int c = 0; c < 10; c++) {
            if (c == 0 && level > 0) t << "\x1b[33;7m";
            t(s[c]);
            if (c + 1 == level) t << "\x1b[0m";
        }
    }
    _b_redraw = false;
}

// The initial fields give 78 80 01 03 03 03 33 and then FF six times, 13 bytes in all.
void SCR::generate_command(bool) {
    ZVNSERCMD::Payload& p = _app.command();
    p.resize(0);
    // DEST_ALL (-1) goes out as 0x78; 0 to 8 go out as they are.
    p.push_back(uint8_t(_i8dest == DEST_ALL ? 0x78 : _i8dest));
    p.push_back(0x80);
    p.push_back(0x01);
    uint8_t di = 0, sel = 0;
    for (int i = 0; i < 4; i++) {
        // Channel i sets bit i: states 1, 1, 0, 0 make 0x03.
        di = uint8_t(di | (_ai8DI[i] ? 1 << i : 0));
        sel = uint8_t(sel | (_ai8SEL[i] ? 1 << i : 0));
    }
    p.push_back(di);
    p.push_back(sel);
    for (int i = 0; i < 4; i++) {
        const uint16_t v = pwm_value(_ai8PWM[i]);
        p.push_back(uint8_t(v >> 8));
        p.push_back(uint8_t(v));
    }
    _app.send_command();
}

namespace {
// A changed field is shown and sent at once.
void changed(SCR& s) {
    s._b_redraw = true;
    s.generate_command();
}
} // namespace

void SCR::id_dn(int, uint32_t) {
    // The range is -1 to 8, so a step down from DEST_ALL gives 8, and a step up from 8 gives
    // DEST_ALL again.
    _i8dest = wrap_step(_i8dest, DEST_ALL, 8, -1);
    changed(*this);
}

void SCR::id_up(int, uint32_t) {
    _i8dest = wrap_step(_i8dest, DEST_ALL, 8, +1);
    changed(*this);
}

void SCR::di_state(int, uint32_t i) {
    if (i >= 4) return;
    _ai8DI[i] = _ai8DI[i] ? 0 : 1;
    changed(*this);
}

void SCR::di_sel(int, uint32_t i) {
    if (i >= 4) return;
    _ai8SEL[i] = _ai8SEL[i] ? 0 : 1;
    changed(*this);
}

void SCR::pwm(int, uint32_t i) {
    if (i >= 4) return;
    // Steps upwards only: 10 is followed by PWM_NONE (11), and that by 0.
    _ai8PWM[i] = wrap_step(_ai8PWM[i], 0, PWM_NONE, +1);
    changed(*this);
}

// Sends the current fields again without changing them, so nothing is redrawn.
void SCR::fire(int, uint32_t) { generate_command(); }

void SCR::web(int, uint32_t) { _app.tell_open(ZVN::shell_open_own_page(L"docs", HELP_REF.get())); }
