#pragma once
// The two graph sub-screens of the database screen: one day of the selected
// node from the database (code 7) and its last 450 seconds from the live
// ring (code 6).
//
// How it works
// - The 24-hour screen fills the view's raw slots (slot s = second t0 + s
//   of the shown day, from its first second to the next day's: one slot a
//   second, 86400 on most days) with one ranged query and lets the view
//   fold them into bins; zoom, drags, the wheel and picking then work on
//   the view alone. The recorder drops new rows of the node into the raw
//   slots and sets the selection's new-row flag, which rebuilds the bins.
// - A left press on row 2 of the main terminal starts the name entry: the
//   typed UTF-8 bytes become the node's name (at most NAME_CHARS characters),
//   stored when Enter or ESC ends the entry.
// - The live screen reads the node's last 450 s into the live ring once, at
//   setup, and rebuilds a 450-bin view (one second a bin) from the ring
//   every second.
#include <cstdint>
#include <optional>

#include "apps/graph/scr_wsns_view.hpp"
#include "core/cui/zvn_button.hpp"
#include "core/utils/zvn_lang.hpp"
#include "core/utils/zvn_utf8.hpp"

namespace WSnsNav {

// The index nearest to `at` in [0, n) for which has(i) holds, at most
// max_dist away, the lower side first at each distance; -1 when none.
template <class F>
int32_t nearest(int32_t at, int32_t max_dist, int32_t n, F has) {
    if (at >= 0 && at < n && has(at)) return at;
    for (int32_t d = 1; d <= max_dist; d++) {
        if (at - d >= 0 && at - d < n && has(at - d)) return at - d;
        if (at + d >= 0 && at + d < n && has(at + d)) return at + d;
    }
    return -1;
}

// The first index from `from` to `to` (both included, either direction)
// for which has(i) holds; -1 when none.
template <class F>
int32_t first_between(int32_t from, int32_t to, F has) {
    const int32_t dir = to >= from ? 1 : -1;
    for (int32_t i = from;; i += dir) {
        if (has(i)) return i;
        if (i == to) return -1;
    }
}

// What the two screens share.
extern const ZVN::ML_STR_LITERAL HELP_REF;
// Adds a button whose label ends at the terminal's last column.
int add_right(ZVNCUI::ZVN_WidSet_Buttons& b, uint8_t row, const wchar_t* label,
              ZVNCUI::ZVN_WidEv_Button::handler_type fn);
// The later of the node's newest row in sensor_last and the selection's
// newest time stamp; none when neither is known.
std::optional<int64_t> latest_ts(App_Graph::SCR_WSNS_DB& s);
// Makes rec the picked record (with its local time) and describes it.
void take_pick(App_Graph::SCR_WSNS_DB::_VIEW& v, const WSnsDb::SENSOR_DATA& rec, ZVNTERM::ITerm& t);
// The pointer moved to x, y: over the graph the marker is redrawn, else the
// system cursor comes back.
void pointer_to(App_Graph::SCR_WSNS_DB::_VIEW& v, int32_t x, int32_t y);

} // namespace WSnsNav

// Code 7: one day of the selected node.
class App_Graph::SCR_WSNS_DB::subscr_24hrs : public ZVN::APP_HANDLR_DC {
public:
    static constexpr int SCR_ID = SUB_24HRS;
    // The longest name the entry takes, in characters.
    static constexpr uint32_t NAME_CHARS = 64;

    SCR_WSNS_DB& _scr;
    ZVNCUI::ZVN_WidSet_Buttons _btns;
    int32_t _i_ltst = -1, _i_next = -1, _i_prev = -1;
    ZVNUTILS::SimpleBuffer<wchar_t> _name{NAME_CHARS};
    ZVNUTILS::Utf8Decoder _utf8; // of the name entry
    bool _b_name_entry = false;
    ZVNSYS::ZvnLocalTime _saved_date; // to notice that the date changed

    explicit subscr_24hrs(SCR_WSNS_DB& scr);
    void setup();
    void loop();
    void leave();

    // The selection's day from the database into the view, drawn, with the
    // day's texts and buttons.
    void query_sensor_data_and_plot();
    // "<<" and ">>": the nearest earlier or later day with rows of the node.
    void day_with_data(bool next);
    // Pick at pointer column x of the plots; step through the raw slots.
    void pick_at(int32_t x);
    void step_record(int dir);
    // One key code of the name entry.
    void name_key(int code);
    void name_end();

private:
    _VIEW& view() { return *_scr._view; }
    void _loop_key(int code);
    void _pick_slot(int32_t s);
    // Selection date from an epoch second.
    void _select_day(int64_t ts);
};

// Code 6: the last 450 seconds of the selected node.
class App_Graph::SCR_WSNS_DB::subscr_live_view : public ZVN::APP_HANDLR_DC {
public:
    static constexpr int SCR_ID = SUB_LIVE;
    static constexpr int32_t SECONDS = 450;

    SCR_WSNS_DB& _scr;
    ZVNCUI::ZVN_WidSet_Buttons _btns;
    uint32_t _u32last_plot = 0; // program ms; 0: plot on the first pass

    explicit subscr_live_view(SCR_WSNS_DB& scr);
    void setup();
    void loop();
    void leave();

    // The node's last 450 s from the database into the live ring.
    void db_query_live_data();
    // The screen's texts; rebuild_buttons: the buttons too.
    void show_detailed_info(bool rebuild_buttons);
    // The view rebuilt from the live ring and drawn, with today's date.
    void plot_live();

private:
    _VIEW& view() { return *_scr._view; }
    bool _bin_of_node(int32_t i);
    void _pick_bin(int32_t i);
};
