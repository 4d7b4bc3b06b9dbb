// The 24-hour sub-screen, and what it shares with the live one.
#include <algorithm>
#include <chrono>
#include <string>

#include "apps/graph/scr_wsns_graphs.hpp"
#include "apps/graph/wsns_day.hpp"
#include "core/utils/zvn_printf.hpp"
#include "host/process/zvn_busy.hpp"

using Scr = App_Graph::SCR_WSNS_DB;
using Day = Scr::subscr_24hrs;

namespace WSnsNav {

const ZVN::ML_STR_LITERAL HELP_REF = {
    {L"app_loc:MANUAL/jp/content/usage/screens/main_menu/viewer/graph/graph_sns.html",
     L"app_loc:MANUAL/en/content/usage/screens/main_menu/viewer/graph/graph_sns.html"}};

int add_right(ZVNCUI::ZVN_WidSet_Buttons& b, uint8_t row, const wchar_t* label,
              ZVNCUI::ZVN_WidEv_Button::handler_type fn) {
    // Right-aligns the label: with a last column of 63 and a width of 6 it starts at column 57. A
    // label wider than the terminal starts at 0, since a negative column would wrap in the cast to
    // uint8_t.
    const int w = int(ZVNCUI::text_width(label, uint32_t(std::wcslen(label))));
    return b.add(uint8_t(std::max(0, int(b._pterm->last_col()) - w)), row, label, std::move(fn));
}

// Gives the later of the database's last timestamp and the newest one held in the selection, so it
// still has an answer when no database is open. The result is empty when neither has one.
std::optional<int64_t> latest_ts(Scr& s) {
    std::optional<int64_t> ts;
    if (s._db) s._db->query_latest_ts(s._sel.sid, ts);
    if (s._sel.newest && (!ts || *s._sel.newest > *ts)) ts = s._sel.newest;
    return ts;
}

void take_pick(Scr::_VIEW& v, const WSnsDb::SENSOR_DATA& rec, ZVNTERM::ITerm& t) {
    v._pick_rec = rec;
    v._pick_time.set_epoch(uint64_t(rec.ts.value_or(0)));
    v._pick_sample_show_info(t);
}

// Inside the graph each move redraws the plot with the new pointer position. Outside it the system
// cursor is brought back once, and _cursor_shown prevents repeated calls.
void pointer_to(Scr::_VIEW& v, int32_t x, int32_t y) {
    v._ptr_x = x;
    v._ptr_y = y;
    if (Scr::_VIEW::is_in_area(v._area_graph, x, y)) {
        v.plot_graph(false);
    } else if (!v._cursor_shown) {
        screen_show_cursor();
        v._cursor_shown = true;
    }
}

} // namespace WSnsNav

namespace {

constexpr int32_t COLUMNS = Scr::_VIEW::COLUMNS;
// The last second of the year 9999 in UTC, used as an open-ended upper limit when searching for a
// later day.
constexpr int64_t LAST_SECOND_9999 = 253402300799;

bool same_date(const ZVNSYS::ZvnLocalTime& a, const ZVNSYS::ZvnLocalTime& b) {
    return a.year == b.year && a.month == b.month && a.day == b.day;
}

} // namespace

Day::subscr_24hrs(Scr& scr) : _scr(scr), _btns(this, *scr._trm_main) {}

