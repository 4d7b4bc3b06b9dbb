/*
 * Drives the interactive settings menu with key codes and compares the terminal text it writes,
 * byte for byte in the golden tests, with expected strings. A typical test calls start(), feeds
 * keys through key() or type(), lets the delayed redraw happen with settle(), and then reads the
 * page body from out and the title from head. Page, selection, pending redraw and line input live
 * in the context c, while the chosen slot is kept in menu. Order matters: take() is also called to
 * discard earlier output, so a missing call would mix two screens in one comparison. Several tests
 * also read or damage the stored data, to tie what the screen says to what the store holds.
 */
#include <gtest/gtest.h>

#include "core/utils/zvn_lang.hpp"
#include "tests/core/settings/menu_fixture.hpp"

using namespace stgtest;
using Bytes = std::vector<uint8_t>;

namespace {

// The key stands in reverse video, switched on by ESC[7m and off by ESC[0m. Slot 2 has an empty
// label and still keeps its row, so a digit and its row number stay the same.
const std::string ROOT_LINES =
    "\e[7m0\e[0m: Common\r\n"
    "\e[7m1\e[0m:  Term\r\n"
    "\e[7m2\e[0m:  \r\n"
    "\e[7m3\e[0m:  Three\r\n"
    "\e[7m4\e[0m:  Four\r\n"
    "\e[7m5\e[0m:  Five\r\n"
    "\e[7m6\e[0m:  Six\r\n"
    "\e[7m7\e[0m:  Seven\r\n"
    "\e[7m8\e[0m: Save Data Utils(Dump/Erase)\r\n"
    "\e[7m9\e[0m: Info\r\n";

// Builds one expected line of the settings list. The mark is a blank for a plain default, '$' for
// a stored value, '^' for one loaded from an earlier layer and '*' for an entered one. The value
// must arrive already padded to its ten columns, since nothing is padded here.
std::string row(char key, char mark, const std::string& value, const std::string& label, bool sel = false) {
    // For a selected row the reset follows the line break, so the highlight covers the value, the
    // label and the CR LF. Moving the reset before the break would no longer match the screen.
    return std::string("\e[7m") + key + "\e[0m:" + mark + (sel ? "\e[7m" : "") + "(" + value + ") " + label + "\r\n" +
           (sel ? "\e[0m" : "");
}

// The five rows of slot 0 with their default values. One mark goes to all of them, which is what
// the list shows after a revert.
std::string slot0_rows(char mark = ' ') {
    return row('a', mark, "      0x00", "Startup App.") + row('F', mark, "          ", "Serial Device ID") +
           row('f', mark, "0x00FFFFFF", "FG color") + row('b', mark, "0x005A0032", "BG color") +
           row('B', mark, "    115200", "Baud Rate");
}

} // namespace

class ScreenTest : public MenuFixture {};

// Calls begin() directly instead of start(), so the context pointer and both output streams have
// to be connected by hand before the page is drawn.
TEST_F(ScreenTest, RootMenuGolden) {
    menu.begin(term, title, keys, MENUS, nullptr, 0, 255);
    EXPECT_TRUE(ZVNINTRCT_bGetInteractive());
    EXPECT_EQ(title.row_text(0).substr(0, 15), L"[Settings Menu]");
    c = &sIntrct_Context;
    C_ZVN_printf_support::s_init(&menu._fp_main, &out, &keys);
    C_ZVN_printf_support::s_init(&menu._fp_second, &head, nullptr);
    ZVNINTCT_vSerUpdateScreen_defmenus(c);
    EXPECT_EQ(head.take(), "\e[2J\e[H[Settings Menu]");
    EXPECT_EQ(out.take(), "\e[2J\e[H\r\n" + ROOT_LINES + "\r\n" + FOOT);
    // Rows count from 0, so 8 is the line with key 8.
    c->i16SelectedRow = 8;
    ZVNINTCT_vSerUpdateScreen_defmenus(c);
    std::string sel = ROOT_LINES;
    // The highlight opens in front of the label, not the key. Its reset goes in front of the next
    // row's key, because it is written after the line break of the selected row.
    sel.replace(sel.find("Save Data"), 0, "\e[7m");
    sel.replace(sel.find("\e[7m9"), 0, "\e[0m");
    EXPECT_EQ(out.take(), "\e[2J\e[H\r\n" + sel + "\r\n" + FOOT);
}

