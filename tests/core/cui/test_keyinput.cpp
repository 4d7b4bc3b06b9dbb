/*
 * Checks the queue that carries key and pointer codes, and the packing of a pointer event into one
 * int. Codes leave in the order they came, -1 stands for an empty queue, and a full queue gives up
 * its oldest code for a new one.
 */
#include "core/cui/zvn_keyinput.hpp"

#include <gtest/gtest.h>

using namespace ZVNCUI;

TEST(KeyInput, GetByteTakesCodesInOrderThenMinusOne) {
    KeyInput k(4);
    k.push(KEY_ENTER);
    k.push(mouse_code(MOUSE_L_DOWN, 3, 4));
    ZVN::IStreamIn& in = k;
    EXPECT_EQ(in.get_a_byte(), KEY_ENTER);
    EXPECT_EQ(in.get_a_byte(), mouse_code(MOUSE_L_DOWN, 3, 4));
    EXPECT_EQ(in.get_a_byte(), -1);
}

TEST(KeyInput, FullQueueDropsOldest) {
    KeyInput k(2);
    k.push('a');
    k.push('b');
    k.push('c');
    EXPECT_EQ(k.get_a_byte(), 'b');
    EXPECT_EQ(k.get_a_byte(), 'c');
}

TEST(KeyInput, PeekThenPopRemovesOnlyTheCodeLookedAt) {
    KeyInput k(2);
    // The ticket stands for the code peek returned, so a later pop can tell whether that code is
    // still at the front.
    uint32_t t;
    EXPECT_EQ(k.peek(t), -1);
    k.push('a');
    k.push('b');
    ASSERT_EQ(k.peek(t), 'a');
    // A producer fills the full queue in between: 'a' is dropped, and the
    // stale ticket must not take 'b', which nobody has looked at.
    k.push('c');
    EXPECT_FALSE(k.pop_front_if(t));
    ASSERT_EQ(k.peek(t), 'b');
    EXPECT_TRUE(k.pop_front_if(t));
    // A ticket is good for one removal; used again it must leave 'c' alone.
    EXPECT_FALSE(k.pop_front_if(t));
    EXPECT_EQ(k.get_a_byte(), 'c');
}

TEST(KeyInput, GlobalPointerStartsAtSystemQueue) {
    EXPECT_EQ(ZVN::the_keyboard, &ZVN::the_sys_keyboard);
    EXPECT_EQ(ZVN::the_sys_keyboard.capacity(), 512);
}

TEST(KeyCodes, MouseCodesPackAndUnpack) {
    struct Case { uint8_t kind; int x, y; };
    // Negative positions and wheel amounts must come back with their sign.
    for (Case c : {Case{MOUSE_L_DOWN, 0, 0}, Case{MOUSE_MOVE, 639, 479}, Case{MOUSE_R_UP, 5, 7},
                   Case{MOUSE_L_UP, -3, -20}, Case{MOUSE_WHEEL, 0, -1}, Case{MOUSE_WHEEL, 0, 2047}}) {
        int code = mouse_code(c.kind, c.x, c.y);
        SCOPED_TRACE(testing::Message() << std::hex << code);
        EXPECT_TRUE(is_mouse_code(code));
        EXPECT_EQ(mouse_kind(code), c.kind);
        EXPECT_EQ(mouse_x(code), c.x);
        EXPECT_EQ(mouse_y(code), c.y);
        // Bit 0x10 of the kind marks the right button; the mask 0x8F below drops it, so left and
        // right compare equal.
        EXPECT_EQ(mouse_is_right(code), (c.kind & 0x10) != 0);
        EXPECT_EQ(mouse_kind_any_button(code), c.kind & 0x8F);
    }
    EXPECT_EQ(uint32_t(mouse_code(MOUSE_WHEEL, 0, -1)) & 0x800000u, 0x800000u);
    for (int k : {KEY_NONE, int('a'), KEY_ENTER, KEY_UP, KEY_BTN_C_LONG}) EXPECT_FALSE(is_mouse_code(k)) << k;
}