void Day::setup() {
    _saved_date = _scr._now;
    _scr._trm_main->clear_screen();
    _scr._app.set_nav_bar(ZVN::g_lang == 1 ? "    ZOOM↑/Long:BACK       LIVE/NODES         ZOOM↓/RST"
                                           : "    ｽﾞｰﾑ↑/長押:戻る       ﾗｲﾌﾞ/一覧          ｽﾞｰﾑ↓/ﾘｾｯﾄ");

    static const ZVN::ML_STR_LITERAL HELP = {{L"[ﾍﾙﾌﾟ]", L"[HELP]"}}, NODES = {{L"[<<一覧]", L"[<Nodes]"}},
                                     LTST = {{L"[最新]", L"[Ltst]"}}, LIVE = {{L"[ライブ>>]", L"[LIVE>>]"}},
                                     YR = {{L"[年]", L"[Yr]"}}, MO = {{L"[月]", L"[Mo]"}}, DY = {{L"[日]", L"[Dy]"}},
                                     CSV = {{L"[CSV出力]", L"[CSV export]"}};
    SELECTION& sel = _scr._sel;
    _btns.clear();
    WSnsNav::add_right(_btns, 0, HELP, [this](int, uint32_t) { _scr.open_help(WSnsNav::HELP_REF.get()); });
    _btns.add(0, 0, NODES, [this](int, uint32_t) { _scr._requested = SUB_NODES; });
    // The indexes returned by add() are kept because query_sensor_data_and_plot() shows or hides
    // these three buttons after each load.
    _i_prev = _btns.add(7, 5, L"<<", [this](int, uint32_t) { day_with_data(false); });
    _i_next = _btns.add(21, 5, L">>", [this](int, uint32_t) { day_with_data(true); });
    _i_ltst = _btns.add(0, 7, LTST, [this, &sel](int, uint32_t) {
        if (!sel.newest) return;
        _select_day(*sel.newest);
        query_sensor_data_and_plot();
    });
    WSnsNav::add_right(_btns, 9, LIVE, [this](int, uint32_t) { _scr._requested = SUB_LIVE; });
    _btns.add(7, 7, YR, [this](int, uint32_t) { _scr._requested = SUB_YEARS; });
    _btns.add(13, 7, MO, [this](int, uint32_t) { _scr._requested = SUB_MONTHS; });
    _btns.add(19, 7, DY, [this](int, uint32_t) { _scr._requested = SUB_DAYS; });
    _btns.add(1, 11, CSV, [this, &sel](int, uint32_t) {
        _scr.export_sensor_data_day(sel.sid, sel.year, sel.month, sel.day);
    });

    // Without a complete date the view opens on the day of the sensor's latest record. A date
    // already chosen is kept.
    if (!(sel.year && sel.month && sel.day) && sel.sid) {
        if (const std::optional<int64_t> ts = WSnsNav::latest_ts(_scr)) _select_day(*ts);
    }
    query_sensor_data_and_plot();
}

// The cursor may be hidden when the screen is left with the pointer over the graph, so it is shown
// again for the next screen.
void Day::leave() {
    _btns.clear();
    screen_show_cursor();
    view()._cursor_shown = true;
}

void Day::_select_day(int64_t ts) {
    ZVNSYS::ZvnLocalTime lt;
    lt.set_epoch(uint64_t(ts));
    _scr._sel.year = lt.year;
    _scr._sel.month = lt.month;
    _scr._sel.day = lt.day;
}

// Loads the selected day into one slot per second, rebuilds the bins at the current zoom, and
// redraws the plot, the text and the day buttons. Whatever changes the selected date has to call
// this afterwards, or the slots and _t0/_t1 still belong to the old day.
void Day::query_sensor_data_and_plot() {
    SELECTION& sel = _scr._sel;
    _VIEW& v = view();
    // The local day: 24 hours on most days.
    const WSnsDay::Window day = WSnsDay::window(sel.year, sel.month, sel.day);
    // The day runs from t0 up to but not including t1.
    const int64_t t0 = day.start, t1 = day.end;
    // A slot number means something only within the day that was loaded, so the pick is dropped.
    v._pick_slot = -1;
    // At zoom 1 the whole day is on screen and there is nothing to scroll.
    if (v._zoom <= 1) v._offset = 0;
    v._t0 = uint64_t(t0);
    v._t1 = uint64_t(t1);

    v._clear_raw(); // every slot empty again; the storage stays

    int count = 0;
    const auto started = std::chrono::steady_clock::now();
    if (_scr._db) {
        _scr._db->query_sensor_data(
            sel.sid, uint64_t(t0), uint64_t(t1 - 1),
            [&](WSnsDb::SENSOR_DATA& d) {
                count++;
                // The slot is the number of seconds since the day began, so a record 65 seconds
                // after t0 goes to slot 65. The check keeps the index inside the day and passes
                // over records without a timestamp.
                if (d.ts && *d.ts >= t0 && *d.ts < t1) v._raw.put(int(*d.ts - t0), d);
            },
            0);
    }
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    ZVN::fPrintf(_scr._app.log_line(false), "<%d:Q_dday=%d ct=%d t=%d>", int(ZVNSYS::u32GetTick_ms()), int(sel.day),
                 count, int(ms.count()));

    v._rebuild(v._zoom);
    v.plot_graph(false);

    static const ZVN::ML_STR_LITERAL TITLE = {{L"24時間データ", L"24Hr Data"}};
    ZVNTERM::ITerm& t = *_scr._trm_main;
    t.move_cursor(0, 1);
    t << "\x1b[40m\x1b[K \x1b[1;33m" << TITLE.get() << "\x1b[0m";
    v.disp_sid_text(sel.sid, 2);
    t.move_cursor(0, 3);
    ZVN::fPrintf(t, "\x1b[K  SID: %08X", unsigned(sel.sid));
    t.move_cursor(0, 5);
    t << " DATE: ";
    t.move_cursor(10, 5);
    ZVN::fPrintf(t, "%04d/%02d/%02d", int(sel.year), int(sel.month), int(sel.day));

    // The buttons for later days appear only when the newest known record lies beyond this day,
    // and the one for earlier days only when the oldest lies before it. An unknown oldest or
    // newest time hides them.
    const bool later = sel.newest && *sel.newest >= t1;
    _btns[_i_next].set_visible(later);
    _btns[_i_ltst].set_visible(later);
    _btns[_i_prev].set_visible(sel.oldest && *sel.oldest < t0);
}