// With no slots the ten lines shrink to three and the keys are numbered again: settings become 0,
// the save data utilities move from 8 to 1 and the info page from 9 to 2.
TEST_F(ScreenTest, RootMenuWithoutSlotsListsRowsFromOne) {
    start();
    c->u8RootMenuSlots = 0;
    ZVNINTCT_vSerUpdateScreen_defmenus(c);
    EXPECT_EQ(out.take(), "\e[2J\e[H\r\n"
                          "\e[7m0\e[0m: KESTRA Settings\r\n"
                          "\e[7m1\e[0m: Save Data Utils(Dump/Erase)\r\n"
                          "\e[7m2\e[0m: Info\r\n\r\n" + FOOT);
}

// Code 395 moves the selection down and 394 up, starting from -1 for no selection. Two times 395
// gives -1, 0, 1; a third reaches row 2, and Enter then opens slot 2. Enter without a selection
// stays on the root page. A page change leaves a refresh count of 8, while the cases that stay on
// the root page expect 1.
TEST_F(ScreenTest, RootMenuKeys) {
    struct Case { std::vector<int> codes; int menu; int slot; int sel; uint16_t cd; } cases[] = {
        {{'3'}, 1, 3, -1, 8},    // slot 3 loaded, the settings list drawn 8 steps later
        {{'0'}, 1, 0, -1, 8},
        {{'8'}, 2, 0, -1, 8},
        {{'9'}, 3, 0, 3, 8},     // the info page keeps the selection (no menu event)
        {{'q'}, 0, 0, -1, 1},    // beyond the listed lines
        {{395, 395}, 0, 0, 1, 1},
        {{394}, 0, 0, -1, 1},
        {{395, 395, 395, '\r', '\n'}, 1, 2, -1, 8},
        {{'\r', '\n'}, 0, 0, -1, 1},
        {{'x'}, 0, 0, -1, 1},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::PrintToString(k.codes));
        // The cases share one menu object, so the slot picked by the case before is put back to 0
        // first.
        menu._u8slot = 0;
        start();
        for (int code : k.codes) key(code);
        EXPECT_EQ(c->u8MenuIdx, k.menu);
        EXPECT_EQ(menu._u8slot, k.slot);
        EXPECT_EQ(menu._sFinal.u8Slot, k.slot);
        if (k.menu != 3) {
            EXPECT_EQ(c->i16SelectedRow, k.sel);
        }
        EXPECT_EQ(c->u16RefreshCount, k.cd);
    }
}

// Choosing a slot takes two drawings: the root page appears once more with the chosen row
// highlighted, and the settings list follows when the refresh count has run down.
TEST_F(ScreenTest, RootMenuDigitDrawsTheSettingsListLater) {
    start();
    type("3");
    head.take();
    std::string now = out.take();
    EXPECT_NE(now.find("\e[7m3\e[0m:  \e[7mThree\r\n\e[0m"), std::string::npos);
    settle();
    // The title carries the label of the slot, here Three for slot 3.
    EXPECT_EQ(head.take(), "\e[2J\e[H[KESTRA Settings:Three]");
    EXPECT_EQ(out.take(), "\e[2J\e[H\r\n" + slot0_rows() + "\r\n" + FOOT);
}

TEST_F(ScreenTest, EscOnRootLeavesAndTheAppGets664) {
    start();
    key(27);
    // Byte 27 also starts the escape sequences a terminal sends for special keys. Here the clock
    // moves on by 101 and the input is polled again before the exit is expected.
    ZVNSYS::TestClock::advance(101);
    ZVNINTRCT_vHandleSerialInput();
    EXPECT_FALSE(ZVNINTRCT_bGetInteractive());
    EXPECT_EQ(out.take(), "!INF EXIT INTERACTIVE MODE.\r\n");
    // The application receives 664 first and the Esc itself after it.
    EXPECT_EQ(unhandled(), (std::vector<int>{664, 27}));
}

