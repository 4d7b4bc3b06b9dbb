/*
 * Checks how settings are put together from tables, loaded from the store, changed by typed text
 * and saved again. Most tests place payloads with store() or type values with box.enter(), open a
 * kind and slot through the FinalBox, and then look at the values, their state bits and the exact
 * stored bytes. The data passes through layers: table defaults first, then the common slot 0, then
 * the slot itself, and a later layer wins. A save reduces this to the slot's own changes, so
 * reopening the slot afterwards shows whether anything was lost.
 */
#include <gtest/gtest.h>

#include "tests/core/settings/stg_fixture.hpp"

using namespace stgtest;
using Bytes = std::vector<uint8_t>;
using Ids = std::vector<uint16_t>;

namespace {

// The 32-bit application id is stored as a one-byte CRC, which is what a load compares.
uint8_t crc_app(uint32_t id = APPID) { return ZVN_CRC8_u8CalcU32(id); }

// Builds a payload: a six-byte head ending in the length of the elements in bytes, not their
// number, followed by the elements. An element is an id, a code whose low four bits give the
// number of value bytes, and the value. For example 04 54 00 00 00 07 is id 4 with the four-byte
// value 7 and makes the length byte 6.
Bytes payload(uint8_t kind, uint8_t slot, const Bytes& elements, uint8_t ver = 1, uint8_t crc = crc_app(),
              uint8_t format = 1) {
    Bytes p = {format, crc, ver, kind, slot, uint8_t(elements.size())};
    p.insert(p.end(), elements.begin(), elements.end());
    return p;
}

} // namespace

class StgTest : public StoreFixture {
protected:
    FinalBox box;

    // Writes a payload as it is, without the checks of a regular save, so that tests can also
    // store payloads a load must refuse. The local copy is needed because the buffer structure
    // takes a pointer to writable bytes.
    void store(uint8_t slot, const Bytes& p) {
        Bytes d = p;
        ZVN_tsBuffer b{d.data(), uint8_t(d.size()), uint8_t(d.size())};
        // A slot uses sector 4 * slot + 1: slot 0 is in sector 1 and slot 3 in sector 13.
        ASSERT_TRUE(ZVNNVM_bWrite(&b, uint8_t(4 * slot + 1)));
    }
    // The stored payload of a slot (empty when none).
    Bytes stored(uint8_t slot) {
        uint8_t raw[128];
        ZVN_tsBuffer b{raw, sizeof raw, 0};
        if (!ZVNNVM_bRead(&b, uint8_t(4 * slot + 1))) return {};
        return Bytes(raw, raw + b.u8bufflen);
    }
    uint32_t save(uint8_t kind, uint8_t slot) { return ZVNSTG_u32SaveDataToAppStrg(&box.f, kind, slot, APPID, 1, 0); }
};

// Tables are merged by id: a later row with a known id replaces the earlier one at the same
// position, and new ids go to the end. A custom list can then remove rows. A kind with no row at
// all gives no settings and no OK bit.
TEST_F(StgTest, RowsAreMergedByIdAndCustomListsApplied) {
    struct Case { uint8_t kind, slot; bool ok; Ids ids; } cases[] = {
        {0, 0, true, {1, 3, 4, 5, 6}},
        {0, 1, true, {4, 5}},                     // custom list removes AID, FTA, BAU
        {0, 2, true, {1, 3, 4, 5, 6, 0x20, 0x33}}, // FGC replaced in place, new ids appended
        {0, 5, true, {1, 3, 4, 5, 6}},            // no row for slot 5: the kind's slot-0 row
        {1, 3, true, {4, 0x20}},
        {2, 0, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.kind) << "/" << int(c.slot));
        box.reset();
        uint32_t r = ZVNSTG_u32SetSettingsToFinal(&box.f, c.kind, c.slot, LIST);
        EXPECT_EQ((r & ZVNSTG_OK) != 0, c.ok);
        EXPECT_EQ(box.ids(), c.ids);
        // The menu keys are a separate array parallel to the definitions, so they must follow
        // every replacement and removal.
        for (size_t i = 0; i < c.ids.size(); i++) EXPECT_EQ(box.keys[i], box.defs[i]->u8MenuKey);
    }
}

