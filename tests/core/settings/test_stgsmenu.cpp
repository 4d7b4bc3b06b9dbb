/*
 * Drives the settings menu through three entrances: direct begin() calls, host requests sent to
 * ZVNINTRCT_cbu32GenericHandler, and commands run by ZVNSTG_CMD_u32CmdOp on the menu's _sFinal.
 * Tests store records in NVM, have the menu load them, then read the outcome from _sFinal, value()
 * and the fixture's counters queries and inits. A record must be stored before the load that
 * should see it.
 */
#include <gtest/gtest.h>

#include "tests/core/settings/menu_fixture.hpp"

using namespace stgtest;
using Bytes = std::vector<uint8_t>;

class MenuTest : public MenuFixture {
protected:
    // The context is new for each call and carries only pHost, so what lasts between requests
    // lasts in menu. A handled request answers with 0x80000000 set and its data in the low bits.
    uint32_t req(uint32_t op, uint32_t a = 0, uint32_t b = 0, const char** pp = nullptr) {
        _ZVNINTRCT_sContext ctx{};
        ctx.pHost = &menu;
        return ZVNINTRCT_cbu32GenericHandler(&ctx, op, a, b, pp);
    }
    void store_slot(uint8_t slot, const Bytes& elements) {
        // Six header bytes, then the elements: byte 1 is the CRC8 of the app id, byte 4 the slot,
        // byte 5 the length of the elements. In {0x04, 0x54, 0x00, 0x12, 0x34, 0x56} the id is 4
        // and the last four bytes are the value, high byte first: 0x123456.
        Bytes p = {1, ZVN_CRC8_u8CalcU32(0x12345678), 1, 0, slot, uint8_t(elements.size())};
        p.insert(p.end(), elements.begin(), elements.end());
        ZVN_tsBuffer b{p.data(), uint8_t(p.size()), uint8_t(p.size())};
        // Slot 0 goes to 1 and slot 3 would go to 13. A failed ASSERT leaves only this helper; the
        // calling test runs on.
        ASSERT_TRUE(ZVNNVM_bWrite(&b, uint8_t(4 * slot + 1)));
    }
};

TEST_F(MenuTest, BeginLoadsASlotWithoutMakingItCurrent) {
    EXPECT_EQ(ZVN::ZvnStgsMenu::APP_VERSION, 0x01030900u);
    store_slot(0, {0x04, 0x54, 0x00, 0x12, 0x34, 0x56});
    EXPECT_TRUE(menu.begin(255));
    EXPECT_EQ(menu.inits, 1);
    EXPECT_EQ(menu.queries, 1);
    EXPECT_EQ(menu._sFinal.u8Slot, 0);
    EXPECT_EQ(menu.value(4), 0x123456u);
    EXPECT_EQ(menu._sFinal.u32AppId, 0x12345678u);
    // Slot 1 has no record, so value 4 still comes from slot 0. _u8slot stays 0, which is why the
    // later begin(255), which loads the current slot, ends in slot 0.
    EXPECT_TRUE(menu.begin(1));
    EXPECT_EQ(menu.inits, 1);
    EXPECT_EQ(menu.seen_ids, (std::vector<uint16_t>{4, 5}));
    EXPECT_EQ(menu.value(4), 0x123456u); // layered over the common slot
    EXPECT_EQ(menu._u8slot, 0);
    EXPECT_TRUE(menu.begin(255));
    EXPECT_EQ(menu._sFinal.u8Slot, 0);
}

TEST_F(MenuTest, BeginWithoutAListLoadsNothing) {
    menu.list = nullptr;
    // Init runs even though the list is missing, but no query does.
    EXPECT_FALSE(menu.begin(0));
    EXPECT_EQ(menu.queries, 0);
    EXPECT_EQ(menu.inits, 1);
    EXPECT_TRUE(menu.begin(LIST, 2));
    EXPECT_EQ(menu.queries, 1);
    EXPECT_EQ(menu._sFinal.u8ElementCount, 7);
}