TEST_F(ScreenTest, SettingsListGolden) {
    start();
    type("0");
    out.take();
    settle();
    head.take();
    EXPECT_EQ(out.take(), "\e[2J\e[H\r\n" + slot0_rows() + "\r\n" + FOOT);

    // Stored, earlier-loaded and entered values, a selected row and the cursor.
    Bytes p = {1, ZVN_CRC8_u8CalcU32(0x12345678), 1, 0, 0, 4, 0x03, 0x82, 0x1B, 'Z'};
    // The payload has a six-byte head: format 1, CRC of the application id, version 1, kind 0,
    // slot 0 and 4 bytes of elements. The one element is id 3 with code 0x82, a text of two bytes,
    // ESC and Z. The unprintable ESC must come out as a dot, giving ".Z", or stored text could
    // send control codes to the terminal.
    ZVN_tsBuffer b{p.data(), uint8_t(p.size()), uint8_t(p.size())};
    ASSERT_TRUE(ZVNNVM_bWrite(&b, 1));
    menu.vAppLoadData(0, 0, 0);
    c->pFinal->asDatum[0].u8State |= ZVNSTG_STATE_LOADED_EARLIER;
    // This row is both entered and loaded. The entered state wins, so '*' is expected rather than
    // '$'.
    c->pFinal->asDatum[4].u8State |= ZVNSTG_STATE_ENTERED | ZVNSTG_STATE_LOADED;
    c->i16SelectedRow = 1;
    ZVNINTCT_vSerUpdateScreen_settings(c);
    EXPECT_EQ(out.take(), "\e[2J\e[H\r\n" + row('a', '^', "      0x00", "Startup App.") +
                              row('F', '$', ".Z        ", "Serial Device ID", true) +
                              row('f', ' ', "0x00FFFFFF", "FG color") + row('b', ' ', "0x005A0032", "BG color") +
                              row('B', '*', "    115200", "Baud Rate") + "\r\n- [S]:Save [R]:Reload settings\r\n" +
                              FOOT + "\e[3;1H");
    // A row goes into one counter by its mark: the '*' row into i_modct and the '$' row into
    // i_savct. The '^' row from an earlier layer is in none of the three.
    EXPECT_EQ(i_modct, 1);
    EXPECT_EQ(i_savct, 1);
    EXPECT_EQ(i_defct, 0);

    // The reverted status overrides the state of the single rows: all five get '*', also those
    // that were loaded or plain, and i_defct counts them all.
    c->pFinal->u8Status |= ZVNSTG_STATUS_REVERTED;
    c->i16SelectedRow = -1;
    ZVNINTCT_vSerUpdateScreen_settings(c);
    EXPECT_EQ(out.take(), "\e[2J\e[H\r\n" + row('a', '*', "      0x00", "Startup App.") +
                              row('F', '*', ".Z        ", "Serial Device ID") + row('f', '*', "0x00FFFFFF", "FG color") +
                              row('b', '*', "0x005A0032", "BG color") + row('B', '*', "    115200", "Baud Rate") +
                              "\e[7m!!! Reverted, Please SAVE and RESET to take effect.\e[0m\r\n\r\n"
                              "- [S]:Save [R]:Reload settings\r\n" + FOOT);
    EXPECT_EQ(i_defct, 5);
    s_ZVNINTCT_vSerUpdateScreen_settings(c, 5);
    EXPECT_EQ(out.take(), "...ERROR...");
}