// Jumps over days without records by asking the database for a timestamp outside the loaded day:
// from t1 onward, or up to t0 - 1. The view then changes to the day that holds it.
void Day::day_with_data(bool next) {
    if (!_scr._db) return;
    const int64_t t0 = int64_t(view()._t0), t1 = int64_t(view()._t1);
    // The id is bound as a signed 32-bit value, so 0x80000001 becomes -2147483647. name_end()
    // makes the same cast, and the two have to match the way ids are stored.
    const int32_t sid = int32_t(_scr._sel.sid);
    std::optional<int64_t> target;
    {
        // The inner block ends the busy state and releases the statement before the new day is
        // loaded.
        ScreenBusy busy;
        try {
            SQLite::Statement q = next ? _scr._db->sql_statement(WSnsDb::SQL::NEXT_DAY_MIN, sid, t1,
                                                                 LAST_SECOND_9999)
                                       : _scr._db->sql_statement(WSnsDb::SQL::PREV_DAY_MAX, sid, t0 - 1);
            // No row, or a NULL in the first column, leaves the target empty and the view stays on
            // its day.
            if (q.executeStep() && q.getColumn(0).isInteger()) target = q.getColumn(0).getInt64();
        } catch (const std::exception& e) {
            _scr._db->on_exception(e);
        }
    }
    if (!target) return;
    _select_day(*target);
    query_sensor_data_and_plot();
}

// The slot must hold a record, as it is read without a check; pick_at() makes sure of that before
// calling.
void Day::_pick_slot(int32_t s) {
    _VIEW& v = view();
    v._pick_slot = s;
    v._pick_bin = v.bin_of(s);
    WSnsNav::take_pick(v, v._raw[s], *_scr._trm_main);
}

void Day::pick_at(int32_t x) {
    _VIEW& v = view();
    // The first second of the bin under the pointer; five bins around it.
    const int32_t s = int32_t(v.bin_start((x - v._area_upper.x) + v._offset));
    // Five bins expressed in seconds: a window of 86400 seconds in 640 bins gives 675 - 1 = 674.
    // Multiplying before dividing keeps the fraction of a bin.
    const int32_t reach = int32_t(5 * v.window_secs() / v._n_bins) - 1;
    const int32_t n = int32_t(v._raw.length());
    const int32_t i = WSnsNav::nearest(s, reach, n, [&](int32_t k) {
        const WSnsDb::SENSOR_DATA* d = v._raw.find(k);
        return d && d->sid.has_value();
    });
    if (i >= 0) _pick_slot(i);
}

// Moves the pick to the next record in the given direction that has data to plot, skipping empty
// slots. Without a pick the search starts at the left edge of the visible part when going right,
// and at the right edge when going left.
void Day::step_record(int dir) {
    _VIEW& v = view();
    const int32_t n = int32_t(v._raw.length());
    if (n == 0) return;
    int32_t from;
    if (v._pick_slot >= 0) from = v._pick_slot + dir;
    else if (dir > 0) from = int32_t(v.bin_start(v._offset));
    else from = int32_t(std::min<int64_t>(n - 1, v.bin_start(v._offset + COLUMNS)));
    // Stepping past the first or last slot of the day leaves the pick where it is.
    if (from < 0 || from >= n) return;
    const int32_t i = WSnsNav::first_between(from, dir > 0 ? n - 1 : 0,
                                             [&](int32_t k) {
                                                 const WSnsDb::SENSOR_DATA* d = v._raw.find(k);
                                                 return d && _VIEW::has_data(*d);
                                             });
    if (i < 0) return;
    v._pick_slot = i;
    // Works from _pick_slot, so the slot must be set first; the plot is drawn last to show the
    // adjusted view.
    v._pick_sample_adjust_view();
    WSnsNav::take_pick(v, v._raw[i], *_scr._trm_main);
    v.plot_graph(false);
}

