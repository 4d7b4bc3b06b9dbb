/*
 * Shows a list of texts on a block of terminal rows, a page at a time, and lets the user pick one
 * by key, wheel, pointer or page button. The selection is held as page top, row on the page and
 * item index, which the two selection methods set together before redrawing. Choosing has two
 * stages: _confirm() highlights the row and starts a timer, and a later key_event() reports
 * completion once CHOICE_MS has passed. The owner therefore has to go on calling key_event(), with
 * KEY_NONE too.
 */
#include "core/cui/zvn_listview.hpp"

#include "core/utils/zvn_sys.hpp"

namespace ZVNCUI {

ZVN_ListView::ZVN_ListView(int16_t capacity, uint16_t item_width)
    : _items(capacity > 0 ? uint32_t(capacity) : 0u),
      _items_sub(capacity > 0 ? uint32_t(capacity) : 0u),
      _item_width(item_width) {
    // The slots are all created here, so length() acts as the capacity and _n_items alone tells
    // how many are in use.
    _items.resize(_items.capacity());
    _items_sub.resize(_items_sub.capacity());
}

ZVN_ListView::~ZVN_ListView() = default;

void ZVN_ListView::attach_term(ZVNTERM::ITerm& t, uint8_t top_row, uint8_t rows, bool paging) {
    _pterm = &t;
    _top_row = top_row;
    _b_paging = paging && rows > 0;
    _rows = rows;
    // Page buttons of an earlier attachment go, also when paging is off now.
    _btn_next.reset();
    _btn_prev.reset();
    if (!_b_paging) return;
    // Paging gives the last row to the page buttons. With top_row 2 and 10 rows, items use rows 2
    // to 10 and the buttons row 11.
    _rows = uint16_t(rows - 1);
    const int page_row = top_row + rows - 1;
    blank_term_row(t, page_row);
    _page_centre = int16_t(t.cols() / 2 - 1);
    // On a narrow terminal the column can go below 0, which would wrap to a large value in
    // uint8_t. With 40 columns the centre is 19 and the buttons stand at 23 and 14.
    auto col = [](int c) { return uint8_t(c < 0 ? 0 : c); };
    _btn_next = std::make_unique<ZVN_Button>(col(_page_centre + 4), uint8_t(page_row), L"▽", 0, true);
    _btn_prev = std::make_unique<ZVN_Button>(col(_page_centre - 5), uint8_t(page_row), L"△", 0, true);
    _btn_next->attach_term(t);
    _btn_prev->attach_term(t);
}

// Fills the next free slot pair (texts are copied, never cut); a full list
// stores nothing.
int ZVN_ListView::_store(const text_type& text, const text_type* sub, uint32_t sub_cap) {
    // A full list gives back the index of its last item.
    if (_n_items >= _items.length()) return int(_n_items) - 1;
    text_type& t = _items[_n_items];
    text_type& s = _items_sub[_n_items];
    // Slots are reused after clear(), which leaves the old texts in them, so they are emptied
    // before the new text is appended.
    t.resize(0);
    t.reserve(_item_width);
    t << text;
    s.resize(0);
    s.reserve(sub_cap);
    if (sub) s << *sub;
    _n_items++;
    return int(_n_items) - 1;
}

int ZVN_ListView::push_back(const wchar_t* text) {
    text_type t;
    t << text;
    return _store(t, nullptr, _item_width);
}

int ZVN_ListView::push_back(ZVN::ML_STR_LITERAL&& text, uint16_t value) {
    text_type t, s;
    t << text.get();
    s.reserve(2);
    // The value is kept as a single character of the sub text.
    s.push_back(wchar_t(value));
    return _store(t, &s, 2);
}

int ZVN_ListView::push_back(ZVN::ML_STR_LITERAL&& text, ZVN::ML_STR_LITERAL&& sub) {
    text_type t, s;
    t << text.get();
    s << sub.get();
    return _store(t, &s, _item_width);
}

int ZVN_ListView::_push_utf8(const char* text, const text_type* sub) {
    text_type t;
    t << text;
    return _store(t, sub, _item_width);
}

// The page top is left alone; update_selection() goes back to the first page if it lies beyond the
// new items.
void ZVN_ListView::clear() {
    _n_items = 0;
    _sel_idx = -1;
    _sel_row = -1;
    _b_confirmed = 0;
    _b_completed = 0;
    _b_sel_untold = 0;
    _btn_sub[1].reset();
    _btn_sub[0].reset();
}

ZVN_ListView::Item ZVN_ListView::get(int16_t i) {
    // Negative indexes count from the end: with 5 items, -1 is item 4. The index must lie within
    // the stored items, as no range check follows.
    int k = i >= 0 ? i : _n_items + i;
    return Item{_items[k], _items_sub[k]};
}

namespace {
// Three-way comparison of two texts; 'a'-'z' as 'A'-'Z' when ci is set.
int compare_texts(const ZVN_ListView::text_type& a, const ZVN_ListView::text_type& b, bool ci) {
    uint32_t n = a.length() < b.length() ? a.length() : b.length();
    for (uint32_t k = 0; k < n; k++) {
        uint32_t x = uint32_t(a[int(k)]), y = uint32_t(b[int(k)]);
        if (ci) {
            if (x >= 'a' && x <= 'z') x -= 'a' - 'A';
            if (y >= 'a' && y <= 'z') y -= 'a' - 'A';
        }
        if (x != y) return x < y ? -1 : 1;
    }
    // With an equal beginning the shorter text comes first: "abc" sorts before "abcd".
    if (a.length() == b.length()) return 0;
    return a.length() < b.length() ? -1 : 1;
}
} // namespace

void ZVN_ListView::sort_items(bool case_insensitive) {
    if (_n_items < 2) return;
    for (bool swapped = true; swapped;) {
        swapped = false;
        for (int j = 0; j + 1 < _n_items; j++) {
            // Equal texts must not be swapped: that would set swapped in each pass and the sort
            // would never end. It also keeps their order. The selection stays at its position and
            // does not follow its item.
            if (compare_texts(_items[j], _items[j + 1], case_insensitive) <= 0) continue;
            ZVNUTILS::_SmplBuf_Swap(_items, j, j + 1);
            ZVNUTILS::_SmplBuf_Swap(_items_sub, j, j + 1);
            swapped = true;
        }
    }
}

// Puts the sub buttons at the right end of the selected row, leaving the last column free. With 40
// columns and two labels of 3 cells, button 0 starts at 36 and button 1 at 32, with one cell
// between them.
void ZVN_ListView::_place_sub_buttons(int row) {
    ZVNTERM::ITerm& t = *_pterm;
    const uint8_t y = uint8_t(_top_row + row);
    auto place = [&](int k, int col) {
        const uint8_t x = uint8_t(col < 0 ? 0 : col);
        if (!_btn_sub[k]) {
            _btn_sub[k] = std::make_unique<ZVN_Button>(x, y, _sub_btn_label[k].c_str(), 0, true);
            _btn_sub[k]->attach_term(t);
        } else {
            // Moving the existing button instead of building a new one keeps its hover and press
            // state.
            _btn_sub[k]->relocate(x, y);
        }
    };
    int col1 = t.cols() - 1;
    if (_sub_btn_flags & 1) {
        col1 = (t.cols() - 1) - int(text_width(_sub_btn_label[0]));
        place(0, col1);
    }
    if (_sub_btn_flags & 2) place(1, col1 - int(text_width(_sub_btn_label[1])) - 1);
    // Needed even when nothing moved: the row has just been erased, and relocate() draws nothing
    // for an unchanged place.
    for (auto& b : _btn_sub)
        if (b) b->update_view();
}

void ZVN_ListView::_draw_page_row() {
    ZVNTERM::ITerm& t = *_pterm;
    blank_term_row(t, _top_row + _rows);
    // An empty list leaves the page row blank, and zero rows would divide by zero below.
    if (_n_items == 0 || _rows == 0) return;
    const int sel = _sel_idx < 0 ? 0 : _sel_idx;
    ZVN::fPrintf(t, "\033[%d;%dH", _top_row + _rows + 1, _page_centre - 1);
    // With 25 items on 9 rows and item 10 selected, this shows page 2 of 3.
    ZVN::fPrintf(t, "%2d/%-2d", sel / _rows + 1, (_n_items - 1) / _rows + 1);
    _btn_prev->update_view();
    _btn_next->update_view();
}

// Redraws the whole page, or without full just old_row and new_row, the rows that lost and gained
// the selection.
void ZVN_ListView::update_view(bool full, int16_t old_row, int16_t new_row) {
    if (!_b_visible || !_pterm) return;
    ZVNTERM::ITerm& t = *_pterm;
    if (full) {
        for (int j = 0; j < _rows; j++) blank_term_row(t, _top_row + j);
        if (_b_paging) {
            blank_term_row(t, _top_row + _rows);
            _btn_prev->update_view();
            _btn_next->update_view();
        }
        for (auto& b : _btn_sub)
            if (b) b->update_view();
    }
    _rows_drawn = 0;
    for (int j = 0; j < _rows && _page_top + j < _n_items; j++) {
        // Counts rows that are skipped below as well, because _offer() uses the number to tell
        // which rows hold an item.
        _rows_drawn++;
        if (!full && j != old_row && j != new_row) continue;
        const char key = j < N_INDEX_KEYS ? INDEX_KEYS[j] : ' ';
        ZVN::fPrintf(t, "\033[%d;1H\033[K\033[7m%c\033[0m: ", _top_row + j + 1, key);
        const bool sel = j == _sel_row;
        if (sel) t << (_b_confirmed ? "\033[7;1m" : "\033[7m");
        for (wchar_t c : _items[_page_top + j]) t.write_w(c);
        if (sel) {
            t << "\033[0m";
            if (_sub_btn_flags) _place_sub_buttons(j);
        }
    }
    if (_b_paging && (full || old_row != new_row)) _draw_page_row();
}

// Selects a row of the current page; a row outside it turns the page. With 25 items on 9 rows, -1
// on the first page wraps to page top 18, row 6 (item 24), and 9 leads to page top 9, row 0. Past
// item 24 it wraps to item 0. A list that fits on one page does not wrap but stops at its first or
// last item.
int16_t ZVN_ListView::update_selection(int16_t row) {
    const int n = _n_items, R = _rows;
    // Without rows there is no page to move on (and nothing to divide by).
    if (!_b_visible || n == 0 || R == 0) return -1;
    int top = _page_top < n ? _page_top : 0;
    const bool single = R >= n;
    if (single) top = 0;
    int new_top = top, new_row;
    bool full = false;
    const int last_top = R * ((n - 1) / R);
    if (row < 0) {
        if (single) {
            new_row = 0;
        } else if (top == 0) {
            new_top = last_top;
            new_row = n - 1 - last_top;
            full = true;
        } else {
            new_top = top - R;
            new_row = R - 1;
            full = true;
        }
    } else if (row < R && top + row < n) {
        new_row = row;
    } else if (single) {
        new_row = n - 1;
    } else if (row < R || top + R >= n) {
        new_top = 0;
        new_row = 0;
        full = true;
    } else {
        new_top = top + R;
        new_row = 0;
        full = true;
    }
    // Also catches a stale page top that was reset above, where a partial redraw would leave the
    // old page standing.
    if (new_top != _page_top) full = true;
    const int16_t old_row = _sel_row;
    _page_top = int16_t(new_top);
    _sel_row = int16_t(new_row);
    _sel_idx = int16_t(new_top + new_row);
    update_view(full, old_row, _sel_row);
    return _sel_idx;
}

int16_t ZVN_ListView::update_selection_absolute(int16_t index) {
    if (index < 0 || _rows == 0 || _n_items == 0 || index >= _n_items) return -1;
    _page_top = int16_t(_rows * (index / _rows));
    _sel_row = int16_t(index - _page_top);
    _sel_idx = index;
    // A selection made by the program is reported by a later key_event(), even if the list was
    // hidden when it was set.
    _b_sel_untold = 1;
    update_view(true, -1, _sel_row);
    return index;
}

// Starts the confirmation of the selected item. If the index no longer points at an item, the
// selection is set anew and the caller's chosen result is returned.
bool ZVN_ListView::_confirm(bool result_if_cleared) {
    if (_sel_idx < 0 || _sel_idx >= _n_items) {
        _sel_idx = -1;
        _sel_row = -1;
        update_selection(-1);
        return result_if_cleared;
    }
    _b_confirmed = 1;
    _t_confirm = ZVNSYS::u32GetTick_ms();
    update_view(true, -1, _sel_row);
    return true;
}

bool ZVN_ListView::key_event(int code) {
    // Every report tells the owner the selection as it is now.
    const bool report = _offer(code) || (code == KEY_NONE && _b_sel_untold && _b_visible);
    if (report) _b_sel_untold = 0;
    return report;
}

bool ZVN_ListView::_offer(int code) {
    if (!_b_visible) return false;
    // The buttons come first and are served during a confirmation too, since their presses
    // complete through these calls.
    if (_btn_next && _btn_next->key_event(code)) {
        // One past the drawn rows always lies off the page: with 9 of 9 drawn, row 10 turns to the
        // next page; with 7 drawn on the last page, row 8 wraps to the first.
        if (_btn_next->take_reported()) update_selection(int16_t(_rows_drawn + 1));
        return true;
    }
    if (_btn_prev && _btn_prev->key_event(code)) {
        if (_btn_prev->take_reported()) update_selection(-1);
        return true;
    }
    for (int k = 0; k < 2; k++) {
        if (_btn_sub[k] && _btn_sub[k]->key_event(code)) {
            if (_btn_sub[k]->take_reported()) _sub_btn_pressed = uint8_t(k + 1);
            return true;
        }
    }
    // While a choice is pending, codes the buttons did not take are refused. Completion is
    // reported once, and after that the list stays inert until the flags are reset.
    if (_b_confirmed || _b_completed) {
        if (_b_completed) return false;
        if (ZVNSYS::u32GetTick_ms() - _t_confirm <= CHOICE_MS) return false;
        _b_completed = 1;
        return true;
    }
    if (!_pterm) return false;

    if (code > 0 && code < 256) {
        for (int k = 0; k < N_INDEX_KEYS; k++) {
            if (code != INDEX_KEYS[k]) continue;
            // A key whose row holds no item on this page is left untaken.
            if (k >= _rows_drawn) return false;
            update_selection(int16_t(k));
            return _confirm(false);
        }
    }
    switch (code) {
    case KEY_ENTER:
        // Enter is taken even when there is nothing to choose.
        if (_n_items == 0 || _sel_row < 0) return true;
        update_selection(_sel_row);
        return _confirm(false);
    case KEY_PAGE_UP: update_selection(-1); return true;
    case KEY_PAGE_DOWN: update_selection(int16_t(_rows_drawn + 1)); return true;
    // From row 0 this passes -1 and so moves to the last row of the previous page.
    case KEY_UP: update_selection(int16_t(_sel_row - 1)); return true;
    case KEY_DOWN: update_selection(int16_t(_sel_row + 1)); return true;
    default: break;
    }
    if (!is_mouse_code(code)) return false;

    const uint8_t kind = mouse_kind_any_button(code);
    const ZVNTERM::TermCoord c = _pterm->get_term_coord_from_screen(short(mouse_x(code)), short(mouse_y(code)));
    switch (kind) {
    case MOUSE_MOVE: {
        if (!c.valid) return false;
        if (c.row < _top_row || c.row >= _top_row + _rows_drawn) return false;
        const int16_t old = _sel_row;
        update_selection(int16_t(c.row - _top_row));
        // Moves within the same row are not reported as a change.
        return _sel_row != old;
    }
    case MOUSE_L_DOWN:
        if (mouse_is_right(code)) return false;
        // Remembers the selected row, not the one under the pointer; a release chooses it only if
        // the selection is still the same then.
        if (c.valid) _pressed_row = _sel_row;
        return false;
    case MOUSE_L_UP: {
        if (mouse_is_right(code) || !c.valid) return false;
        // With paging, a release between the last drawn item and the page
        // row (the page row included) chooses nothing.
        if (_b_paging && c.row >= _top_row + _rows_drawn && c.row <= _top_row + _rows) return false;
        if (_sel_row == -1 || _sel_row != _pressed_row) return false;
        return _confirm(true);
    }
    case MOUSE_WHEEL: {
        const uint32_t u = uint32_t(code);
        int step;
        // Bit 23 is the sign of the y field: a negative amount moves down a row, a positive one
        // up, and its size does not matter.
        if (u & 0x800000u) step = 1;
        else if (u & 0xFFF000u) step = -1;
        else return false;
        update_selection(int16_t(_sel_row + step));
        // Lets a button release after the wheel choose the row it moved to.
        _pressed_row = _sel_row;
        return true;
    }
    default: return false;
    }
}

} // namespace ZVNCUI