// Numbers are right-aligned in ten columns and texts left-aligned. The two scaled kinds append
// zeros, so a stored 5 shows as 50 with DEC10 and as 500 with DEC100. A channel list shows bit n
// as channel 11 + n: 0x2011 has bits 0, 4 and 13 set, which gives 11,15,24, and 0 gives an empty
// column. The label with %s and %d must appear unchanged, so it may not be used as a format
// string.
TEST_F(ScreenTest, SettingsValueColumnByInputKind) {
    static const ZVNSTG_tsElementDef t[] = {
        stgtest::row(1, num(ZVNSTG_TYPE_U16, 0xFF), "H", "hex16 %s %d", ZVNSTG_INPUT_HEX, 4, 'h', 0, 0xFFFF),
        stgtest::row(2, num(ZVNSTG_TYPE_U8, 5), "T", "tens", ZVNSTG_INPUT_DEC10, 2, 't', 0, 99),
        stgtest::row(3, num(ZVNSTG_TYPE_U8, 5), "U", "hundreds", ZVNSTG_INPUT_DEC100, 2, 'u', 0, 99),
        stgtest::row(4, num(ZVNSTG_TYPE_I8, uint32_t(-7)), "S", "signed", ZVNSTG_INPUT_DEC, 3, 's', uint32_t(-9), 9),
        stgtest::row(5, num(ZVNSTG_TYPE_U16, 0x2011), "C", "chans", ZVNSTG_INPUT_TEXT | 0x80, 8, 'c', 0, 0,
                     ZVNSTGS_VLD_u32ChList),
        stgtest::row(6, num(ZVNSTG_TYPE_U16, 0), "C", "none", ZVNSTG_INPUT_TEXT | 0x80, 8, 'n', 0, 0,
                     ZVNSTGS_VLD_u32ChList),
        end_row(),
    };
    // The item with 0xFF, 0xFF ends the list, as end_row() ends the table of elements.
    static const ZVNSTG_tsSettingsListItem l[] = {{0, 0, {t, nullptr, nullptr}, {}}, {0xFF, 0xFF, {}, {}}};
    menu.list = l;
    start();
    ZVNINTCT_vSerUpdateScreen_settings(c);
    EXPECT_EQ(out.take(), "\e[2J\e[H\r\n" + row('h', ' ', "    0x00FF", "hex16 %s %d") +
                              row('t', ' ', "        50", "tens") + row('u', ' ', "       500", "hundreds") +
                              row('s', ' ', "        -7", "signed") + row('c', ' ', "11,15,24  ", "chans") +
                              row('n', ' ', "          ", "none") + "\r\n" + FOOT);
}

// Slots run from 0 to 7 and wrap at both ends, with 396 acting like '>' and 397 like '<'. The
// selection does not wrap: seven steps down stop at row 4, the last of five, and surplus steps up
// stop at row 0. A count of 5 is a short delay before the redraw; 0 means none is pending, as
// while a value is being edited. The LF case keeps the 8 left by opening the page.
TEST_F(ScreenTest, SettingsKeys) {
    struct Case { std::vector<int> codes; int slot; int sel; uint16_t cd; bool editing; } cases[] = {
        {{'>'}, 1, -1, 5, false},
        {{396, 396}, 2, -1, 5, false},
        {{'<'}, 7, -1, 5, false},             // before 0 comes the highest slot
        {{'7', '>'}, 0, -1, 5, false},        // after the highest comes 0
        {{397}, 7, -1, 5, false},
        {{'5'}, 5, -1, 5, false},
        {{'(', ')'}, 0, -1, 5, false},
        {{395}, 0, 0, 5, false},
        {{395, 395, 395, 395, 395, 395, 395}, 0, 4, 5, false},
        {{395, 395, 394, 394, 394}, 0, 0, 5, false},
        {{12}, 0, -1, 5, false},
        {{'\r', '\n'}, 0, -1, 5, false},
        {{395, '\r', '\n'}, 0, 0, 0, true},
        {{'f'}, 0, -1, 0, true},              // menu key of an element
        {{'8'}, 0, -1, 0, false},             // no slot key, no element key
        {{'\n'}, 0, -1, 8, false},            // LF changes nothing
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::PrintToString(k.codes));
        menu._u8slot = 0;
        start();
        type("0");
        for (int code : k.codes) key(code);
        EXPECT_EQ(c->u8MenuIdx, 1);
        EXPECT_EQ(menu._u8slot, k.slot);
        EXPECT_EQ(c->pFinal->u8Slot, k.slot);
        EXPECT_EQ(c->i16SelectedRow, k.sel);
        EXPECT_EQ(c->u16RefreshCount, k.cd);
        EXPECT_EQ(c->sSerInpStr.bActive != 0, k.editing);
    }
}

