#pragma once
// The database screen's list sub-screens: nodes (code 1), years (2), months
// (3) and days (4). Each writes its choice into the screen's selection and
// moves on by writing the screen's requested code.
//
// How it works
// - B_subs_view_gen holds the 100-item list view; lv_handle_events() offers
//   it one key and calls back on a completed choice, a sub-button press or
//   any other change (a cursor move). The node and day lists arm a preview
//   on a cursor move and draw it once the cursor rested more than 200 ms.
// - The node list keeps one entry per sensor_last row (its newest row and
//   its name), reloaded on entry and by its three buttons, and once a
//   second takes newer rows from the live ring without a query.
// - The year, month and day lists probe the database once, in setup(): one
//   single-step range query per year, month or day.
// - Every list ends with its sub-screen; a new one starts from scratch.
#include <cstdint>

#include "apps/graph/scr_wsns_db.hpp"
#include "core/cui/zvn_listview.hpp"

class App_Graph::SCR_WSNS_DB::B_subs_view_gen {
public:
    static constexpr int ITEMS = 100;
    static constexpr int ITEM_WIDTH = 32;
    // The cursor rests longer than this before a preview is drawn.
    static constexpr uint32_t PREVIEW_MS = 200;

    using Item = ZVNCUI::ZVN_ListView::Item;

    ZVNCUI::ZVN_ListView _lv{ITEMS, ITEM_WIDTH};
    uint32_t _u32preview_tick = 0; // 0: no preview waiting
    int32_t _i32last_cursor = -1;

    // Offers the key (-1: none) to the list; when it was taken and the
    // cursor is on an item, calls on_chosen(i, item) for a completed choice,
    // else on_sub_button(which, i, item) for a sub-button press, else
    // on_other(i, item). Returns whether the list took the key.
    template <class C, class S, class O>
    bool lv_handle_events(int key, C&& on_chosen, S&& on_sub_button, O&& on_other) {
        const bool taken = _lv.key_event(key);
        if (!taken) return false;
        const int i = _lv.get_selected_index();
        if (i < 0 || i >= _lv.size()) return true;
        const Item item = _lv.get(int16_t(i));
        if (_lv.take_completed()) {
            _lv._b_confirmed = 0;
            on_chosen(i, item);
        } else if (const int which = _lv.take_sub_button()) {
            on_sub_button(which, i, item);
        } else {
            on_other(i, item);
        }
        return taken;
    }

    // A cursor move onto another item starts the preview wait.
    void arm_preview(int i);
    // True once when the armed preview is due.
    bool take_preview_due();
    // Attaches the list below the title rows of the main terminal, with
    // paging, and draws its first page without a cursor.
    void attach_and_draw(ZVNTERM::ITerm& t);
    // Makes item i the current one (the cursor dropped when i is not an
    // item) and draws the list.
    void select_item(int i);
};

// Code 1: every node with a newest row, by age, ids or name.
class App_Graph::SCR_WSNS_DB::subscr_list_nodes : public B_subs_view_gen, public ZVN::APP_HANDLR_DC {
public:
    static constexpr int SCR_ID = SUB_NODES;
    static constexpr int MODES = 3;
    static constexpr int SORT_KEYS = 5;
    static constexpr uint32_t LIVE_MS = 1000;
    // At most this many characters in a list line.
    static constexpr int LINE_CHARS = 64;

    enum E_LIST_UPDATE : int { LU_SORT = 0, LU_REVERSE = 1, LU_MODE = 2 };

    struct _node_ent {
        WSnsDb::SENSOR_DATA d;
        ZVNUTILS::SmplBuf_WChar name;
    };

    int32_t _i32mode = 0;
    int32_t _i32sort = 0;
    bool _b_descending = false;
    SCR_WSNS_DB& _scr;
    ZVNCUI::ZVN_WidSet_Buttons _btns;
    int32_t _i32btn_sort = -1, _i32btn_dir = -1, _i32btn_disp = -1;
    ZVNUTILS::SimpleBuffer<_node_ent> _ents{64};
    ZVNSYS::ZvnLocalTime _lt_ref;
    uint32_t _u32live_tick = 0;

