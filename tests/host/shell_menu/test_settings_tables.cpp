// Setting tables, slots, layered loading and the values the apps read.
#include <cstring>
#include <string>
#include <vector>

#include "host/shell_menu/zvn_appdata.hpp"
#include "host/shell_menu/zvn_shell_screen.hpp"
#include "host/shell_menu/zvn_stgtables.hpp"
#include "tests/support/shell/shell_fixture.hpp"

namespace {

using Ids = std::vector<uint16_t>;

// Follows settings from the tables through the store into the global values that the apps read.
// Text is stored for a slot, the slot is loaded, and the values and the list of loaded elements
// are compared. A load writes only the fields its slot has and leaves the others as they were, so
// the order of loads decides the result and tests clear the global values where they need a known
// start. The rest checks the mapping from app to slot, the slot names, the two language versions
// of the tables and the colour conversion.
Ids loaded_ids() {
    Ids r;
    const ZVNSTG_tsFinal& f = my_menu.final_record();
    for (int i = 0; i < f.u8ElementCount; i++) r.push_back(f.apEleDefs[i]->u16Id);
    return r;
}

// Adds nothing to the shell fixture; it gives these tests a suite name and a fresh store.
class SettingsTables : public shelltest::ShellFixture {};

TEST(AppIdToSlot, FixedIdsAndTheRestFallToCommonOrCurrent) {
    // Ids 5 and 6 share slot 5, so 7 and 8 land one lower, on 6 and 7. From 9 on the common slot 0
    // is used. Below 1 the result is id - 1, which is negative.
    struct Case { int id, slot; } cases[] = {
        {1, 1}, {2, 2}, {5, 5}, {6, 5}, {7, 6}, {8, 7}, {9, 0}, {10, 0}, {11, 0}, {12, 0}, {99, 0}, {0, -1}, {-1, -2},
    };
    for (auto c : cases) EXPECT_EQ(c.slot, appid_to_slotid(c.id)) << c.id;
    // As a slot byte, id 0 reads as the current slot.
    EXPECT_EQ(255, uint8_t(appid_to_slotid(0)));
}

TEST_F(SettingsTables, EachSlotHoldsItsElementsWithTheTableDefaults) {
    // The lists are compared in order, so moving an element within a table also fails the test.
    const Ids common = {STGID_AID, STGID_SCM, STGID_FTA, STGID_FGC, STGID_BGC, STGID_BAU};
    const Ids colours_baud = {STGID_FGC, STGID_BGC, STGID_BAU};
    const Ids colours = {STGID_FGC, STGID_BGC};
    const Ids build = {STGID_FGC, STGID_BGC, STGID_JOBS, STGID_VSC, STGID_NXT};
    const Ids per_slot[8] = {common, colours_baud, colours, colours, colours, colours, build, colours_baud};
    for (uint8_t slot = 0; slot < 8; slot++) {
        SCOPED_TRACE(int(slot));
        // Cleared for each slot, so a field the slot lacks reads as 0 and not as the value of the
        // slot before.
        sAppData = tsAppData{};
        ASSERT_TRUE(my_menu.begin(slot));
        EXPECT_EQ(per_slot[slot], loaded_ids());
        EXPECT_EQ(0xFFFFFFu, sAppData.FGC);
        EXPECT_EQ(0x5A0032u, sAppData.BGC);
        const bool has_baud = slot == 0 || slot == 1 || slot == 7;
        // Slots without a baud rate element leave the cleared 0 alone; the default is applied only
        // where the element exists.
        EXPECT_EQ(has_baud ? 115200u : 0u, sAppData.BAU);
        EXPECT_EQ(slot == 0 ? 0x02 : 0, sAppData.SCM);
    }
    EXPECT_EQ(0u, fta_length());
    EXPECT_EQ(0, sAppData.DISABLE_LTO);
}

TEST_F(SettingsTables, LoadsLayerOverTheCommonSlot) {
    // The AID and SCM texts are read as hexadecimal, \"32\" becoming 0x32, while the baud rate is
    // decimal.
    ASSERT_TRUE(store_values(0, {{STGID_AID, "32"}, {STGID_SCM, "12"}, {STGID_FTA, "SN01"}, {STGID_BAU, "9600"}}));
    ASSERT_TRUE(store_values(1, {{STGID_BAU, "38400"}, {STGID_FGC, "00FF00"}}));
    ASSERT_TRUE(store_values(6, {{STGID_JOBS, "3"}, {STGID_VSC, "1"}, {STGID_NXT, "2"}}));
    sAppData = tsAppData{};

    // The common slot goes first and the app's own slot over it; the other way round the common
    // values would win.
    my_menu.begin(0);
    my_menu.begin(2);
    EXPECT_EQ(9600u, sAppData.BAU); // slot 2 has no baud rate: the common one stays
    EXPECT_EQ(0x32, sAppData.AID);
    EXPECT_EQ(0x12, sAppData.SCM);
    EXPECT_EQ(std::string("SN01"), std::string(reinterpret_cast<const char*>(sAppData.FTA), fta_length()));
    EXPECT_EQ(0xFFFFFFu, sAppData.FGC);

    my_menu.begin(1);
    EXPECT_EQ(38400u, sAppData.BAU);
    EXPECT_EQ(0x00FF00u, sAppData.FGC);
    // Slot 1 has no such element, so the value from the common slot survives this load too.
    EXPECT_EQ(0x32, sAppData.AID);

    my_menu.begin(6);
    EXPECT_EQ(3, sAppData.JOBS);
    EXPECT_EQ(1, sAppData.VSC);
    EXPECT_EQ(2, sAppData.NXT);
    // Slot 1 had just set green. Slot 6 has colour elements but no stored colours, so its defaults
    // replace the green instead of letting it through.
    EXPECT_EQ(0xFFFFFFu, sAppData.FGC); // slot 6's own colours: defaults
    // Slot 6 has no baud rate, so the one from slot 1 is still there.
    EXPECT_EQ(38400u, sAppData.BAU);

    my_menu.begin(0);
    EXPECT_EQ(9600u, sAppData.BAU);
    EXPECT_EQ(3, sAppData.JOBS); // not in the common slot: kept
}

TEST_F(SettingsTables, ValidatorsKeepValuesWithinTheirLimits) {
    // The last column is the value in force afterwards: the input when it is accepted, the default
    // when it is refused or empty. Pairs such as 9600 and 9599, or 16 and 17, stand on either side
    // of a limit.
    struct Case { uint8_t slot; uint16_t id; const char* text; bool ok; uint32_t value; } cases[] = {
        {0, STGID_BAU, "9600", true, 9600},      {0, STGID_BAU, "9599", false, 115200},
        {0, STGID_BAU, "999999", true, 999999},  {0, STGID_BAU, "", true, 115200},
        {6, STGID_VSC, "1", true, 1},            {6, STGID_VSC, "2", false, 0},
        {6, STGID_NXT, "16", true, 16},          {6, STGID_NXT, "17", false, 0},
        {6, STGID_JOBS, "99", true, 99},         {0, STGID_FGC, "FFFFFF", true, 0xFFFFFF},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " for " + std::to_string(c.id));
        // Unloaded before the file is removed, so neither memory nor disk carries a value into the
        // next case.
        EEP_6x_vUnload();
        std::filesystem::remove(store);
        sAppData = tsAppData{};
        EXPECT_EQ(c.ok, store_values(c.slot, {{c.id, c.text}}));
        my_menu.vQueryAppData();
        // Picks the field for the id. Ids not named here fall through to the foreground colour, so
        // a case for another element needs its own branch.
        uint32_t got = c.id == STGID_BAU ? sAppData.BAU
                     : c.id == STGID_VSC ? sAppData.VSC
                     : c.id == STGID_NXT ? sAppData.NXT
                     : c.id == STGID_JOBS ? sAppData.JOBS
                                           : sAppData.FGC;
        EXPECT_EQ(c.value, got);
    }
}