// While a value is edited the page holds just that row, its help text and the prompt. The tests
// type the menu key first and the value as a second step, since the first key switches the input
// to line mode.
TEST_F(ScreenTest, EditingShowsTheRowHelpAndPrompt) {
    start();
    type("0");
    settle();
    out.take();
    type("F");
    EXPECT_EQ(out.take(), "\e[2J\e[H\r\n" + row('F', ' ', "          ", "Serial Device ID") +
                              "\r\nSerial number.\r\nBlank: any\r\nInput: ");
    // The line input takes its length limit from the element, here the eight characters of the
    // text field.
    EXPECT_EQ(c->sSerInpStr.u8MaxLen, 8);
    EXPECT_EQ(c->sSerInpStr.u8Kind, 0);
    type("AB12\r\n");
    EXPECT_EQ(out.take(), "AB12\r\n");
    EXPECT_EQ(c->u16RefreshCount, 96);
    EXPECT_EQ(c->pFinal->asDatum[1].u8State & 0x90, 0x90);
    type("B");
    type("12\r\n");
    // The clear sequence and the row are skipped by their length, so the comparison starts at the
    // prompt. This element has no help text, and 12 is refused as a baud rate, leaving the value
    // at 115200.
    EXPECT_EQ(out.take().substr(std::string("\e[2J\e[H\r\n").size() + row('B', ' ', "    115200", "Baud Rate").size()),
              "\r\nInput: 12(invalid data)\r\n");
    EXPECT_EQ(menu.value(6), 115200u);
    ZVNINPSTR_tsLine l{};
    // A line with this tag does not belong to the edit just finished, so the handler reports it as
    // canceled instead of applying its text.
    l.u32Tag = 9;
    ZVNINTCT_vProcessInputString_settings(c, &l);
    EXPECT_EQ(out.take(), "(canceled)\r\n");
}

TEST_F(ScreenTest, SaveWritesReloadsAndMarksStoredValues) {
    start();
    type("0");
    type("f");
    type("123456\r\n");
    settle();
    out.take();
    type("S");
    EXPECT_EQ(out.take(), "\r\n\e[7m!!! Settings SAVED. !!!\e[0m");
    EXPECT_EQ(c->u16RefreshCount, 96);
    settle();
    // After the save the row changes from '*' to '$', because the value now counts as loaded from
    // the store. With nothing entered any more, [R] offers the defaults instead of a reload.
    EXPECT_EQ(out.take(), "\e[2J\e[H\r\n" + row('a', ' ', "      0x00", "Startup App.") +
                              row('F', ' ', "          ", "Serial Device ID") + row('f', '$', "0x00123456", "FG color") +
                              row('b', ' ', "0x005A0032", "BG color") + row('B', ' ', "    115200", "Baud Rate") +
                              "\r\n- [S]:Save [R]:DEFAULT settings\r\n" + FOOT);

    // Revert: defaults, every row marked, banner; the following save writes no element.
    type("R");
    EXPECT_EQ(out.take(), "\r\n\e[7m!!! Revert to DEFAULT !!!\e[0m\r\n\e[7mNote: [S]:Save to take effect.\e[0m");
    settle();
    EXPECT_EQ(out.take(), "\e[2J\e[H\r\n" + slot0_rows('*') +
                              "\e[7m!!! Reverted, Please SAVE and RESET to take effect.\e[0m\r\n\r\n"
                              "- [S]:Save [R]:Reload settings\r\n" + FOOT);
    type("S");
    uint8_t raw[128];
    ZVN_tsBuffer b{raw, 128, 0};
    ASSERT_TRUE(ZVNNVM_bRead(&b, 1));
    // Six bytes are the head alone, and byte 5, the length of the elements, is 0. The record still
    // exists after saving a revert; it just holds no element.
    EXPECT_EQ(b.u8bufflen, 6);
    EXPECT_EQ(raw[5], 0);
    settle();
    EXPECT_EQ(out.take().find("- [S]"), std::string::npos); // nothing marked any more
}