TEST_F(StgTest, LaterTableReplacesDefaultOriginAndCustomDefault) {
    ZVNSTG_u32SetSettingsToFinal(&box.f, 0, 2, LIST);
    EXPECT_EQ(box.value(4), 0x00FF00u);
    EXPECT_STREQ(box.defs[box.find(4)]->strLabel, "FG color (2)");
    // The low bits of the state give the table a default came from, counted from 0: 1 for the
    // second table, 2 for the third.
    EXPECT_EQ(box.d(4).u8State, 1);
    EXPECT_EQ(box.d(0x33).u8State, 2);
    EXPECT_EQ(int32_t(box.value(0x20)), -3);
    // BAU's custom default 9600 got the first custom place.
    EXPECT_EQ(box.value(6), 9600u);
    EXPECT_EQ(box.d(6).u8State, ZVNSTG_STATE_CUSTOM);
    // 0x80 stands for custom place 0 in use, which keeps it apart from 0, the value when no place
    // was free.
    EXPECT_EQ(box.d(6).u8CustomDefault, 0x80);
    EXPECT_EQ(box.custom[0].u32, 9600u);
    // The text got its own zeroed storage in the text buffer.
    EXPECT_EQ(box.d(3).uDatum.pu8, box.text);
    EXPECT_EQ(box.d(3).u8Len, 0);
    // The whole field of eight bytes is reserved, although the text is still empty, so that a
    // longer text can be entered later without moving it.
    EXPECT_EQ(box.f.sStrBuf.u8bufflen, 8);
}

// The buffer has four bytes and the field needs eight. The element then has a null pointer, and
// the check of an entered text must fail instead of writing through it.
TEST_F(StgTest, TextWithoutRoomGetsNoStorage) {
    uint8_t small[4];
    ZVN_tsBuffer tb{small, sizeof small, 0};
    ZVNSTG_vInit_tsFinal(&box.f, nullptr, box.datums, &tb, box.defs, box.keys, 32, box.custom, 4);
    ZVNSTG_u32SetSettingsToFinal(&box.f, 0, 0, LIST);
    EXPECT_EQ(box.d(3).uDatum.pu8, nullptr);
    uint8_t in[] = "AB";
    ZVN_tsBuffer t{in, 30, 2};
    EXPECT_FALSE(ZVNSTGS_VLD_u32String(box.defs[box.find(3)], &box.d(3), 1, &t) & ZVNSTG_OK);
}

TEST_F(StgTest, SavedSlotHasExactPayloadAndRecord) {
    box.open(0, 0);
    ASSERT_TRUE(box.enter(1, "12"));
    ASSERT_TRUE(box.enter(3, "AB"));
    ASSERT_TRUE(box.enter(4, "0"));
    ASSERT_TRUE(box.enter(6, "115200")); // equals its default: not written
    EXPECT_EQ(save(0, 0), ZVNSTG_OK);
    // The elements take 3 + 4 + 6 = 13 bytes. The color is written because 0 differs from its
    // default, while the baud rate equals its default and is left out.
    Bytes expect = payload(0, 0, {0x01, 0x11, 0x12, 0x03, 0x82, 'A', 'B', 0x04, 0x54, 0, 0, 0, 0});
    EXPECT_EQ(stored(0), expect);
    Bytes f = file_bytes();
    // Slot 0 lies in sector 1, at byte 64, and the record is six bytes longer than its payload.
    EXPECT_EQ(Bytes(f.begin() + 64, f.begin() + 64 + 6 + long(expect.size())), record(expect));

    box.open(0, 0);
    EXPECT_EQ(box.value(1), 0x12u);
    EXPECT_EQ(box.str(3), "AB");
    EXPECT_EQ(box.value(4), 0u);
    EXPECT_EQ(box.value(6), 115200u);
    EXPECT_EQ(box.d(1).u8State, ZVNSTG_STATE_LOADED);
    EXPECT_EQ(box.d(6).u8State, 0);
}

TEST_F(StgTest, AllDefaultsSaveAnEmptyPayload) {
    box.open(0, 1);
    ASSERT_TRUE(box.enter(4, "FFFFFF"));
    EXPECT_EQ(save(0, 1), ZVNSTG_OK);
    // A value equal to its default adds no element, but the save still succeeds and leaves a
    // record with the head alone.
    EXPECT_EQ(stored(1), payload(0, 1, {}));
}

TEST_F(StgTest, SignedAndSixteenBitValuesAreBigEndian) {
    box.open(0, 2);
    ASSERT_TRUE(box.enter(0x20, "-5"));
    ASSERT_TRUE(box.enter(6, "19200")); // differs from the custom default 9600
    EXPECT_EQ(save(0, 2), ZVNSTG_OK);
    // 19200 is 0x4B00 and is stored as 00 00 4B 00. The signed -5 takes two bytes, FF FB, and must
    // be sign-extended when it is loaded.
    EXPECT_EQ(stored(2), payload(0, 2, {0x06, 0x54, 0x00, 0x00, 0x4B, 0x00, 0x20, 0x42, 0xFF, 0xFB}));
    box.open(0, 2);
    EXPECT_EQ(int32_t(box.value(0x20)), -5);
    EXPECT_EQ(box.value(6), 19200u);
}