    explicit subscr_list_nodes(SCR_WSNS_DB& scr);
    void setup();
    void loop();
    void leave() { _btns.clear(); }

    void show_list(bool rebuild);
    // Reloads the entries from sensor_last (newest first) with their names.
    void update_list(bool with_texts);
    // Writes every entry's line into its list item.
    void _update_list_string();
    // Newer rows of the live ring into the entries.
    void update_list_lively();
    // Bubble sort by the sort key; equal keys keep their order.
    void _list_sort();
    void _list_change_order(E_LIST_UPDATE what, int button_index);

    // The list line of an entry in the display mode, at epoch second now.
    static void format_line(ZVNUTILS::SmplBuf_WChar& line, const _node_ent& e, int mode, int64_t now, int name_cols);
    // The age of a row as the list shows it.
    static void age_text(ZVNUTILS::SmplBuf_WChar& out, int64_t age);

private:
    void _select_node(int i);
    void _key(int key);
    void _preview_step();
    // Three-way comparison of two entries by the sort key.
    int _compare(const _node_ent& a, const _node_ent& b) const;
    int _find(uint32_t sid) const;
    void _relabel(int button_index, const wchar_t* label);
};

// What the year, month and day lists share: the list of values, its
// button set and its probe.
class App_Graph::SCR_WSNS_DB::B_subs_period_list : public B_subs_view_gen, public ZVN::APP_HANDLR_DC {
public:
    SCR_WSNS_DB& _scr;
    ZVNCUI::ZVN_WidSet_Buttons _btns;
    ZVNUTILS::SimpleBuffer<uint32_t> _values{64};

    explicit B_subs_period_list(SCR_WSNS_DB& scr);
    void leave() { _btns.clear(); }

protected:
    // Main and navigation terminals cleared and the list emptied, with both
    // sub-buttons on the selected row.
    void begin_setup();
    // The cursor to the first item next pass, the list drawn, the title on
    // row 1.
    void end_setup(const ZVN::ML_STR_LITERAL& title);
    // True when the node has a row in [first, last].
    bool probe(uint32_t sid, int64_t first, int64_t last);
    void add(uint32_t value, const char* text);
    // The loop skeleton: back and forward codes of the list's keys.
    void run_loop(int code_back, int code_forward, bool preview_on_move);
    virtual void on_value(uint32_t value) = 0;
    virtual void preview_step() {}
    virtual bool graph_press_forwards() const { return false; }
};

// Code 2: the years in which the node has rows.
class App_Graph::SCR_WSNS_DB::subscr_list_years : public B_subs_period_list {
public:
    static constexpr int SCR_ID = SUB_YEARS;
    explicit subscr_list_years(SCR_WSNS_DB& scr) : B_subs_period_list(scr) {}
    void setup();
    void loop() { run_loop(SUB_NODES, SUB_MONTHS, false); }

private:
    void on_value(uint32_t v) override { _scr._sel.year = int16_t(v); }
};

// Code 3: the months of the chosen year with rows.
class App_Graph::SCR_WSNS_DB::subscr_list_months : public B_subs_period_list {
public:
    static constexpr int SCR_ID = SUB_MONTHS;
    explicit subscr_list_months(SCR_WSNS_DB& scr) : B_subs_period_list(scr) {}
    void setup();
    void loop() { run_loop(SUB_YEARS, SUB_DAYS, false); }

private:
    void on_value(uint32_t v) override { _scr._sel.month = int16_t(v); }
};

// Code 4: the days of the chosen month with rows; a cursor that rests
// previews the day.
class App_Graph::SCR_WSNS_DB::subscr_list_days : public B_subs_period_list {
public:
    static constexpr int SCR_ID = SUB_DAYS;
    int32_t _i32last_day = -1;

    explicit subscr_list_days(SCR_WSNS_DB& scr) : B_subs_period_list(scr) {}
    void setup();
    void loop() { run_loop(SUB_MONTHS, SUB_24HRS, true); }

private:
    void on_value(uint32_t v) override { _scr._sel.day = int16_t(v); }
    void preview_step() override;
    bool graph_press_forwards() const override { return true; }
};