void Day::loop() {
    App_Graph& app = _scr._app;
    // While a name is being typed, keys go to name_key() alone. Buttons, new rows and the change
    // of date wait until the entry ends.
    if (_b_name_entry) {
        for (int k; _b_name_entry && (k = app.screen_key()) != ZVNCUI::KEY_NONE;) name_key(k);
        return;
    }
    _btns.check_events();
    // A click handled here can start the name entry; the loop then stops so that the keys behind
    // it go into the name and not to the commands.
    for (int k; !_b_name_entry && (k = app.screen_key()) != ZVNCUI::KEY_NONE;) _loop_key(k);
    if (_b_name_entry) return;

    SELECTION& sel = _scr._sel;
    _VIEW& v = view();
    if (sel.new_row) {
        sel.new_row = false;
        v.preudo_reload();
        v.plot_graph(false);
    }
    // The clock has passed into another date. If the view was on the day just ended it follows to
    // the new one; an older day stays selected and is only read again.
    if (!same_date(_scr._now, _saved_date)) {
        _saved_date = _scr._now;
        // The date of the next day's first second.
        ZVNSYS::ZvnLocalTime next;
        // On the last day of a month sel.day + 1 is not a valid date, 32 for instance, so
        // WSnsDay::start() has to carry it into the next month.
        next.set_epoch(uint64_t(WSnsDay::start(sel.year, sel.month, sel.day + 1)));
        if (same_date(next, _scr._now)) {
            sel.year = _scr._now.year;
            sel.month = _scr._now.month;
            sel.day = _scr._now.day;
        }
        query_sensor_data_and_plot();
    }
}

void Day::_loop_key(int k) {
    using namespace ZVNCUI;
    SELECTION& sel = _scr._sel;
    _VIEW& v = view();
    if (is_mouse_code(k)) {
        const int32_t x = mouse_x(k), y = mouse_y(k);
        const bool in_plots = _VIEW::is_in_area(v._area_upper, x, y) || _VIEW::is_in_area(v._area_lower, x, y);
        const bool can_pick = v._raw.length() > 0 && sel.sid != 0; // a day was read
        switch (mouse_kind(k)) {
        case MOUSE_L_DOWN:
            if (_VIEW::is_in_area(v._area_graph, x, y)) {
                // Dragging scrolls, which makes sense only when zoomed in. The starting offset is
                // stored so that each move is computed from the start of the drag and errors don't
                // add up.
                if (v._zoom > 1) {
                    v._dragging = true;
                    v._drag_x = x;
                    v._drag_y = y;
                    v._drag_offset = v._offset;
                    v._dragging_bar = _VIEW::is_in_area(v._area_time_bar, x, y);
                }
            } else if (_VIEW::is_in_area(_scr._trm_main->rect, x, y)) {
                const ZVNTERM::TermCoord c = _scr._trm_main->get_term_coord_from_screen(short(x), short(y));
                // Row 2 holds the sensor's name; a click on it empties the input and turns the row
                // into an entry field.
                if (c.valid && c.row == 2) {
                    _name.resize(0);
                    _utf8.reset();
                    _b_name_entry = true;
                    ZVNTERM::ITerm& t = *_scr._trm_main;
                    t.set_cursor(2);
                    ZVNCUI::blank_term_row(t, 2);
                    t.move_cursor(0, 2);
                    t << "\x1b[31;47m\x1b[K>";
                }
            }
            break;
        case MOUSE_L_UP:
            v._dragging = false;
            v._dragging_bar = false;
            break;
        case MOUSE_R_UP: _scr._requested = SUB_BACK; break;
        case MOUSE_MOVE:
            // Kept for the wheel case, where the event carries the amount in the y field and not a
            // position.
            v._last_x = x;
            v._last_y = y;
            // The pick is made before pointer_to(), whose redraw then shows it.
            if (can_pick && in_plots) pick_at(x);
            if (v._dragging) {
                // In the plots the data follows the pointer, so moving 10 pixels left adds 10 to
                // the offset. On the time bar the direction is reversed and scaled by the zoom: at
                // zoom 4, 10 pixels to the right add 40.
                int32_t off = v._drag_offset + (v._drag_x - x) * (v._dragging_bar ? -int32_t(v._zoom) : 1);
                off = std::max(0, off);
                // The last full screen of bins is the furthest the view can scroll.
                v._offset = std::min(off, v._n_bins - COLUMNS);
            }
            WSnsNav::pointer_to(v, x, y);
            break;
        case MOUSE_WHEEL: {
            const int32_t lx = v._last_x, ly = v._last_y;
            if (!_VIEW::is_in_area(v._area_graph, lx, ly)) break;
            // The column under the pointer is the anchor for the zoom, clamped so that it always
            // lies inside the plot.
            const int32_t c = std::clamp(lx - int32_t(v._area_upper.x), 0, COLUMNS - 1);
            if (can_pick && (_VIEW::is_in_area(v._area_upper, lx, ly) || _VIEW::is_in_area(v._area_lower, lx, ly)))
                pick_at(lx);
            const int amount = mouse_y(k);
            // A negative amount does what KEY_UP does and a positive one what KEY_DOWN does. The
            // plot is redrawn only if the scale function returns true.
            if ((amount > 0 && v.pseudo_scale_down(c)) || (amount < 0 && v.pseudo_scale_up(c))) v.plot_graph(false);
            break;
        }
        default: break;
        }
        return;
    }
    switch (k) {
    case KEY_UP:
        v.pseudo_scale_up(_VIEW::NO_ANCHOR);
        v.plot_graph(false);
        break;
    case KEY_DOWN:
        v.pseudo_scale_down(_VIEW::NO_ANCHOR);
        v.plot_graph(false);
        break;
    case KEY_RIGHT: step_record(1); break;
    case KEY_LEFT: step_record(-1); break;
    // The outer buttons are fed back as arrow keys, so the zoom steps exist only in the cases
    // above.
    case KEY_BTN_A: ZVN::the_keyboard->push(KEY_UP); break;
    case KEY_BTN_C: ZVN::the_keyboard->push(KEY_DOWN); break;
    case KEY_BTN_B: _scr._requested = SUB_LIVE; break;
    case KEY_BTN_B_LONG: _scr._requested = SUB_NODES; break;
    default: break;
    }
}