TEST_F(MenuTest, SlotChangeRequests) {
    // In b, 0x0100 steps up and wraps (7 of 7 gives 0), 0xFF00 and 0x0200 step down (0 gives 7, 3
    // gives 2), and 0xFF keeps the slot. Otherwise the low three bits name it: 0x0E gives 6. A
    // slot above max falls to 0, as 5 does with max 3.
    struct Case { uint8_t max, cur; uint32_t b; uint32_t answer; } cases[] = {
        {7, 7, 0x0100, 0x80000000}, {7, 0, 0xFF00, 0x80000007}, {3, 0, 5, 0x80000000}, {7, 2, 0xFF, 0x80000002},
        {7, 3, 0x0200, 0x80000002}, {7, 0, 6, 0x80000006}, {7, 0, 0x0E, 0x80000006}, {1, 1, 0x0100, 0x80000000},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << int(k.max) << "/" << int(k.cur) << "/" << k.b);
        menu._u8slot_max = k.max;
        menu._u8slot = k.cur;
        menu._u8kind = 1;
        menu.begin(255);
        int before = menu.queries;
        EXPECT_EQ(req(ZVNINTRCT_REQ_CHANGE_SLOT, 0x0100, k.b), k.answer);
        EXPECT_EQ(menu._u8slot, k.answer & 0xFF);
        EXPECT_EQ(menu._u8kind, 0);
        EXPECT_EQ(menu._sFinal.u8Slot, k.answer & 0xFF);
        // One more query in each case: the settings are loaded again even where the slot stays, as
        // with 0xFF.
        EXPECT_EQ(menu.queries, before + 1);
    }
}

TEST_F(MenuTest, TextAndInfoRequests) {
    struct Case { bool names; uint32_t slot; const char* text; } cases[] = {
        {true, 0, "Common"}, {true, 3, "Three"}, {true, 2, ""}, {true, 8, ""}, {false, 0, ""},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.slot);
        menu.names = k.names;
        const char* t = "";
        EXPECT_EQ(req(ZVNINTRCT_REQ_SLOT_NAME, 0, k.slot, &t), 0x80000000u);
        EXPECT_STREQ(t, k.text);
    }
    EXPECT_EQ(req(ZVNINTRCT_REQ_SLOT_NAME, 0, 0, nullptr), 0x80000000u);
    // Starting from "keep" proves that the handler itself writes the empty text; the ops in the
    // loop below must leave the pointer alone.
    const char* extra = "keep";
    EXPECT_EQ(req(ZVNINTRCT_REQ_EXTRA_TEXT, 0, 0, &extra), 0x80000000u);
    EXPECT_STREQ(extra, "");
    for (uint32_t op : {5u, 6u, 8u, 11u, 99u}) {
        const char* t = "same";
        EXPECT_EQ(req(op, 0, 0, &t), 0x80000000u);
        EXPECT_STREQ(t, "same");
    }
    EXPECT_EQ(req(ZVNINTRCT_REQ_MAX_SLOT), 0x80000007u);
    menu._u8slot = 5;
    EXPECT_EQ(req(ZVNINTRCT_REQ_CUR_SETTING), 0x80000005u);
    uint32_t t0 = ZVNSYS::u32GetTick_ms();
    EXPECT_EQ(req(ZVNINTRCT_REQ_SLEEP, 100), 0x80000000u);
    EXPECT_EQ(ZVNSYS::u32GetTick_ms() - t0, 100u);
    EXPECT_EQ(req(ZVNINTRCT_REQ_LEAVE, 0x81), 0x80000000u);
    EXPECT_EQ(unhandled(), std::vector<int>{664});
    _ZVNINTRCT_sContext no_host{};
    // Without a host or a context the answer is 0, lacking the top bit that marks a handled
    // request.
    EXPECT_EQ(ZVNINTRCT_cbu32GenericHandler(&no_host, ZVNINTRCT_REQ_MAX_SLOT, 0, 0, nullptr), 0u);
    EXPECT_EQ(ZVNINTRCT_cbu32GenericHandler(nullptr, ZVNINTRCT_REQ_MAX_SLOT, 0, 0, nullptr), 0u);
}

TEST_F(MenuTest, ReloadAndRevertRequests) {
    store_slot(0, {0x04, 0x54, 0x00, 0x12, 0x34, 0x56});
    menu.begin(255);
    menu._sFinal.u8Status |= ZVNSTG_STATUS_REVERTED;
    EXPECT_EQ(req(ZVNINTRCT_REQ_RELOAD_OPT, 1), 0x80000000u);
    EXPECT_EQ(menu.value(4), 0xFFFFFFu); // defaults only, although a record exists
    EXPECT_EQ(menu._sFinal.u8Status, 0);
    EXPECT_EQ(req(ZVNINTRCT_REQ_RELOAD), 0x80000000u);
    EXPECT_EQ(menu.value(4), 0x123456u);
    EXPECT_EQ(req(ZVNINTRCT_REQ_RELOAD_OPT, 0), 0x80000000u);
    EXPECT_EQ(menu.value(4), 0x123456u);
}

