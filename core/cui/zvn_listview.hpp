#pragma once
// Selectable list on a band of terminal rows, one item per row, with index
// keys, optional paging row and up to two sub-buttons on the selected row.
#include <cstdint>
#include <memory>

#include "core/cui/zvn_button.hpp"
#include "core/utils/zvn_lang.hpp"

namespace ZVNCUI {

class ZVN_ListView {
public:
    using text_type = ZVNUTILS::SimpleBuffer<wchar_t>;
    // Row j of a page is chosen by character j.
    static constexpr char INDEX_KEYS[] = "1234567890qwertyuiopQWERTYUIOP";
    static constexpr int N_INDEX_KEYS = 30;
    // A choice is reported more than this long after it was made.
    static constexpr uint32_t CHOICE_MS = 300;

    // Item slots (all built at construction; _n_items of them in use).
    ZVNUTILS::SimpleBuffer<text_type> _items;
    ZVNUTILS::SimpleBuffer<text_type> _items_sub;
    uint16_t _item_width;
    int16_t _sel_idx = -1;
    uint8_t _b_confirmed = 0;
    uint8_t _b_completed = 0;
    uint8_t _b_visible = 1;
    uint8_t _b_paging = 0;
    uint8_t _b_sel_untold = 0; // a selection set by index, not yet reported
    int16_t _page_centre = 0;
    uint8_t _sub_btn_flags = 0;  // bit 0: sub-button 1 shown, bit 1: sub-button 2
    uint8_t _sub_btn_pressed = 0; // 1 or 2 after a completed press; reset by the owner
    text_type _sub_btn_label[2];
    ZVNTERM::ITerm* _pterm = nullptr;
    int16_t _page_top = 0;
    int16_t _sel_row = -1;
    int16_t _pressed_row = 0;
    uint16_t _rows = 0;     // item rows per page
    uint16_t _top_row = 0;  // terminal row of the band's first row
    uint16_t _rows_drawn = 0;
    uint32_t _t_confirm = 0;
    std::unique_ptr<ZVN_Button> _btn_next, _btn_prev, _btn_sub[2];

    ZVN_ListView(int16_t capacity, uint16_t item_width);
    ~ZVN_ListView();
    ZVN_ListView(const ZVN_ListView&) = delete;
    ZVN_ListView& operator=(const ZVN_ListView&) = delete;

    void attach_term(ZVNTERM::ITerm& t, uint8_t top_row, uint8_t rows, bool paging);

    // Each returns the index of the last item; a full list stores nothing.
    int push_back(const wchar_t* text);
    int push_back(ZVN::ML_STR_LITERAL&& text, uint16_t value);
    int push_back(ZVN::ML_STR_LITERAL&& text, ZVN::ML_STR_LITERAL&& sub);
    template <size_t N>
    int push_back(const char (&text)[N]) { return _push_utf8(text, nullptr); }
    int push_back(const char (&text)[64], const text_type& sub) { return _push_utf8(text, &sub); }

    void clear();
    int size() const { return _n_items; }
    int capacity() const { return int(_items.length()); }
    bool empty() const { return _n_items == 0; }
    // Item i (i < 0 from the end): its text and its second text.
    struct Item { text_type& text; text_type& sub; };
    Item get(int16_t i);

    void sort_items(bool case_insensitive);

    void update_view(bool full, int16_t old_row, int16_t new_row);
    int16_t update_selection(int16_t row);
    // Selects item index; the next call with -1 reports it (as a key's
    // move is reported), unless a report in between told the selection.
    int16_t update_selection_absolute(int16_t index);
    // Shows the first page without a selection (draw afterwards).
    void reset_selection() {
        _page_top = 0;
        _sel_row = -1;
        _sel_idx = -1;
        _b_sel_untold = 0;
    }

    // Offers one key code or -1; true when the list took it or has
    // something to report (see the sub-button and completed flags; with
    // neither, the selection or the page changed).
    bool key_event(int code);

    void set_visible(bool b) { _b_visible = b ? 1 : 0; }
    int16_t get_selected_index() const { return _sel_idx; }
    bool is_confirmed() const { return _b_confirmed != 0; }
    // Reads and clears the completed flag / the pressed sub-button.
    bool take_completed() {
        bool r = _b_completed != 0;
        _b_completed = 0;
        return r;
    }
    int take_sub_button() {
        int r = _sub_btn_pressed;
        _sub_btn_pressed = 0;
        return r;
    }

private:
    uint16_t _n_items = 0;
    int _store(const text_type& text, const text_type* sub, uint32_t sub_cap);
    int _push_utf8(const char* text, const text_type* sub);
    void _place_sub_buttons(int row);
    void _draw_page_row();
    bool _confirm(bool result_if_cleared);
    bool _offer(int code);
};

} // namespace ZVNCUI