// Takes one byte of typed UTF-8 at a time, edits the name and redraws it after the prompt. Enter
// and Esc both finish the entry through name_end().
void Day::name_key(int k) {
    if (k < 0 || k > 255) return; // pointer codes are negative
    if (k == ZVNCUI::KEY_ENTER || k == ZVNCUI::KEY_ESC) {
        name_end();
        return;
    }
    if (k == ZVNCUI::KEY_BS) {
        // Removes one whole character, as _name holds decoded characters and not bytes.
        if (!_name.empty()) _name.resize(_name.length() - 1);
    } else if (k < 0xF0 || k > 0xF7) { // four-byte sequences are not taken
        wchar_t c;
        // feed() is true only once a character is complete, so a three-byte character is added on
        // its third byte. Characters beyond NAME_CHARS are dropped.
        if (_utf8.feed(uint8_t(k), c) && c != 0 && _name.length() < NAME_CHARS) _name.push_back(c);
    }
    ZVNTERM::ITerm& t = *_scr._trm_main;
    t.move_cursor(1, 2);
    t << "\x1b[K";
    for (wchar_t c : _name) t.write_w(c);
}

// Stores the typed name for the selected sensor and returns the row to its normal display. An
// empty name writes nothing, and a database error is handed to on_exception(), after which the
// screen is still restored.
void Day::name_end() {
    _b_name_entry = false;
    const uint32_t sid = _scr._sel.sid;
    if (!_name.empty() && _scr._db) {
        std::string utf8;
        for (wchar_t c : _name) {
            // Three bytes are enough because name_key() refuses the lead bytes of four-byte
            // sequences.
            uint8_t b[3];
            utf8.append(reinterpret_cast<const char*>(b), size_t(ZVNUTILS::utf8_encode(uint32_t(c), b)));
        }
        // Eight hex digits and the terminating zero.
        char hex[9];
        ZVN::snPrintf(hex, sizeof hex, "%08X", unsigned(sid));
        ScreenBusy busy;
        try {
            _scr._db->sql_statement(WSnsDb::SQL::NODE_RENAME, int32_t(sid), static_cast<const char*>(hex), utf8.c_str())
                .exec();
        } catch (const std::exception& e) {
            _scr._db->on_exception(e);
        }
    }
    ZVNTERM::ITerm& t = *_scr._trm_main;
    t.set_cursor(0);
    view().disp_sid_text(sid, 2);
    // Keys still waiting were typed for the name and must not run as commands of this screen.
    ZVN::the_keyboard->clear();
}