TEST_F(StgTest, SlotIsLayeredOverTheCommonSlot) {
    // Common slot: FGC and a JOBS entry (JOBS belongs to the third table of slot 2).
    store(0, payload(0, 0, {0x04, 0x54, 0x00, 0x11, 0x11, 0x11, 0x33, 0x11, 0x07}));
    store(2, payload(0, 2, {0x05, 0x54, 0x00, 0x22, 0x22, 0x22, 0x33, 0x11, 0x04}));
    box.open(0, 2);
    EXPECT_EQ(box.value(4), 0x111111u);
    // The value came from the common slot, so it has the earlier-loaded flag instead of the loaded
    // one. The save uses this difference to leave it out of slot 2.
    EXPECT_EQ(box.d(4).u8State, 1 | ZVNSTG_STATE_LOADED_EARLIER);
    EXPECT_EQ(box.value(5), 0x222222u);
    EXPECT_EQ(box.d(5).u8State, ZVNSTG_STATE_LOADED);
    EXPECT_EQ(box.value(0x33), 4u); // from slot 2 only
    EXPECT_EQ(box.d(0x33).u8State, 2 | ZVNSTG_STATE_LOADED);

    // The save writes what slot 2 loaded and what was entered, not slot 0's values.
    ASSERT_TRUE(box.enter(1, "3"));
    EXPECT_EQ(save(0, 2), ZVNSTG_OK);
    EXPECT_EQ(stored(2), payload(0, 2, {0x01, 0x11, 0x03, 0x05, 0x54, 0x00, 0x22, 0x22, 0x22, 0x33, 0x11, 0x04}));
}

TEST_F(StgTest, OverrideEqualToTheTableDefaultSurvivesLaterSaves) {
    store(0, payload(0, 0, {0x04, 0x54, 0x00, 0x11, 0x11, 0x11}));
    box.open(0, 2);
    // The value equals the default in slot 2's own table, yet the common slot holds 0x111111. If
    // the save dropped it as a default, the common value would come back on the next load.
    ASSERT_TRUE(box.enter(4, "00FF00")); // the slot's own table default
    ASSERT_EQ(save(0, 2) & ZVNSTG_OK, ZVNSTG_OK);
    box.open(0, 2);
    ASSERT_EQ(box.value(4), 0x00FF00u);
    ASSERT_TRUE(box.enter(5, "123456")); // a later edit of another value
    // In this second save the color is merely loaded, not entered, and must still be written
    // again.
    ASSERT_EQ(save(0, 2) & ZVNSTG_OK, ZVNSTG_OK);
    box.open(0, 2);
    EXPECT_EQ(box.value(4), 0x00FF00u);
    EXPECT_EQ(box.value(5), 0x123456u);
}