TEST_F(MenuTest, UnconsumedKeysKeepTheNewest32) {
    // The queue holds 32 keys, so the 33rd pushes out key 1 and 2 to 33 remain. Reading them with
    // unhandled() empties it, so -2 then stands alone.
    for (int i = 1; i <= 33; i++) ZVN::ZvnStgsMenu::_vProcessInputByte(nullptr, int16_t(i));
    std::vector<int> expect;
    for (int i = 2; i <= 33; i++) expect.push_back(i);
    EXPECT_EQ(unhandled(), expect);
    ZVN::ZvnStgsMenu::_vProcessInputByte(nullptr, int16_t(-2));
    EXPECT_EQ(unhandled(), std::vector<int>{-2});
}

TEST_F(MenuTest, LongBeginStartsTheModeOnTheTerminals) {
    menu.begin(term, title, keys, MENUS, nullptr, 0, 255);
    _ZVNINTRCT_sContext* ctx = &sIntrct_Context;
    EXPECT_TRUE(ZVNINTRCT_bGetInteractive());
    // The mode works on the menu's own members by address, not on copies, so menu must outlive the
    // context's use of them.
    EXPECT_EQ(ctx->pHost, &menu);
    EXPECT_EQ(ctx->fp, &menu._fp_main);
    EXPECT_EQ(ctx->fp2, &menu._fp_second);
    EXPECT_EQ(ctx->pFinal, &menu._sFinal);
    EXPECT_EQ(ctx->u8Forward, 1);
    EXPECT_EQ(ctx->u8DisableReset, 1);
    EXPECT_EQ(ctx->u8OptBits, 1);
    EXPECT_EQ(ctx->u8RootMenuSlots, 7);
    EXPECT_EQ(ctx->u8MenuCount, 4);
    EXPECT_EQ(menu._psMenuList, MENUS);
    EXPECT_EQ(title.row_text(0).substr(0, 15), L"[Settings Menu]");
    EXPECT_EQ(term.row_text(1).substr(0, 9), L"0: Common");
    EXPECT_EQ(term.row_text(9).substr(0, 6), L"8: Sav");
    // A key the mode does not take reaches the app through the unconsumed-key queue.
    keys.push(657);
    ZVNINTRCT_vHandleSerialInput();
    EXPECT_EQ(unhandled(), std::vector<int>{657});
}

TEST_F(MenuTest, SettingsCommands) {
    menu.begin(term, title, keys, MENUS, nullptr, 0, 255);
    ZVNSTG_tsFinal* f = &menu._sFinal;
    uint8_t ob[128];
    ZVN_tsBuffer out{ob, sizeof ob, 0};
    // The input is taken by value because the buffer needs writable bytes; out is shared, and
    // u8bufflen tells how much of ob the last command filled.
    auto run = [&](uint8_t cmd, Bytes in) {
        ZVN_tsBuffer b{in.data(), uint8_t(in.size()), uint8_t(in.size())};
        ZVNSTG_CMD_u32CmdOp(cmd, &b, &out, f);
        return Bytes(ob, ob + out.u8bufflen);
    };
    EXPECT_EQ(run(0xF0, {}), Bytes{0x01});
    EXPECT_EQ(run(0xF0, {7, 8}), (Bytes{7, 8}));
    EXPECT_EQ(run(0x42, {}), (Bytes{0xDE, 0xAD, 0xBE, 0xEF}));
    uint8_t crc = ZVN_CRC8_u8CalcU32(0x12345678);
    Bytes payload = {1, crc, 1, 0, 0, 6, 0x04, 0x54, 0x00, 0x00, 0x00, 0x09};
    EXPECT_EQ(run(0xF2, payload), payload);
    EXPECT_EQ(menu.value(4), 9u);
    EXPECT_EQ(run(0xF2, {1, uint8_t(crc + 1), 1, 0, 0, 0}), (Bytes{1, 0xFF}));
    EXPECT_EQ(run(0xF8, {0x20, 0, 3}), (Bytes{0x00, 0x03}));
    EXPECT_EQ(menu._u8slot, 3);
    EXPECT_EQ(run(0xF8, {0x21, 0, 3}), Bytes{0xFF});
}