TEST_F(SettingsTables, SerialDeviceOfEightBytesHasNoTerminator) {
    ASSERT_TRUE(store_values(0, {{STGID_FTA, "ABCDEFGH"}}));
    // A non-zero filler, so that a zero found behind the text could not have been there by chance.
    std::memset(&sAppData, 0x5A, sizeof sAppData); // whatever was there before
    my_menu.begin(0);
    // Eight characters fill the field completely, so the length has to stop at the field's size
    // and not at a zero byte.
    EXPECT_EQ(8u, fta_length());
    EXPECT_EQ(0, std::memcmp(sAppData.FTA, "ABCDEFGH", 8));
    EXPECT_EQ(0x02, sAppData.SCM); // the next field is not touched by the copy

    ASSERT_TRUE(store_values(0, {{STGID_FTA, "AB"}}));
    my_menu.begin(0);
    EXPECT_EQ(2u, fta_length());
    // This byte held the H of the longer name; the shorter one must clear the whole field and not
    // only end after two characters.
    EXPECT_EQ(0, sAppData.FTA[7]);
}

TEST_F(SettingsTables, SlotNamesInBothLanguages) {
    const char* en[8] = {"Common", "Terminal", "Std App Viewer", "Graph Viewer(Accl, Sensors)",
                         "Simple monitor (YUL/NESK/Zuvurir)", "Commander", "Wrt Firmware",
                         "Interactive settings mode"};
    const char* jp[8] = {"共通設定", "ターミナル", "標準アプリ ビューア", "グラフ表示 (加速度ﾘｱﾙﾀｲﾑ/ｾﾝｻｰ)",
                         "簡易モニタ (YUL/NESK/Zuvurir)", "コマンダー", "アプリ書換", "インタラクティブモード"};
    for (int lang = 0; lang < 2; lang++) {
        ZVN::g_lang = lang;
        for (uint8_t s = 0; s < 8; s++) EXPECT_STREQ(lang ? en[s] : jp[s], my_menu.get_slot_name(s)) << int(s);
        // Eight is the first number past the last slot. 255, the byte for the current slot, has no
        // name either.
        EXPECT_EQ(nullptr, my_menu.get_slot_name(8));
        EXPECT_EQ(nullptr, my_menu.get_slot_name(255));
    }
}