TEST_F(StgTest, ForeignOrOldPayloadsAreIgnored) {
    const Bytes fgc = {0x04, 0x54, 0x00, 0x00, 0x00, 0x07};
    // Each bad payload differs from the accepted one in a single point. The count of 7 claims one
    // byte more than the six that follow, and the truncated entry has two value bytes where code
    // 0x54 needs four. A refused payload must leave both the default value and a state of 0.
    struct Case { const char* what; uint8_t at_slot; Bytes p; uint8_t open_kind, open_slot; bool loaded; } cases[] = {
        {"own slot", 3, payload(0, 3, fgc), 0, 3, true},
        {"stored for slot 3, opened as slot 4", 4, payload(0, 3, fgc), 0, 4, false},
        {"another kind", 3, payload(1, 3, fgc), 0, 3, false},
        {"another application", 3, payload(0, 3, fgc, 1, crc_app(0x12345679)), 0, 3, false},
        {"older version", 3, payload(0, 3, fgc, 0), 0, 3, false},
        {"another format", 3, payload(0, 3, fgc, 1, crc_app(), 2), 0, 3, false},
        {"count beyond the payload", 3, [&] { Bytes p = payload(0, 3, fgc); p[5] = 7; return p; }(), 0, 3, false},
        {"truncated entry", 3, payload(0, 3, {0x04, 0x54, 0x00, 0x00}), 0, 3, false},
        {"unknown code", 3, payload(0, 3, {0x04, 0x57, 0x00, 0x00, 0x00, 0x07}), 0, 3, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Unloading comes before the file is removed, so that the next case does not start from
        // the store contents still held in memory.
        EEP_6x_vUnload();
        std::filesystem::remove(file);
        store(c.at_slot, c.p);
        box.open(c.open_kind, c.open_slot);
        EXPECT_EQ(box.value(4), c.loaded ? 7u : 0xFFFFFFu);
        EXPECT_EQ(box.d(4).u8State, c.loaded ? ZVNSTG_STATE_LOADED : 0);
    }
}

TEST_F(StgTest, StoredTextLongerThanItsFieldIsClamped) {
    // Code 0x8C announces 12 characters for a field of eight. The load copies eight but has to
    // step over all 12, or it would take the letter i for the next id.
    store(0, payload(0, 0, {0x03, 0x8C, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 0x01, 0x11, 0x05}));
    box.open(0, 0);
    EXPECT_EQ(box.d(3).u8Len, 8);
    EXPECT_EQ(box.str(3), "abcdefgh");
    EXPECT_EQ(box.value(1), 5u); // the entries after it are still found
    EXPECT_EQ(box.text[8], 0);   // nothing written beyond the field
}

TEST_F(StgTest, DefaultsOnlyLoadsNothingFromAnyLayer) {
    store(0, payload(0, 0, {0x04, 0x54, 0x00, 0x11, 0x11, 0x11}));
    store(2, payload(0, 2, {0x05, 0x54, 0x00, 0x22, 0x22, 0x22}));
    box.open(0, 2, ZVNSTG_LOAD_DEFAULTS_ONLY);
    EXPECT_EQ(box.value(4), 0x00FF00u);
    EXPECT_EQ(box.value(5), 0x5A0032u);
    EXPECT_EQ(box.d(4).u8State & 0xC0, 0);
    box.open(0, 0, ZVNSTG_LOAD_DEFAULTS_ONLY);
    EXPECT_EQ(box.value(4), 0xFFFFFFu);
}

TEST_F(StgTest, CustomDefaultWithoutPlaceIsAlwaysWritten) {
    // No places for custom defaults are provided. The custom default 9600 (0x2580) then cannot be
    // remembered for comparison, so the save writes the value even though it is equal.
    box.reset(32, 0);
    ZVNSTG_u32SetSettingsToFinal(&box.f, 0, 2, LIST);
    EXPECT_EQ(box.d(6).u8CustomDefault, 0);
    ASSERT_TRUE(box.enter(6, "9600"));
    EXPECT_EQ(save(0, 2), ZVNSTG_OK);
    EXPECT_EQ(stored(2), payload(0, 2, {0x06, 0x54, 0x00, 0x00, 0x25, 0x80}));
}

TEST_F(StgTest, ValuesThatDoNotFitRemoveTheRecord) {
    std::vector<ZVNSTG_tsElementDef> big;
    for (uint16_t id = 1; id <= 25; id++)
        big.push_back(row(id, num(ZVNSTG_TYPE_U32, 0), "K", "L", ZVNSTG_INPUT_HEX, 8, 'k', 0, 0xFFFFFFFF));
    big.push_back(end_row());
    // The pointer is taken after the last push_back, since a growing vector moves its rows and
    // would leave an earlier pointer dangling.
    const ZVNSTG_tsSettingsListItem list[] = {{0, 0, {big.data(), nullptr, nullptr}, {}},
                                              {0xFF, 0xFF, {}, {}}};
    store(0, payload(0, 0, {}));
    box.open(0, 0, 0, list);
    // The entered 1 differs from the default 0, so all 25 elements must be written, at six bytes
    // each: 150 bytes plus the head, too much for one record.
    for (uint16_t id = 1; id <= 25; id++) ASSERT_TRUE(box.enter(id, "1"));
    // The failed save also removes the empty record stored before, so the slot reads as having
    // none and the sector's first byte is 0xFF.
    EXPECT_EQ(save(0, 0), 0u);
    EXPECT_EQ(stored(0), Bytes{});
    EXPECT_EQ(file_bytes()[64], 0xFF);
}

TEST(StgDatum, ValuesAreReadSignExtendedAndStoredByType) {
    struct Case { uint8_t type; uint32_t in, out; } cases[] = {
        {ZVNSTG_TYPE_U8, 0x1FF, 0xFF},
        {ZVNSTG_TYPE_I8, 0x80, 0xFFFFFF80},
        {ZVNSTG_TYPE_U16, 0x12345, 0x2345},
        {ZVNSTG_TYPE_I16, 0xFFFE, 0xFFFFFFFE},
        {ZVNSTG_TYPE_U32, 0xDEADBEEF, 0xDEADBEEF},
        {ZVNSTG_TYPE_I32, 0x80000000, 0x80000000},
        {ZVNSTG_TYPE_STR, 5, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.type));
        ZVNSTG_tuDatum d;
        // The bytes are filled with a pattern first. If a short type were read with more bytes
        // than it stores, the leftover A5 would show in the result.
        d.u32 = 0xA5A5A5A5;
        ZVNSTG_vSetUDatumFrU32(c.type, &d, c.in);
        EXPECT_EQ(ZVNSTG_u32GetU32FrUDatum(c.type, &d), c.out);
        ZVNSTG_tuDatum e;
        // The copy is made by type as well, and must read back the same as its source, including
        // the sign extension of 0x80 to 0xFFFFFF80.
        ZVNSTG_vSetUDatumFrUDatum(c.type, &e, &d);
        EXPECT_EQ(ZVNSTG_u32GetU32FrUDatum(c.type, &e), c.out);
    }
}
