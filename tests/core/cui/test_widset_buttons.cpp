/*
 * Checks a set of buttons that takes codes from the head of the shared queue and stops at the
 * first one it has no use for. A release or Enter on a button starts a press, and the callback
 * runs in a check_events() call made more than 300 ms later, with the button's index and value.
 * The fixture records those calls in Screen, so a typical test pushes codes, polls, advances the
 * clock and polls again.
 */
#include "core/cui/zvn_button.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "tests/core/cui/cui_fixture.hpp"

using namespace ZVNCUI;
using cuitest::M;
using cuitest::RecTerm;

namespace {

struct Screen {
    std::vector<std::pair<int, uint32_t>> calls;
};

class ButtonSetTest : public cuitest::CuiTest {
protected:
    RecTerm term{40, 5};
    Screen scr;
    ZVN_WidSet_Buttons set{&scr, term};

    ZVN_WidEv_Button::handler_type record() {
        // Writes to the fixture's scr whichever set the handler is given to, so a wrong call from
        // the ownerless set would show up too.
        return [this](int i, uint32_t v) { scr.calls.push_back({i, v}); };
    }
};

TEST_F(ButtonSetTest, AddDrawsAndNumbersButtons) {
    EXPECT_EQ(set.add(0, 0, L"[A]", record(), 7), 0);
    EXPECT_EQ(set.add(5, 1, L"[漢]", record(), 9), 1);
    EXPECT_EQ(term.text(0), L"[A]");
    EXPECT_EQ(term.text(1, 5), L"[漢]");
    // The wide character takes two columns: 1 + 2 + 1 = 4.
    EXPECT_EQ(set[1]._width, 4);
}

TEST_F(ButtonSetTest, ReleaseRunsCallbackAfterTheDelayWithIndexAndValue) {
    set.add(0, 0, L"[A]", record(), 7);
    set.add(0, 1, L"[B]", record(), 9);
    push({M(MOUSE_L_DOWN, 1, 1), M(MOUSE_L_UP, 1, 1)});
    set.check_events();
    EXPECT_TRUE(queue_left().empty());
    EXPECT_EQ(term.attr_at(1, 0), ZVNTERM::ATTR_REVERSE | ZVNTERM::ATTR_BOLD);
    advance(300);
    set.check_events();
    EXPECT_TRUE(scr.calls.empty());
    advance(1);
    set.check_events();
    ASSERT_EQ(scr.calls.size(), 1u);
    EXPECT_EQ(scr.calls[0], (std::pair<int, uint32_t>{1, 9}));
    set.check_events();
    EXPECT_EQ(scr.calls.size(), 1u);
}

TEST_F(ButtonSetTest, UntakenCodesStayForTheOwner) {
    set.add(0, 0, L"[A]", record());
    struct Case { std::vector<int> queued, left; };
    const Case cases[] = {
        {{'x', M(MOUSE_L_UP, 0, 0)}, {'x', M(MOUSE_L_UP, 0, 0)}},
        {{M(MOUSE_MOVE, 0, 0), 'x', M(MOUSE_L_UP, 0, 0)}, {'x', M(MOUSE_L_UP, 0, 0)}},
        {{M(MOUSE_MOVE, 1, 0), M(MOUSE_L_DOWN, 1, 0), M(MOUSE_R_UP, 1, 3)}, {M(MOUSE_R_UP, 1, 3)}},
        {{M(MOUSE_L_DOWN, 9, 4), KEY_ENTER}, {M(MOUSE_L_DOWN, 9, 4), KEY_ENTER}},
        {{M(MOUSE_MOVE, 2, 0), KEY_ENTER, KEY_LF}, {KEY_LF}},
    };
    for (const Case& c : cases) {
        for (int k : c.queued) keys.push(k);
        set.check_events();
        // queue_left() also empties the queue; otherwise the codes left by one case would stand in
        // front of the next case's.
        EXPECT_EQ(queue_left(), c.left);
        advance(400); // let any press end
        set.check_events();
        // A second poll would expose a callback that runs twice, through the count below.
        set.check_events();
    }
    EXPECT_EQ(scr.calls.size(), 1u); // only the Enter on the hovered button
}

TEST_F(ButtonSetTest, CallbackMayClearOrRebuildItsOwnSet) {
    int rebuilt = 0;
    // clear() removes the button whose callback is still running, and numbering starts again, so
    // [NEW] gets index 0, as the last check expects.
    set.add(0, 0, L"[A]", [&](int, uint32_t) {
        set.clear();
        set.add(0, 2, L"[NEW]", record(), 5);
        rebuilt++;
    });
    set.add(4, 0, L"[B]", record(), 2);
    // Both presses complete in the same call; the second button is gone
    // after the first callback, so its callback must not run.
    set[0].simulate_press();
    set[1].simulate_press();
    advance(301);
    set.check_events();
    EXPECT_EQ(rebuilt, 1);
    EXPECT_TRUE(scr.calls.empty());
    ASSERT_EQ(set.size(), 1);
    EXPECT_EQ(term.text(2), L"[NEW]");
    push({M(MOUSE_L_UP, 1, 2)});
    set.check_events();
    advance(301);
    set.check_events();
    ASSERT_EQ(scr.calls.size(), 1u);
    EXPECT_EQ(scr.calls[0], (std::pair<int, uint32_t>{0, 5}));
}

TEST_F(ButtonSetTest, EmptyCallbackOrMissingOwnerRunsNothing) {
    set.add(0, 0, L"[A]", nullptr);
    set[0].simulate_press();
    advance(301);
    EXPECT_NO_THROW(set.check_events());

    // The cast keeps the owner's type for the constructor. The handler itself is usable, so only
    // the null owner keeps it from running.
    ZVN_WidSet_Buttons orphan(static_cast<Screen*>(nullptr), term);
    orphan.add(0, 1, L"[B]", record());
    orphan[0].simulate_press();
    advance(301);
    orphan.check_events();
    EXPECT_TRUE(scr.calls.empty());
}

TEST_F(ButtonSetTest, EmptySetTakesNothing) {
    push({M(MOUSE_L_UP, 0, 0)});
    set.check_events();
    EXPECT_EQ(queue_left(), std::vector<int>{M(MOUSE_L_UP, 0, 0)});
}

} // namespace
