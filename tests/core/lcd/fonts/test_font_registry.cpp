// Font registry: slots by id, re-registration, a full table, the default font.
#include "core/lcd/fonts/zvn_fonts.hpp"

#include <gtest/gtest.h>

#include <cstring>

using namespace ZVNFONT;

namespace {

// The font table and the default font are globals shared by all tests in the program, so both are
// reset before and after each test. Without that, slot positions such as fonttbl[0] would depend
// on the order in which tests run.
class FontRegistry : public ::testing::Test {
protected:
    void SetUp() override {
        for (auto& f : fonttbl) f = FontDef{};
        defaultFont.set_default();
    }
    void TearDown() override { SetUp(); }

    // Free slots have id 0, so the count is meaningful only for other ids. It detects an id that
    // was registered twice or left behind after a rejection.
    static int slots_with(uint8_t id) {
        int n = 0;
        for (const auto& f : fonttbl) n += f.id == id;
        return n;
    }
    // Compares the address first: lookups must return the shared default object itself, not a font
    // that merely looks like it. With no_draw set the font still has a cell size of 6 by 8, but
    // its glyph tables are null.
    static void expect_default(const FontDef& f) {
        EXPECT_EQ(&f, &defaultFont);
        EXPECT_EQ(f.id, 0);
        EXPECT_EQ(f.no_draw, 1);
        EXPECT_EQ(f.width, 6);
        EXPECT_EQ(f.height, 8);
        EXPECT_STREQ(f.name, "(default)");
        EXPECT_EQ(f.font_ascii, nullptr);
        EXPECT_EQ(f.font_wide, nullptr);
    }
};

TEST_F(FontRegistry, NewIdFillsFirstFreeSlotWithFamilyAndArguments) {
    // The arguments after the id are the line gap, the character gap and the options.
    FontDef* f = createFontShinonome16_std(10, 5, 3, OPT_DOUBLE_HEIGHT);
    ASSERT_EQ(f, &fonttbl[0]);
    EXPECT_EQ(f->id, 10);
    EXPECT_EQ(f->no_draw, 0);
    EXPECT_EQ(f->width, 8);
    EXPECT_EQ(f->height, 16);
    EXPECT_EQ(f->line_gap, 5);
    EXPECT_EQ(f->char_gap, 3);
    EXPECT_EQ(f->glyph_width, 8);
    EXPECT_EQ(f->glyph_height, 16);
    EXPECT_EQ(f->options, OPT_DOUBLE_HEIGHT);
    // Compares the first 39 characters, which end just before the glyph count, so the test need
    // not change when the table grows.
    EXPECT_EQ(std::strncmp(f->name, "Shinonome font 16dot (Shinonome16_std, ", 39), 0) << f->name;
    EXPECT_EQ(f->font_ascii, font_Shinonome16r);
    EXPECT_EQ(f->font_latin1, font_Shinonome16r_latin1ex);
    EXPECT_EQ(f->font_jisx201, font_Shinonome16r_jisx201);
    EXPECT_EQ(f->font_wide, font_Shinonome16k_std_data);
    EXPECT_EQ(f->font_wide_idx, font_Shinonome16k_std_idx);
    EXPECT_EQ(f->font_unsupported, font_Shinonome16k_unsupported);
    EXPECT_EQ(&queryFont(10), f);
    // Pitch: height doubled, width not.
    EXPECT_EQ(f->pitch_width(), 8 + 3);
    // The gap is added after doubling and is not doubled itself: 16 * 2 + 5 = 37.
    EXPECT_EQ(f->pitch_height(), 32 + 5);

    // Option value 0x300 doubles both directions, so the 5 by 10 cell has a pitch of 10 by 20.
    EXPECT_EQ(createFontMP10_std(12, 0, 0, 0x300), &fonttbl[1]);
    EXPECT_EQ(queryFont(12).width, 5);
    EXPECT_EQ(queryFont(12).pitch_width(), 10);
    EXPECT_EQ(queryFont(12).pitch_height(), 20);
}

TEST_F(FontRegistry, RegisteringAnIdAgainOverwritesItsSlotInPlace) {
    FontDef* first = createFontShinonome16_std(10, 5, 3, 0);
    createFontMP12_std(11, 0, 0, 0);
    FontDef* again = createFontShinonome16_std(10, 0, 0, 0);
    // The slot is reused, so a pointer obtained earlier stays valid but now describes the newer
    // registration.
    EXPECT_EQ(again, first);
    EXPECT_EQ(slots_with(10), 1);
    // The old gaps of 5 and 3 must not survive a second call that asks for 0.
    EXPECT_EQ(again->line_gap, 0);
    EXPECT_EQ(again->char_gap, 0);
    // Another family under the same id replaces every field.
    FontDef* other = createFontMP10_mini(10, 1, 2, OPT_DOUBLE_WIDTH);
    EXPECT_EQ(other, first);
    EXPECT_EQ(other->width, 5);
    EXPECT_EQ(other->height, 10);
    EXPECT_EQ(other->font_wide, font_MP10k_mini_data);
    EXPECT_EQ(other->options, OPT_DOUBLE_WIDTH);
    EXPECT_EQ(queryFont(11).width, 6);
}

TEST_F(FontRegistry, ThirtyThirdIdIsRejectedWithDefaultFont) {
    // Fills every slot; id n lands in slot n - 1 because free slots are taken in order.
    for (int id = 1; id <= FONTTBL_SIZE; ++id)
        ASSERT_EQ(createFontMP10_std(uint8_t(id), 0, 0, 0), &fonttbl[id - 1]);
    // _queryFont reports an unknown id with a null pointer, while queryFont falls back to the
    // default font. Only the first can tell a caller that an id is not registered.
    EXPECT_EQ(_queryFont(200), nullptr);
    expect_default(*createFontShinonome16_full(200, 0, 0, 0));
    EXPECT_EQ(slots_with(200), 0);
    expect_default(queryFont(200));
    // Ids already registered can still be changed.
    EXPECT_EQ(createFontShinonome14_std(7, 1, 0, 0), &fonttbl[6]);
    // Overwriting needs no free slot, so id 7 changes even though the table is full.
    EXPECT_EQ(queryFont(7).height, 14);
}

TEST_F(FontRegistry, IdZeroIsRejectedAndTakesNoSlot) {
    // Id 0 marks a free slot and also belongs to the default font. A font stored under it would
    // look like an empty slot and be overwritten by the next registration.
    expect_default(*createFontShinonome16_std(0, 4, 2, 0));
    for (const auto& f : fonttbl) {
        EXPECT_EQ(f.id, 0);
        EXPECT_STREQ(f.name, "");
        EXPECT_EQ(f.font_ascii, nullptr);
    }
    // The next two registrations get their own slots.
    EXPECT_EQ(createFontMP10_std(1, 0, 0, 0), &fonttbl[0]);
    EXPECT_EQ(createFontMP12_std(2, 0, 0, 0), &fonttbl[1]);
    EXPECT_EQ(queryFont(1).width, 5);
}

TEST_F(FontRegistry, UnregisteredIdsAndIdZeroGiveDefaultFont) {
    createFontShinonome16_std(10, 0, 0, 0);
    // Free slots carry id 0 as well, so looking up 0 must not return one of them.
    expect_default(queryFont(0));
    for (uint8_t id : {1, 9, 11, 255}) expect_default(queryFont(id));
}

// queryFont returns a writable global, so a caller can spoil it by accident. Each of the three
// fields is damaged alone to show that any one of them is enough to trigger the repair on the next
// failed lookup.
TEST_F(FontRegistry, DamagedDefaultFontIsRestoredOnUnregisteredLookup) {
    struct Case { const char* what; void (*damage)(FontDef&); };
    const Case cases[] = {
        {"no-draw cleared", [](FontDef& f) { f.no_draw = 0; }},
        {"width zero", [](FontDef& f) { f.width = 0; }},
        {"height zero", [](FontDef& f) { f.height = 0; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.damage(defaultFont);
        // The name is changed too, which shows that the whole record is restored and not just the
        // field that gave the damage away.
        defaultFont.name = "x";
        expect_default(queryFont(33));
    }
}

TEST_F(FontRegistry, SetDefaultResetsEveryField) {
    // Works on a copy, so the reset does not touch the registered slot. The source font has gaps,
    // options and a wide table, so those fields really have something to clear.
    FontDef f = *createFontShinonome12_full(3, 2, 1, 0x300);
    f.set_default();
    EXPECT_EQ(f.id, 0);
    EXPECT_EQ(f.no_draw, 1);
    EXPECT_EQ(f.width, 6);
    EXPECT_EQ(f.height, 8);
    EXPECT_EQ(f.line_gap, 0);
    EXPECT_EQ(f.char_gap, 0);
    EXPECT_EQ(f.options, 0u);
    EXPECT_STREQ(f.name, "(default)");
    EXPECT_EQ(f.font_ascii, nullptr);
    EXPECT_EQ(f.font_wide, nullptr);
    EXPECT_EQ(f.font_wide_count, 0);
}

TEST_F(FontRegistry, Lcd8x6HasOnlyAsciiGlyphs) {
    const FontDef* f = createFontLcd8x6(20, 0, 0, 0);
    EXPECT_EQ(f->width, 6);
    EXPECT_EQ(f->height, 8);
    EXPECT_EQ(f->glyph_width, 6);
    // The cell is 8 rows high but a glyph stores only 7, one byte per row. Offsets must use the
    // glyph height: 'A' starts at byte 65 * 7 = 455.
    EXPECT_EQ(f->glyph_height, 7);
    EXPECT_EQ(f->font_ascii, font_8x6);
    EXPECT_EQ(f->narrow_glyph('A'), font_8x6 + 'A' * 7);
    EXPECT_EQ(f->narrow_glyph(0xE9), font_8x6);   // no Latin-1 table: glyph 0
    EXPECT_EQ(f->narrow_glyph(0xFF71), font_8x6); // no kana table: glyph 0
    // A font without full-width glyphs has no replacement glyph either, so callers must be ready
    // for a null pointer here.
    EXPECT_EQ(f->wide_glyph(0x3042), nullptr);    // no full-width glyphs
    int ink = 0;
    for (int r = 0; r < 7; ++r) ink += f->narrow_glyph('A')[r] != 0;
    // Requires ink in at least 5 of the 7 rows, so a table full of zeros cannot pass.
    EXPECT_GE(ink, 5);
}

} // namespace
