/*
 * Checks a text button's width, its escape output and its reaction to pointer and key codes over
 * virtual time. Codes go in through key_event, which answers whether the button took the code or
 * has something to tell; a press then runs for more than 300 ms and is reported by the first call
 * after that, whatever code it brings. Time moves only by advance, so the tests can stand exactly
 * on the limit. The buttons share one focus, which is why some tests use two of them.
 */
#include "core/cui/zvn_button.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "tests/core/cui/cui_fixture.hpp"

using namespace ZVNCUI;
using cuitest::M;
using cuitest::RecTerm;

namespace {

class ButtonTest : public cuitest::CuiTest {
protected:
    // Five rows and 40 columns; the point at row 40 in the sequences below is therefore off the
    // screen.
    RecTerm term{40, 5};
};

TEST(ButtonWidth, FromLabelAndGivenWidth) {
    // A width of 0 means it is taken from the label in display cells, so two kanji give 4. A given
    // width is kept except for the ampersand's cell: 10 becomes 9.
    struct Case { const wchar_t* label; uint8_t width; uint8_t expect; };
    const Case cases[] = {
        {L"[OK]", 0, 4},
        {L"&abcdef", 0, 6},      // the ampersand takes no cell
        {L"漢字", 0, 4},
        {L"ｱｲｳ", 0, 3},          // half-width katakana
        {L"a&bc", 10, 9},        // a given width loses one cell too
        {L"▽", 0, 2},
    };
    for (const Case& c : cases) {
        ZVN_Button b(0, 0, c.label, c.width);
        EXPECT_EQ(b._width, c.expect) << testing::PrintToString(std::wstring(c.label));
    }
}

TEST_F(ButtonTest, DrawsLabelWithHotKeyUnderlined) {
    ZVN_Button b(3, 1, L"&abcdef");
    b.attach_term(term);
    // Attaching a terminal draws nothing; the owner has to call update_view.
    EXPECT_EQ(term.out, L"");
    b.update_view();
    // Position (3, 1) counts from zero and the escape sequence from one, hence row 2, column 4.
    // 104 ends the underline and leaves reverse on, as the two attribute checks below confirm.
    EXPECT_EQ(term.take(), L"\033[2;4H\033[7m\033[4ma\033[104mbcdef\033[0m");
    EXPECT_EQ(term.text(1, 3), L"abcdef");
    EXPECT_EQ(term.attr_at(1, 3), ZVNTERM::ATTR_REVERSE | ZVNTERM::ATTR_UNDERLINE);
    EXPECT_EQ(term.attr_at(1, 4), ZVNTERM::ATTR_REVERSE);
}

TEST_F(ButtonTest, ColoursOfEachLook) {
    struct Case {
        const char* name;
        uint8_t bg, fg, hbg, hfg;
        bool hover, pressed;
        const wchar_t* head; // output before the label
    };
    const uint8_t N = ZVN_Button::COLOR_NONE;
    // Backgrounds come out as 40 plus the colour and foregrounds as 30 plus it, so 4 and 3 give
    // 44;33. A hovered button without a hover background gets 41, without a hover foreground it
    // keeps the normal one, and a press adds bold.
    const Case cases[] = {
        {"plain", N, N, N, N, false, false, L"\033[7m"},
        {"normal colours", 4, 3, 1, 2, false, false, L"\033[7;44;33m"},
        {"hover default", N, N, N, N, true, false, L"\033[7;41m"},
        {"hover own colours", 4, 3, 7, 2, true, false, L"\033[7;47;32m"},
        {"hover falls back to normal fg", 4, 3, N, N, true, false, L"\033[7;41;33m"},
        {"pressed over hover", 7, 1, 7, 1, true, true, L"\033[7;47;31;1m"},
        {"pressed without hover", 7, 1, N, N, false, true, L"\033[7;47;31;1m"},
    };
    for (const Case& c : cases) {
        ZVN_Button b(0, 0, L"X");
        b.attach_term(term);
        b.set_colors(c.bg, c.fg, c.hbg, c.hfg);
        // The state is set directly, so each look is drawn without events or waiting.
        b._b_hover = c.hover;
        b._b_pressed = c.pressed;
        term.take();
        b.update_view();
        EXPECT_EQ(term.take(), std::wstring(L"\033[1;1H") + c.head + L"X\033[0m") << c.name;
    }
}

// One event offered to a button after some virtual time, and what the
// button must answer and show afterwards.
struct Step {
    // Milliseconds that pass before the code is offered, counted from the previous step and not
    // from the start.
    uint32_t dt;
    int code;
    bool ret;
    // pressed is set while a press runs, reported once it has been told; the two are not set
    // together in the sequences below.
    bool pressed, reported;
};

// The steps of a case run on one button and build on each other, while the next case starts with a
// new one.
struct SeqCase {
    const char* name;
    bool fire_on_down;
    std::vector<Step> steps;
};

// The button sits at columns 5-8 of row 2; (0, 0) is off it.
constexpr int ON_DOWN = M(MOUSE_L_DOWN, 5, 2), ON_UP = M(MOUSE_L_UP, 8, 2), ON_MOVE = M(MOUSE_MOVE, 6, 2);
// Columns 9 and 4 are the cells right beside the button and row 3 the one right below it, so a
// rectangle one cell too large is noticed.
constexpr int OFF_DOWN = M(MOUSE_L_DOWN, 9, 2), OFF_UP = M(MOUSE_L_UP, 4, 2), OFF_MOVE = M(MOUSE_MOVE, 5, 3);

// The time runs from the start of the press and a later release does not restart it: in the
// fire-on-down case the report comes at 50 + 251 = 301 ms after the press, only 251 ms after the
// release.
TEST_F(ButtonTest, PressSequences) {
    const SeqCase cases[] = {
        {"click completes on release, reported after more than 300 ms", false,
         {{0, ON_MOVE, true, false, false},
          {10, ON_DOWN, true, false, false},
          {10, ON_UP, true, true, false},
          {300, -1, false, true, false},
          {1, -1, true, false, true},
          {10, -1, false, false, true}}},
        {"fire-on-down starts on press; the release is only consumed", true,
         {{0, ON_DOWN, true, true, false},
          {50, ON_UP, true, true, false},
          {251, 'x', true, false, true},
          {0, ON_UP, true, false, true}}},
        {"events on the button are kept while a press runs", false,
         {{0, ON_UP, true, true, false},
          {10, ON_MOVE, true, true, false},
          {10, M(MOUSE_R_DOWN, 5, 2), true, true, false},
          {10, OFF_MOVE, false, true, false},
          {10, KEY_ENTER, false, true, false}}},
        {"Enter presses only a hovered button", false,
         {{0, KEY_ENTER, false, false, false},
          {0, ON_MOVE, true, false, false},
          {0, KEY_ENTER, true, true, false},
          {301, -1, true, false, true}}},
        {"moving off drops the hover, then Enter does nothing", false,
         {{0, ON_MOVE, true, false, false},
          {0, OFF_MOVE, false, false, false},
          {0, KEY_ENTER, false, false, false}}},
        {"right button and other codes are not taken", false,
         {{0, M(MOUSE_R_DOWN, 5, 2), false, false, false},
          {0, M(MOUSE_R_UP, 5, 2), false, false, false},
          {0, 'a', false, false, false},
          {0, KEY_DOWN, false, false, false},
          {0, -1, false, false, false}}},
        {"a click beside the button is not taken", false,
         {{0, OFF_DOWN, false, false, false}, {0, OFF_UP, false, false, false}}},
        {"a point outside the terminal is outside", false,
         {{0, M(MOUSE_L_UP, 6, 40), false, false, false}, {0, M(MOUSE_MOVE, -1, 2), false, false, false}}},
        {"extra rectangle counts as the button", false,
         {{0, M(MOUSE_L_DOWN, 12, 3), true, false, false},
          {0, M(MOUSE_L_UP, 13, 4), true, true, false},
          {0, M(MOUSE_MOVE, 10, 4), true, true, false},
          {0, M(MOUSE_MOVE, 14, 4), false, true, false}}},
    };
    for (const SeqCase& c : cases) {
        ZVN_Button b(5, 2, L"[OK]", 0, c.fire_on_down);
        b.attach_term(term);
        // Columns 10 to 13 of rows 3 and 4. It is set in all cases, so it must stay clear of the
        // points meant to be off the button.
        b.set_extra_rect(10, 3, 4, 2);
        int k = 0;
        for (const Step& s : c.steps) {
            advance(s.dt);
            SCOPED_TRACE(testing::Message() << c.name << ", step " << k++);
            EXPECT_EQ(b.key_event(s.code), s.ret);
            EXPECT_EQ(b._b_pressed != 0, s.pressed);
            EXPECT_EQ(b._b_reported != 0, s.reported);
        }
    }
}

TEST_F(ButtonTest, PressedLookAtOnceAndNormalLookWhenReported) {
    ZVN_Button b(0, 0, L"AB");
    b.attach_term(term);
    // A release on the button starts a press by itself, without a button-down before it.
    b.key_event(M(MOUSE_L_UP, 0, 0));
    EXPECT_EQ(term.attr_at(0, 0), ZVNTERM::ATTR_REVERSE | ZVNTERM::ATTR_BOLD);
    advance(301);
    EXPECT_TRUE(b.key_event(-1));
    EXPECT_EQ(term.attr_at(0, 0), ZVNTERM::ATTR_REVERSE);
}

TEST_F(ButtonTest, HoverGoesWhenAnotherButtonHasThePointer) {
    ZVN_Button a(0, 0, L"AA"), b(0, 1, L"BB");
    a.attach_term(term);
    b.attach_term(term);
    EXPECT_TRUE(a.key_event(M(MOUSE_MOVE, 0, 0)));
    EXPECT_TRUE(a.is_focus());
    EXPECT_TRUE(b.key_event(M(MOUSE_MOVE, 0, 1)));
    // The focus has already gone to b, but a drops its hover look only at its own next key_event,
    // so idle buttons must still be called with -1.
    EXPECT_TRUE(a._b_hover);
    a.key_event(-1);
    EXPECT_FALSE(a._b_hover);
    EXPECT_TRUE(b._b_hover);
    // A simulated press keeps its hover look while it runs.
    a.simulate_press();
    // Here a has no focus any more, yet the same call must leave its hover alone until the press
    // is over.
    a.key_event(-1);
    EXPECT_TRUE(a._b_hover);
}

TEST_F(ButtonTest, DestroyedButtonLeavesNoFocus) {
    auto b = std::make_unique<ZVN_Button>(0, 0, L"AA");
    b->attach_term(term);
    b->key_event(M(MOUSE_MOVE, 1, 0));
    ASSERT_TRUE(b->is_focus());
    b.reset();
    // The focus is shared between buttons and outlives them, so a button has to give it up when it
    // is destroyed.
    EXPECT_FALSE(ZVN_Button::any_focus());
}

TEST_F(ButtonTest, RelocateAndVisibility) {
    ZVN_Button b(2, 0, L"OK");
    b.attach_term(term);
    b.update_view();
    b.relocate(6, 1);
    // Moving a visible button first blanks its old cells, with plain attributes, and then draws it
    // at the new place.
    EXPECT_EQ(term.text(0, 2, 2), L"  ");
    EXPECT_EQ(term.text(1, 6, 2), L"OK");
    EXPECT_EQ(term.attr_at(0, 2), 0);

    b.set_visible(false);
    EXPECT_EQ(term.text(1, 6, 2), L"  ");
    // A hidden button does not take a release on its own cells, so whatever is shown there instead
    // can have it.
    EXPECT_FALSE(b.key_event(M(MOUSE_L_UP, 6, 1)));
    term.take();
    b.relocate(0, 3); // hidden: only the position changes
    EXPECT_EQ(term.take(), L"");
    b.set_visible(true);
    EXPECT_EQ(term.text(3, 0, 2), L"OK");

    ZVN_Button loose(0, 0, L"X"); // no terminal: nothing happens
    EXPECT_FALSE(loose.key_event(M(MOUSE_L_UP, 0, 0)));
    loose.update_view();
}

} // namespace