TEST_F(SettingsTables, ListRowsFollowTheLanguageAtBuildTime) {
    for (int lang = 0; lang < 2; lang++) {
        ZVN::g_lang = lang;
        // Built after the language is set, because the rows point to the table chosen at this
        // call. The checks compare the addresses of the tables, not their contents.
        auto l = MyZvnMenu::gen_SetList();
        EXPECT_EQ(lang ? ZVNSTG_KESTRA_BASE_en : ZVNSTG_KESTRA_BASE, l[0].apElements[0]);
        EXPECT_EQ(lang ? ZVNSTG_SLOT_SCREEN_BUILD_en : ZVNSTG_SLOT_SCREEN_BUILD, l[6].apElements[2]);
        // The last row ends the list: it has the end kind and a slot number that no real slot
        // uses.
        EXPECT_EQ(ZVNSTG_END_KIND, l[MyZvnMenu::SETLIST_ROWS - 1].u8Kind);
        EXPECT_EQ(0xFF, l[MyZvnMenu::SETLIST_ROWS - 1].u8Slot);
    }
    // The twins hold the same elements in the same order.
    for (int i = 0; ZVNSTG_KESTRA_BASE[i].u16Id != ZVNSTG_END_ID; i++) {
        EXPECT_EQ(ZVNSTG_KESTRA_BASE[i].u16Id, ZVNSTG_KESTRA_BASE_en[i].u16Id);
        // A key has to reach the same element in either language.
        EXPECT_EQ(ZVNSTG_KESTRA_BASE[i].u8MenuKey, ZVNSTG_KESTRA_BASE_en[i].u8MenuKey);
    }
}

} // namespace

namespace {
TEST(ShellColours, SettingsColoursAsRgb565) {
    // Red and blue keep their top 5 bits, green its top 6. 0x5A0032 gives red 11, green 0 and blue
    // 6, so 0x5800 + 6 = 0x5806. The last three all reduce to 31, 63, 31, which is 0xFFFF, and are
    // replaced by the white constant; 0xF7FBF7 is one step lower in each part and stays as
    // computed.
    struct Case { uint32_t rgb; uint16_t c565; } cases[] = {
        {0x000000, 0x0000}, {0xFF0000, 0xF800}, {0x00FF00, 0x07E0}, {0x0000FF, 0x001F},
        {0x5A0032, 0x5806}, {0xF7FBF7, 0xF7DE},
        // never the renderer's "transparent"
        {0xFFFFFF, ZVNARD::COLOR_WHITE}, {0xFFFFF8, ZVNARD::COLOR_WHITE}, {0xFEFEFE, ZVNARD::COLOR_WHITE},
    };
    for (auto c : cases) EXPECT_EQ(c.c565, ZVNSHELL::rgb_to_565(c.rgb)) << std::hex << c.rgb;
}
} // namespace
