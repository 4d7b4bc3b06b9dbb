/*
 * Checks a list that shows items page by page on a band of terminal rows and is driven by keys,
 * pointer codes and the clock. Moving the selection, choosing an item and pressing a button of the
 * list are separate things: a move is answered at once, while a choice or a button press is held
 * for more than 300 ms and then reported by a call of key_event with -1. A selection set by the
 * owner also waits for such a call. The tests read positions from the list's fields and the
 * picture from a recording terminal, so both must agree.
 */
#include "core/cui/zvn_listview.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/core/cui/cui_fixture.hpp"

using namespace ZVNCUI;
using cuitest::M;
using cuitest::RecTerm;

namespace {

class ListTest : public cuitest::CuiTest {
protected:
    RecTerm term{64, 16};

    // A list of n items "i0", "i1", ... on a band from row 1.
    std::unique_ptr<ZVN_ListView> make(int n, int band_rows, bool paging, int capacity = 64) {
        // The capacity is fixed when the list is made, and 16 is the item width. The band starts
        // at row 1, so item row r of a page is terminal row r + 1 in the tests that use this
        // helper.
        auto l = std::make_unique<ZVN_ListView>(int16_t(capacity), 16);
        for (int i = 0; i < n; i++) l->push_back((L"i" + std::to_wstring(i)).c_str());
        l->attach_term(term, 1, uint8_t(band_rows), paging);
        l->update_view(true, -1, -1);
        return l;
    }
    // An index of -1 reads the last item.
    static std::wstring text(ZVN_ListView& l, int i) {
        auto it = l.get(int16_t(i));
        return std::wstring(it.text.begin(), it.text.end());
    }
};

TEST_F(ListTest, SelectionAndPaging) {
    struct Case {
        // With paging the last band row is kept for the page buttons, so a band of 11 holds 10
        // items: 25 items make pages starting at 0, 10 and 20, the last with 5 rows. Without
        // paging a band of 4 holds 4.
        int n, band, start; // start: selected index (-1: first page, none selected)
        bool paging;
        int code;
        int top, row;
    };
    // With several pages the selection wraps: down from 24 goes to 0 and up from 0 to 24, which is
    // page 20, row 4. A page forward lands on the first row and a page back on the last, so 15
    // goes to 9. On a single page the keys stop at the ends.
    const Case cases[] = {
        // one page
        {3, 8, 2, false, KEY_DOWN, 0, 2},
        {3, 8, 0, false, KEY_UP, 0, 0},
        {3, 8, 1, false, KEY_PAGE_DOWN, 0, 2},
        {3, 8, 2, false, KEY_PAGE_UP, 0, 0},
        {10, 11, 9, true, KEY_DOWN, 0, 9},
        {10, 11, 9, true, KEY_PAGE_DOWN, 0, 9},
        {3, 8, -1, false, KEY_DOWN, 0, 0},
        // 25 items, 10 rows a page
        {25, 11, 9, true, KEY_DOWN, 10, 0},
        {25, 11, 24, true, KEY_DOWN, 0, 0},
        {25, 11, 0, true, KEY_UP, 20, 4},
        {25, 11, 24, true, KEY_PAGE_DOWN, 0, 0},
        {25, 11, 5, true, KEY_PAGE_DOWN, 10, 0},
        {25, 11, 15, true, KEY_PAGE_UP, 0, 9},
        {25, 11, 3, true, KEY_PAGE_UP, 20, 4},
        {25, 11, 12, true, KEY_UP, 10, 1},
        {25, 11, 20, true, KEY_UP, 10, 9},
        {25, 11, -1, true, KEY_UP, 20, 4},
        {25, 11, -1, true, KEY_DOWN, 0, 0},
        {20, 11, 19, true, KEY_DOWN, 0, 0},
        // without paging the whole band holds items
        {12, 4, 3, false, KEY_DOWN, 4, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.n << " items, band " << c.band << ", from " << c.start << ", code "
                                        << c.code);
        auto l = make(c.n, c.band, c.paging);
        if (c.start >= 0) {
            // The call returns the index it selected; a case that did not reach its start would
            // make the checks below meaningless.
            ASSERT_EQ(l->update_selection_absolute(int16_t(c.start)), c.start);
        }
        EXPECT_TRUE(l->key_event(c.code));
        EXPECT_EQ(l->_page_top, c.top);
        EXPECT_EQ(l->_sel_row, c.row);
        EXPECT_EQ(l->get_selected_index(), c.top + c.row);
    }
}

TEST_F(ListTest, PageRowShowsButtonsAndIndicator) {
    auto l = make(25, 11, true);
    EXPECT_EQ(l->_page_centre, 31);
    l->update_selection_absolute(12);
    // The band covers rows 1 to 11, so its last row is 11 and the items of a page end at row 10.
    const int page_row = 11;
    EXPECT_EQ(term.cols_text(page_row, 26, 2), L"△");
    EXPECT_EQ(term.cols_text(page_row, 29, 5), L" 2/3 ");
    EXPECT_EQ(term.cols_text(page_row, 35, 2), L"▽");
    // The shown page starts at item 10.
    EXPECT_EQ(term.cols_text(1, 0, 6), L"1: i10");
    // The numbers before the items count rows of the page and not items, so item 12 on the page
    // from 10 is number 3.
    EXPECT_EQ(term.cols_text(3, 0, 6), L"3: i12");
}

TEST_F(ListTest, OnlyTheRowsInvolvedAreWritten) {
    auto l = make(3, 8, false);
    l->update_selection_absolute(0);
    // The output so far is thrown away, so the next take holds only what the key caused.
    term.take();
    EXPECT_TRUE(l->key_event(KEY_DOWN));
    // The row losing the selection is written first, then the one gaining it. Each is cleared to
    // its end, and the number stays reversed in both as the hint for its key.
    EXPECT_EQ(term.take(), L"\033[2;1H\033[K\033[7m1\033[0m: i0"
                           L"\033[3;1H\033[K\033[7m2\033[0m: \033[7mi1\033[0m");
    EXPECT_EQ(term.attr_at(1, 3), 0);
    EXPECT_EQ(term.attr_at(2, 3), ZVNTERM::ATTR_REVERSE);
    l->key_event(KEY_DOWN);
    term.take();
    EXPECT_TRUE(l->key_event(KEY_DOWN)); // stays on the last item: only its row again
    EXPECT_EQ(term.take(), L"\033[4;1H\033[K\033[7m3\033[0m: \033[7mi2\033[0m");
}

// A selection the owner sets by index is reported once, by the next call
// with -1, as a move by key is; a report in between (which tells the
// selection as it is) or a reset of the selection takes its place.
TEST_F(ListTest, ASelectionSetByIndexIsReportedOnce) {
    using Step = std::function<void(ZVN_ListView&)>;
    // Each case does one thing between the selection by index and the call with -1, and says
    // whether the waiting report survives it.
    struct Case {
        const char* name;
        Step then; // after item 2 was selected by index
        bool reported; // by the next call with -1
        int selected;
    };
    const Case cases[] = {
        {"nothing in between", [](ZVN_ListView&) {}, true, 2},
        {"a key the list does not take", [](ZVN_ListView& l) { EXPECT_FALSE(l.key_event('z')); }, true, 2},
        {"another index", [](ZVN_ListView& l) { l.update_selection_absolute(4); }, true, 4},
        {"a move by key", [](ZVN_ListView& l) { EXPECT_TRUE(l.key_event(KEY_DOWN)); }, false, 3},
        {"a choice by Enter", [](ZVN_ListView& l) { EXPECT_TRUE(l.key_event(KEY_ENTER)); }, false, 2},
        {"a press on its sub-button", [](ZVN_ListView& l) { EXPECT_TRUE(l.key_event(M(MOUSE_L_DOWN, 61, 3))); },
         false, 2},
        {"a pointer move on its row", [](ZVN_ListView& l) { EXPECT_FALSE(l.key_event(M(MOUSE_MOVE, 5, 3))); }, true,
         2},
        {"the selection reset", [](ZVN_ListView& l) { l.reset_selection(); }, false, -1},
        {"the list emptied", [](ZVN_ListView& l) { l.clear(); }, false, -1},
        {"reset, then an index that is no item",
         [](ZVN_ListView& l) {
             // Five items have no index 9, so the call is refused and must not bring back the
             // report that the reset has dropped.
             l.reset_selection();
             l.update_selection_absolute(9);
         },
         false, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto l = make(5, 8, false);
        l->_sub_btn_flags = 1;
        // The label takes columns 60 to 62 of the 64, so the press at column 61 in the cases above
        // hits the button and not the item.
        l->_sub_btn_label[0] = L"[X]";
        EXPECT_FALSE(l->key_event(-1)); // a list drawn has nothing to report
        l->update_selection_absolute(2);
        c.then(*l);
        EXPECT_EQ(l->key_event(-1), c.reported);
        EXPECT_EQ(l->get_selected_index(), c.selected);
        // The first call with -1 uses up the report, so an owner that polls does not act twice on
        // one selection.
        EXPECT_FALSE(l->key_event(-1)) << "reported again";
    }
}

// A hidden list takes no code, -1 included: a selection set by index is
// not reported while the list is hidden, and is reported once by the first
// call with -1 after it shows again.
TEST_F(ListTest, AHiddenListKeepsItsSelectionUntoldUntilItShows) {
    struct Case {
        const char* name;
        // Both orders must end the same: the report is kept with the list, whether or not it was
        // visible when the selection was set.
        bool hide_first; // hidden before the selection is set, else after
    } const cases[] = {{"set while shown, then hidden", false}, {"set while hidden", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto l = make(5, 8, false);
        if (c.hide_first) l->set_visible(false);
        // Setting by absolute index works on a hidden list too, unlike update_selection, which
        // returns -1 there.
        EXPECT_EQ(l->update_selection_absolute(2), 2);
        l->set_visible(false);
        EXPECT_FALSE(l->key_event(-1)) << "reported while hidden";
        EXPECT_FALSE(l->key_event(-1)) << "reported while hidden";
        l->set_visible(true);
        EXPECT_TRUE(l->key_event(-1)) << "not reported once shown";
        EXPECT_EQ(l->get_selected_index(), 2);
        EXPECT_FALSE(l->key_event(-1)) << "reported again";
    }
}

TEST_F(ListTest, IndexKeysAndTheChoiceDelay) {
    auto two = make(2, 8, false);
    // With two items there is no third row, so the key is left for others and no choice starts.
    EXPECT_FALSE(two->key_event('3'));
    EXPECT_FALSE(two->is_confirmed());

    auto l = make(12, 13, false);
    // An index key selects and chooses in one step; 'q' belongs to the eleventh row, index 10,
    // which is terminal row 11.
    EXPECT_TRUE(l->key_event('q'));
    EXPECT_EQ(l->get_selected_index(), 10);
    EXPECT_TRUE(l->is_confirmed());
    EXPECT_EQ(term.attr_at(11, 3), ZVNTERM::ATTR_REVERSE | ZVNTERM::ATTR_BOLD); // chosen: bold reverse
    EXPECT_FALSE(l->key_event(-1));
    EXPECT_FALSE(l->key_event(KEY_DOWN)); // the choice holds
    advance(300);
    // At exactly 300 ms the choice is not told yet; the next millisecond completes it, and the
    // call after that is silent again.
    EXPECT_FALSE(l->key_event(-1));
    advance(1);
    EXPECT_TRUE(l->key_event(-1));
    EXPECT_TRUE(l->_b_completed);
    EXPECT_FALSE(l->key_event(-1));
    EXPECT_EQ(l->get_selected_index(), 10);
    // Resetting only the completed flag reports the choice again.
    EXPECT_TRUE(l->take_completed());
    EXPECT_TRUE(l->key_event(-1));

    l->clear();
    EXPECT_FALSE(l->is_confirmed());
    EXPECT_EQ(l->get_selected_index(), -1);
}

TEST_F(ListTest, EnterChoosesTheSelectedRow) {
    auto l = make(5, 8, false);
    // Enter is taken even without a selection, so the return value alone does not tell that
    // something was chosen; ask is_confirmed.
    EXPECT_TRUE(l->key_event(KEY_ENTER)); // nothing selected: taken, nothing done
    EXPECT_FALSE(l->is_confirmed());
    l->update_selection_absolute(3);
    EXPECT_TRUE(l->key_event(KEY_ENTER));
    EXPECT_TRUE(l->is_confirmed());
    EXPECT_EQ(l->get_selected_index(), 3);
}

TEST_F(ListTest, PointerSequences) {
    // Band from row 1; items i0..i4 on rows 1..5; i2 (row 3) selected.
    struct Case {
        const char* name;
        std::vector<int> codes;
        // One expected answer for each code, in the same order.
        std::vector<bool> results;
        bool confirmed;
        int selected;
    };
    // A choice needs press and release on the same row without a move in between: after pressing
    // on row 3, a move to row 4 selects item 3, and the release there chooses nothing. Of the
    // wheel amount only the sign counts: 2 moves one row up, and -3 one row down.
    const Case cases[] = {
        {"press and release on the selected row", {M(MOUSE_L_DOWN, 5, 3), M(MOUSE_L_UP, 5, 3)}, {false, true}, true, 2},
        {"a move between press and release chooses nothing",
         {M(MOUSE_L_DOWN, 5, 3), M(MOUSE_MOVE, 5, 4), M(MOUSE_L_UP, 5, 4)}, {false, true, false}, false, 3},
        {"a move onto the same row changes nothing", {M(MOUSE_MOVE, 9, 3)}, {false}, false, 2},
        {"a move below the items is not taken", {M(MOUSE_MOVE, 5, 7)}, {false}, false, 2},
        {"the right button chooses nothing", {M(MOUSE_R_DOWN, 5, 3), M(MOUSE_R_UP, 5, 3)}, {false, false}, false, 2},
        {"outside the terminal", {M(MOUSE_L_DOWN, 5, 3), M(MOUSE_L_UP, 70, 3)}, {false, false}, false, 2},
        {"a double click is not taken", {M(MOUSE_L_DBLCLICK, 5, 3)}, {false}, false, 2},
        {"wheel down (negative amount)", {M(MOUSE_WHEEL, 0, -1)}, {true}, false, 3},
        {"wheel up (positive amount)", {M(MOUSE_WHEEL, 0, 2)}, {true}, false, 1},
        {"no wheel amount", {M(MOUSE_WHEEL, 0, 0)}, {false}, false, 2},
        {"a wheel step sets the pressed row", {M(MOUSE_WHEEL, 0, -3), M(MOUSE_L_UP, 30, 0)}, {true, true}, true, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto l = make(5, 8, false);
        // Item 2 is selected first, so a case that expects 2 at the end shows that its codes left
        // the selection alone.
        l->update_selection_absolute(2);
        for (size_t k = 0; k < c.codes.size(); k++) EXPECT_EQ(l->key_event(c.codes[k]), c.results[k]) << k;
        EXPECT_EQ(l->is_confirmed(), c.confirmed);
        EXPECT_EQ(l->get_selected_index(), c.selected);
    }
}

TEST_F(ListTest, ReleaseOnThePageRowChoosesNothing) {
    auto l = make(25, 11, true);
    l->update_selection_absolute(22); // last page: items on rows 1..5
    // Items 20 to 24 fill rows 1 to 5, so row 6 is an empty item row and row 11 the page row.
    // Column 30 lies on the indicator between the two page buttons.
    for (int row : {6, 11}) {
        EXPECT_FALSE(l->key_event(M(MOUSE_L_DOWN, 30, row)));
        EXPECT_FALSE(l->key_event(M(MOUSE_L_UP, 30, row))) << row;
        EXPECT_FALSE(l->is_confirmed());
    }
}

TEST_F(ListTest, PageButtonsTurnPagesAfterTheDelay) {
    auto l = make(25, 11, true);
    l->update_selection_absolute(3);
    EXPECT_TRUE(l->key_event(M(MOUSE_L_DOWN, 35, 11)));
    // The press is taken at once, but the page turns only when the button reports after its delay.
    EXPECT_EQ(l->_page_top, 0);
    EXPECT_TRUE(l->key_event(M(MOUSE_L_UP, 36, 11)));
    advance(301);
    EXPECT_TRUE(l->key_event(-1));
    EXPECT_EQ(l->_page_top, 10);
    EXPECT_EQ(l->_sel_row, 0);
    // No release is sent this time: the page buttons start on the press, so the page turns all the
    // same.
    EXPECT_TRUE(l->key_event(M(MOUSE_L_DOWN, 27, 11)));
    advance(301);
    EXPECT_TRUE(l->key_event(-1));
    EXPECT_EQ(l->_page_top, 0);
    // Turning back selects the last row of the earlier page, as the page-up key does.
    EXPECT_EQ(l->_sel_row, 9);

    l->attach_term(term, 1, 11, false); // no paging now: the buttons are gone
    // The same cell is now an ordinary item row, where a press is remembered but answered with
    // false.
    EXPECT_FALSE(l->key_event(M(MOUSE_L_DOWN, 35, 11)));
}

TEST_F(ListTest, SubButtonsRideOnTheSelectedRow) {
    RecTerm wide(80, 10);
    // Bit 0 of flags stands for the first button and bit 1 for the second; an x of -1 means that
    // there must be none.
    struct Case { uint8_t flags; const wchar_t *l1, *l2; int x1, x2; };
    // Buttons are set from the right edge with one free cell after each: 80 - 2 - 1 = 77, then 77
    // - 2 - 1 = 74. A missing first button still costs its free cell, so "abc" alone stands at 80
    // - 0 - 1 = 79, less 3 + 1, which is 75.
    const Case cases[] = {
        {3, L"ab", L"cd", 77, 74},
        {3, L"漢", L"[X]", 77, 73},
        {2, L"", L"abc", -1, 75},
        {1, L"[OPEN]", L"", 73, -1},
    };
    for (const Case& c : cases) {
        ZVN_ListView l(8, 16);
        for (const wchar_t* s : {L"a", L"b", L"c"}) l.push_back(s);
        l._sub_btn_flags = c.flags;
        l._sub_btn_label[0] = c.l1;
        l._sub_btn_label[1] = c.l2;
        l.attach_term(wide, 2, 6, false);
        l.update_selection_absolute(1);
        for (int k = 0; k < 2; k++) {
            int x = k ? c.x2 : c.x1;
            ASSERT_EQ(bool(l._btn_sub[k]), x >= 0) << k;
            if (x < 0) continue;
            EXPECT_EQ(l._btn_sub[k]->_x, x);
            // The band starts at row 2 and row 1 of the page is selected, so the buttons are on
            // row 3.
            EXPECT_EQ(l._btn_sub[k]->_y, 3);
        }
        l.key_event(KEY_DOWN); // the buttons move along
        for (auto& b : l._btn_sub) {
            if (b) {
                EXPECT_EQ(b->_y, 4);
            }
        }
    }
}

TEST_F(ListTest, SubButtonPressIsReported) {
    ZVN_ListView l(8, 16);
    l.push_back(L"a");
    l._sub_btn_flags = 1;
    l._sub_btn_label[0] = L"[X]";
    l.attach_term(term, 0, 4, false);
    l.update_selection_absolute(0);
    EXPECT_TRUE(l.key_event(M(MOUSE_L_DOWN, 61, 0)));
    EXPECT_TRUE(l.key_event(M(MOUSE_L_UP, 61, 0)));
    // The press is on the selected row, but the button gets it before the item does, so it must
    // not count as choosing the item.
    EXPECT_FALSE(l.is_confirmed());
    advance(301);
    EXPECT_TRUE(l.key_event(-1));
    // Taking the number, 1 for the first button, also clears it, so a press is handed over once.
    EXPECT_EQ(l.take_sub_button(), 1);
    EXPECT_EQ(l.take_sub_button(), 0);
    l.clear();
    // The buttons belong to the selected row, so emptying the list must remove them too.
    EXPECT_FALSE(l._btn_sub[0]);
}

TEST_F(ListTest, Sorting) {
    struct Case { bool ci; std::vector<std::wstring> in, out; };
    // Ignoring case, b and B are equal and keep the order they were added in; by character code B
    // comes before a. A shorter text comes before a longer one that begins with it.
    const Case cases[] = {
        {true, {L"b", L"B", L"a", L""}, {L"", L"a", L"b", L"B"}},
        {false, {L"b", L"B", L"a", L""}, {L"", L"B", L"a", L"b"}},
        {true, {L"abc", L"ab", L"Abd", L"漢"}, {L"ab", L"abc", L"Abd", L"漢"}},
        {true, {L"z"}, {L"z"}},
    };
    for (const Case& c : cases) {
        ZVN_ListView l(8, 4);
        // The length plus 100 travels with the item as its sub text, which shows below whether
        // text and sub text were moved together. Both languages get the same text, so g_lang plays
        // no part.
        for (const auto& s : c.in) l.push_back(ZVN::ML_STR_LITERAL{{s.c_str(), s.c_str()}}, uint16_t(s.size() + 100));
        l.sort_items(c.ci);
        ASSERT_EQ(l.size(), int(c.out.size()));
        for (int i = 0; i < l.size(); i++) {
            EXPECT_EQ(text(l, i), c.out[size_t(i)]);
            EXPECT_EQ(l.get(int16_t(i)).sub[0], wchar_t(c.out[size_t(i)].size() + 100)); // moved along
        }
    }
}

TEST_F(ListTest, PushFormsAndAFullList) {
    ZVN_ListView l(8, 4);
    // Each push returns the index of the new item. The item width of 4 does not cut the stored
    // text.
    EXPECT_EQ(l.push_back(L"a much longer text than the width"), 0);
    EXPECT_EQ(l.push_back(ZVN::ML_STR_LITERAL{{L"日本", L"en"}}, uint16_t(0x1234)), 1);
    ZVN::g_lang = 1;
    // The language is applied when the item is added: g_lang is back at 0 when the texts are read
    // below, and this item is still the English one.
    EXPECT_EQ(l.push_back(ZVN::ML_STR_LITERAL{{L"日本", L"en"}}, ZVN::ML_STR_LITERAL{{L"ヘルプ", L"help"}}), 2);
    ZVN::g_lang = 0;
    EXPECT_EQ(l.push_back("Grüße"), 3);
    char name[64] = "fw_ä.bin";
    ZVNUTILS::SimpleBuffer<wchar_t> path;
    path << L"/tmp/fw";
    EXPECT_EQ(l.push_back(name, path), 4);
    // The list has taken its own copy of the path, so adding to the buffer afterwards must not
    // reach the item.
    path << L"-changed";

    EXPECT_EQ(text(l, 0), L"a much longer text than the width");
    EXPECT_EQ(text(l, 1), L"日本");
    EXPECT_EQ(l.get(1).sub.length(), 1u);
    EXPECT_EQ(l.get(1).sub[0], wchar_t(0x1234));
    EXPECT_EQ(text(l, 2), L"en");
    EXPECT_EQ(std::wstring(l.get(2).sub.begin(), l.get(2).sub.end()), L"help");
    EXPECT_EQ(text(l, 3), L"Grüße");
    EXPECT_EQ(text(l, -1), L"fw_ä.bin");
    EXPECT_EQ(std::wstring(l.get(-1).sub.begin(), l.get(-1).sub.end()), L"/tmp/fw");

    for (int i = 5; i < 8; i++) EXPECT_EQ(l.push_back(L"x"), i);
    // The list is full, so the text is dropped and the last index comes back, the same 7 the
    // eighth push gave. A caller has to compare size to notice.
    EXPECT_EQ(l.push_back(L"ninth"), 7);
    EXPECT_EQ(l.size(), 8);
    EXPECT_EQ(text(l, -1), L"x");

    l.clear(); // slots are reused
    EXPECT_EQ(l.push_back(L"again"), 0);
    EXPECT_EQ(l.get(0).sub.length(), 0u);
}

TEST_F(ListTest, FailuresChangeNothing) {
    ZVN_ListView empty(4, 8);
    empty.attach_term(term, 0, 4, false);
    EXPECT_EQ(empty.update_selection(0), -1);
    EXPECT_EQ(empty.update_selection_absolute(0), -1);

    auto l = make(3, 8, false);
    // An index below, just past or far past the items is refused, and the list stays without a
    // selection.
    for (int bad : {-1, 3, 100}) EXPECT_EQ(l->update_selection_absolute(int16_t(bad)), -1);
    EXPECT_EQ(l->get_selected_index(), -1);
    l->set_visible(false);
    EXPECT_EQ(l->update_selection(1), -1);
    EXPECT_FALSE(l->key_event('1'));
    term.take();
    l->update_view(true, -1, -1);
    // A hidden list must not write even on a full redraw, as its rows may be in use by something
    // else.
    EXPECT_EQ(term.take(), L"");

    ZVN_ListView loose(4, 8); // no terminal: keys beyond the buttons are not taken
    loose.push_back(L"a");
    EXPECT_FALSE(loose.key_event('1'));
    EXPECT_FALSE(loose.key_event(KEY_DOWN));
}

TEST_F(ListTest, PagingWithoutItemRowsIsHarmless) {
    // With paging on, a band of 1 has room for the page row alone and a band of 0 not even for
    // that, so no item can be selected. Down is still taken, while an index key finds no row.
    for (int band : {0, 1}) {
        auto l = make(5, band, true);
        EXPECT_EQ(l->update_selection(0), -1);
        EXPECT_EQ(l->update_selection_absolute(2), -1);
        EXPECT_TRUE(l->key_event(KEY_DOWN));
        EXPECT_FALSE(l->key_event('1'));
        l->update_view(true, -1, -1);
        EXPECT_EQ(l->get_selected_index(), -1);
    }
}

TEST_F(ListTest, ResettingTheSelectionKeepsThePageIndicatorTrue) {
    auto l = make(25, 11, true);
    l->update_selection_absolute(24);
    EXPECT_EQ(term.cols_text(11, 29, 5), L" 3/3 ");
    // Dropping the selection also goes back to the first page, so the redraw must show 1/3 and
    // item 0 again and not keep 3/3 from item 24.
    l->reset_selection();
    l->update_view(true, -1, -1);
    EXPECT_EQ(term.cols_text(11, 29, 5), L" 1/3 ");
    EXPECT_EQ(term.cols_text(1, 0, 5), L"1: i0");
    EXPECT_EQ(l->get_selected_index(), -1);
}

} // namespace