TEST_F(ScreenTest, SaveWithNothingEnteredWritesNothing) {
    start();
    type("0");
    settle();
    // The file is compared as a whole, so even a rewrite that changed one byte would show up.
    Bytes before = file_bytes();
    out.take();
    type("S");
    EXPECT_EQ(out.take(), "\r\n!!! not saved.");
    EXPECT_EQ(file_bytes(), before);
    type("R"); // nothing loaded, nothing entered: nothing happens
    EXPECT_EQ(out.take(), "");
}

// [S] and [R] go by what the rows hold when the key comes, not by the last
// full redraw: each case's last key comes before the list is drawn again.
TEST_F(ScreenTest, SaveAndReloadRightAfterAChangeGoByTheRowsNow) {
    const std::string saved = "\r\n\e[7m!!! Settings SAVED. !!!\e[0m";
    const std::string reload = "\r\n\e[7m!!! Reload settings !!!\e[0m";
    const std::string revert = "\r\n\e[7m!!! Revert to DEFAULT !!!\e[0m\r\n\e[7mNote: [S]:Save to take effect.\e[0m";
    struct Case {
        const char* name;
        std::string before, now, out;
        // After a revert the program's settings already hold the default, while the store keeps
        // the element until the next save. That is why fg and stored differ in the third case.
        uint32_t fg;   // the FG color the program's settings hold after the key
        bool stored;   // the store holds the entered element
    } cases[] = {
        {"save after Enter", "", "S", saved, 0x123456, true},
        {"reload after Enter", "", "R", reload, 0xFFFFFF, false},
        {"revert after a save", "S", "R", revert, 0xFFFFFF, true},
        {"save after a revert", "SR", "S", saved, 0xFFFFFF, false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // Without the erase, the record saved by the first case would be loaded again in the
        // second, and its reload would give 0x123456 instead of the default 0xFFFFFF.
        ASSERT_TRUE(ZVNNVM_bErase(1));
        menu._u8slot = 0;
        start();
        type("0");
        settle(); // the list drawn once with nothing marked
        type("f");
        type("123456\r\n");
        for (char ch : k.before) {
            // A count of 96 shows that the delayed redraw has not happened yet, so the next key
            // meets rows that changed after the last drawing.
            ASSERT_EQ(c->u16RefreshCount, 96);
            type(std::string(1, ch));
        }
        ASSERT_EQ(c->u16RefreshCount, 96);
        out.take();
        type(k.now);
        EXPECT_EQ(out.take(), k.out);
        EXPECT_EQ(menu.value(4), k.fg);
        uint8_t raw[128];
        ZVN_tsBuffer b{raw, 128, 0};
        // The read has to succeed before the length means anything. A record without elements, as
        // left by saving a revert, is readable but is just six bytes long and counts as not
        // stored.
        const bool has_fg = ZVNNVM_bRead(&b, 1) && b.u8bufflen > 6; // more than a record without elements
        EXPECT_EQ(has_fg, k.stored);
    }
}

// A first save puts 0x123456 into the store, then 1 is entered and its save is made to fail. The
// two values differ, so the rows show which of them the screen is using.
TEST_F(ScreenTest, FailedSaveIsReportedAsAnError) {
    start();
    type("0");
    type("f");
    type("123456\r\n");
    settle();
    type("S");
    settle();
    type("f");
    type("1\r\n");
    settle();
    out.take();
    // Kept to show that a failed save does not make the program query its settings again.
    const int queries = menu.queries;
    // A directory that occupies the temporary file's name makes the following saves fail. It must
    // be removed at the end, or later writes to the same path would fail as well.
    std::filesystem::create_directory(file_str + ".tmp");
    // Said in the screen's language, each time.
    const struct {
        int lang;
        const char* said;
    } langs[] = {{1, "\r\n\e[7m!!! Settings NOT SAVED (write error). !!!\e[0m"},
                 {0, "\r\n\e[7m!!! 設定を保存できませんでした (書き込みエラー) !!!\e[0m"}};
    for (const auto& l : langs) {
        SCOPED_TRACE(l.lang);
        ZVN::g_lang = l.lang;
        out.take();
        type("S");
        EXPECT_EQ(out.take(), l.said);
        // The redraw replaces the message, and its output stays in out after the last round. The
        // comparison of the rows after the loop reads that drawing.
        settle();
    }
    ZVN::g_lang = 0;
    // The value entered stays marked as entered, never as stored, and the
    // program's settings keep the stored one.
    EXPECT_EQ(menu.queries, queries);
    const auto rows = [](char mark, const char* fg) {
        return row('a', ' ', "      0x00", "Startup App.") + row('F', ' ', "          ", "Serial Device ID") +
               row('f', mark, fg, "FG color") + row('b', ' ', "0x005A0032", "BG color") +
               row('B', ' ', "    115200", "Baud Rate");
    };
    EXPECT_EQ(out.take(), "\e[2J\e[H\r\n" + rows('*', "0x00000001") + "\r\n- [S]:Save [R]:Reload settings\r\n" + FOOT);
    // A reload shows what the store still holds.
    type("R");
    EXPECT_EQ(out.take(), "\r\n\e[7m!!! Reload settings !!!\e[0m");
    settle();
    EXPECT_EQ(out.take(), "\e[2J\e[H\r\n" + rows('$', "0x00123456") + "\r\n- [S]:Save [R]:DEFAULT settings\r\n" + FOOT);
    std::filesystem::remove(file_str + ".tmp");
}

// The message of the refused save would be replaced after the delay. A key without a use on this
// page drops the delay to 0, so the redraw no longer comes.
TEST_F(ScreenTest, UnhandledKeyCancelsAPendingRedraw) {
    start();
    type("0");
    settle();
    type("S");
    ASSERT_EQ(c->u16RefreshCount, 96);
    type("8");
    EXPECT_EQ(c->u16RefreshCount, 0);
}

TEST_F(ScreenTest, SaveDataUtilitiesGolden) {
    start();
    type("8");
    head.take();
    out.take();
    settle();
    EXPECT_EQ(head.take(), "\e[2J\e[H[Save Data Utils(Dump/Erase)]");
    const std::string items = "\e[7mr\e[0m: Read sector.\r\n\e[7mR\e[0m: Read ALL sectors.\r\n"
                              "\e[7me\e[0m: Erase sector.\r\n\e[7mE\e[0m: Erase ALL sectors.\r\n";
    EXPECT_EQ(out.take(), "\e[2J\e[H\r\n" + items + "\r\n" + FOOT);
    key(395); // from no selection to the first item
    key(395);
    settle();
    // The second item is selected. As on the root page, the highlight starts at its label and is
    // reset in front of the following key.
    std::string sel = items;
    sel.replace(sel.find("Read ALL"), 0, "\e[7m");
    sel.replace(sel.find("\e[7me\e[0m"), 0, "\e[0m");
    EXPECT_EQ(out.take(), "\e[2J\e[H\r\n" + sel + "\r\n" + FOOT);
}

TEST_F(ScreenTest, SaveDataDumpFormat) {
    Bytes sector(64);
    // The largest value is 63 * 3 = 189, which fits a byte, so the same product can be used below
    // to build the expected dump.
    for (int i = 0; i < 64; i++) sector[size_t(i)] = uint8_t(i * 3);
    // The offset 0x300 is 768, the start of sector 12 with 64 bytes per sector. Key 3 is expected
    // to dump this sector.
    write_file(image_with(0x300, sector));
    start();
    type("8");
    settle();
    out.take();
    type("3");
    std::string expect = "\e[2J\e[H";
    for (int j = 0; j < 64; j++) {
        char buf[16];
        // A new line with the address starts at every 16th byte, and a space precedes each group
        // of four. The dump thus begins with "0300: 00030609 0c0f1215" and ends without a line
        // break.
        if (j % 16 == 0) {
            std::snprintf(buf, sizeof buf, "\r\n%04x:", 0x300 + j);
            expect += buf;
        }
        if (j % 4 == 0) expect += ' ';
        std::snprintf(buf, sizeof buf, "%02x", j * 3);
        expect += buf;
    }
    EXPECT_EQ(out.take(), expect);
    // No redraw may be pending, as it would wipe the dump from the screen.
    EXPECT_EQ(c->u16RefreshCount, 0);
}

// Sector 75 starts at 75 * 64 = 4800 = 0x12c0, beyond the store, so both reading and erasing it
// report an error. The erase still asks for its confirmation first. The confirmations are
// case-sensitive: a lower-case yes cancels, for reading all sectors as well as for erasing them.
TEST_F(ScreenTest, SaveDataKeys) {
    struct Case { std::string keys; std::string out; uint16_t cd; } cases[] = {
        {"r75\r\n", "\r\nInput Sector to READ: 75\r\n\r\n12c0: ...(error)...(READ ERROR)\r\n", 96},
        {"e75\r\nY\r\n", "\r\nInput Sector to ERASE: 75\r\n\r\n12c0: ...(error)...\r\nErase 75 (type 'Y' and Enter)?: Y(ERASE ERROR)", 96},
        {"e7\r\nn\r\n", "", 96},
        {"Eyes\r\n", "\r\nAll Sectors ERASE(type 'YES' and Enter)?: yes(canceled)", 96},
        {"Ryes\r\n", "\r\nAll Sectors READ(type 'YES' and Enter)?: yes(canceled)", 96},
        {"rab\r\n", "", 0},
        {"x", "", 5},
        {"\n", "", 0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::PrintToString(k.keys));
        start();
        type("8");
        settle();
        out.take();
        type(k.keys);
        std::string got = out.take();
        // An empty expected text means that the output of this case is not compared; the refresh
        // count still is.
        if (!k.out.empty()) {
            EXPECT_EQ(got, k.out);
        }
        EXPECT_EQ(c->u16RefreshCount, k.cd);
    }
}

TEST_F(ScreenTest, SaveDataEraseOneAndAll) {
    // The file starts with zeros because erased bytes read 0xFF, so the difference shows exactly
    // which sectors were erased.
    write_file(Bytes(EEP_6x_SIZE, 0x00));
    start();
    type("8");
    settle();
    type("e5\r\nY\r\n");
    EXPECT_TRUE(out.take().ends_with("?: Y\r\n(ERASED)"));
    Bytes f = file_bytes();
    // Sector 5 covers the bytes 320 to 383. Its first and last byte must be erased, while byte
    // 384, the first of sector 6, must stay as it was.
    EXPECT_EQ(f[64 * 5], 0xFF);
    EXPECT_EQ(f[64 * 5 + 63], 0xFF);
    EXPECT_EQ(f[64 * 6], 0x00);

    // Four steps down lead from no selection (-1) to row 3, Erase ALL sectors. The Enter typed
    // next picks that item, and YES answers its question.
    key(395);
    key(395);
    key(395);
    key(395);
    type("\r\nYES\r\n");
    std::string got = out.take();
    // One dot is printed per sector, 60 in all.
    EXPECT_TRUE(got.ends_with("YES\r\n" + std::string(60, '.') + "\r\n(ERASED)")) << got;
    EXPECT_EQ(file_bytes(), Bytes(EEP_6x_SIZE, 0xFF));
    EXPECT_EQ(c->i16SelectedRow, -1);

    // With the temporary name taken by a directory the erase fails. The dots still run to the end
    // and the error comes after them.
    std::filesystem::create_directory(file_str + ".tmp");
    type("EYES\r\n");
    EXPECT_TRUE(out.take().ends_with(std::string(60, '.') + "\r\n(ERASE ERROR)"));
    std::filesystem::remove(file_str + ".tmp");
}

TEST_F(ScreenTest, SaveDataReadAllDumpsEverySector) {
    start();
    type("8");
    settle();
    type("RYES\r\n");
    std::string got = out.take();
    // The test writes no file beforehand, so the empty store reads as 0xFF throughout. Address
    // 0x0ec0 is 59 * 64, the start of the sixtieth sector.
    EXPECT_NE(got.find("\r\n0000: ffffffff"), std::string::npos);
    EXPECT_NE(got.find("\r\n0ec0: ffffffff"), std::string::npos);
    EXPECT_EQ(got.find("error"), std::string::npos);
    EXPECT_EQ(c->u16RefreshCount, 0);
}
