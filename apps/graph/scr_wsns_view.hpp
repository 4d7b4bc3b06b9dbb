#pragma once
// The graph view of the database screen: one node's rows of one day, kept
// per second in the raw slots and folded into the bins of the zoom level,
// with the scroll position, the picked sample and the drawing.
//
// How it works
// - A day window [t0, t1) of 86400 s is shown as 450 columns. Zoom z (1, 2,
//   4, 8, 24, 48, 96 or 192) makes 450 z bins of 192 / z seconds; the offset
//   is the bin in column 0 (0 ... bins - 450).
// - The sub-screens set the window and fill the raw slots (slot i = second
//   t0 + i); the recorder writes new rows of the selected node into them.
//   A rebuild (preudo_reload(), the two scale steps) clears the bins, folds
//   every filled slot in with add_entry() and averages with
//   finalize_entry(). The live screen fills bins through add_entry() itself.
// - The three arrays hold 86401 records each, allocated once with the view
//   (with the screen); nothing is allocated per rebuild or redraw.
// - The picked sample is a raw slot (the 24-hour screen) or a bin (the live
//   screen); the picked record is a copy the screens make.
// - Drawing (plot_empty, _plot_bgs, plot_graph, plot_single_line) writes the
//   LCD frame buffer of M5 only; it lives in scr_wsns_plot.cpp.
#include <cstdint>

#include "apps/graph/scr_wsns_db.hpp"
#include "apps/graph/wsns_db.hpp"
#include "core/lcd/zvn_lcd.hpp"
#include "core/lcd/zvn_m5console.hpp"
#include "core/term/zvn_term.hpp"
#include "core/utils/zvn_buffer.hpp"
#include "core/utils/zvn_sys.hpp"

class App_Graph::SCR_WSNS_DB::_VIEW {
public:
    using SENSOR_DATA = WSnsDb::SENSOR_DATA;

    static constexpr uint32_t RAW_SLOTS = 86401;
    static constexpr int32_t DAY_SECS = 86400;
    static constexpr int32_t COLUMNS = 450;     // visible bins, one pixel column each
    static constexpr int32_t SECS_PER_COLUMN_Z1 = 192;
    static constexpr int32_t NO_ANCHOR = INT32_MIN; // 0x80000000: no column given
    static constexpr uint8_t ZOOMS[8] = {1, 2, 4, 8, 24, 48, 96, 192};
    static constexpr uint16_t TYPE_UNKNOWN = 255;

    // Value mask bits: the series the bins hold.
    enum : uint32_t {
        MASK_VALUE = 0x01,
        MASK_VALUE1 = 0x02,
        MASK_VALUE2 = 0x04,
        MASK_VALUE3 = 0x08,
        MASK_VCC = 0x10,
        MASK_MAGNET = 0x20,
        MASK_EV_ID = 0x40,
    };

    SCR_WSNS_DB* _parent;
    ZVNARD::Rect _area_graph, _area_upper, _area_lower, _area_time_bar;
    int32_t _ptr_x = 0, _ptr_y = 0; // last pointer over the graph; 0, 0 = none
    bool _cursor_shown = true;       // the system mouse cursor is shown
    uint64_t _t0 = 0, _t1 = 0;       // the window [t0, t1)
    int32_t _secs_per_bin = SECS_PER_COLUMN_Z1;
    int32_t _secs_per_raw_slot = 1;
    int32_t _bins_with_data = 0;
    int32_t _n_bins = COLUMNS;
    int32_t _offset = 0;     // bin in column 0
    int32_t _pick_bin = -1;  // -1: nothing picked
    int32_t _pick_slot = -1; // raw slot (second of the window) of the pick
    uint8_t _zoom = 1;
    uint16_t _data_type = TYPE_UNKNOWN; // pkt_type of the data shown
    ZVNUTILS::SimpleBuffer<SENSOR_DATA> _bins{RAW_SLOTS};
    ZVNUTILS::SimpleBuffer<SENSOR_DATA> _raw{RAW_SLOTS};
    ZVNUTILS::SimpleBuffer<uint32_t> _counts{RAW_SLOTS}; // rows added per bin
    uint32_t _value_mask = 0;
    // The day the last preview showed.
    ZVNSYS::ZvnLocalTime _preview_date;
    int64_t _preview_t = 0;
    uint32_t _preview_sid = 0;
    // Drag state of the sub-screens.
    bool _dragging = false, _dragging_bar = false;
    int32_t _drag_x = 0, _drag_y = 0, _last_x = 0, _last_y = 0, _drag_offset = 0;
    // Written by the drawing: the time bar, the scroll bar and its thumb,
    // and the scroll figures (0, bins, offset, offset + 450).
    ZVNARD::Rect _area_time_bar2, _area_scroll_bar, _area_scroll_thumb;
    int32_t _scroll[4] = {0, COLUMNS, 0, COLUMNS};
    // The picked sample and its local time.
    SENSOR_DATA _pick_rec;
    ZVNSYS::ZvnLocalTime _pick_time;

    explicit _VIEW(SCR_WSNS_DB* parent) : _parent(parent) {}
    _VIEW(const _VIEW&) = delete;
    _VIEW& operator=(const _VIEW&) = delete;

    // A bin holds data when its serial is present and not 0.
    static bool has_data(const SENSOR_DATA& d) { return d.sid && *d.sid != 0; }
    static bool is_in_area(const ZVNARD::Rect& r, int32_t x, int32_t y) {
        return x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h;
    }

    // Empties the first _n_bins bins and their counts; data type unknown.
    void _clear();
    // Folds one row into its bin: the bin index (also one out of range), or
    // -1 for a row outside the window.
    int32_t add_entry(const SENSOR_DATA& d);
    // Averages every bin that got rows.
    void finalize_entry();
    // Rebuilds the bins from the raw slots at the current zoom; the picked
    // bin (-1 when none).
    int32_t preudo_reload();
    // Zoom in or out around a screen column (NO_ANCHOR: the picked sample's
    // column, else the middle): 1 when the zoom changed, 0 at the limit.
    int pseudo_scale_up(int32_t anchor);
    int pseudo_scale_down(int32_t anchor);
    // Scrolls so the picked slot's bin lies in columns 75 ... 374, and makes
    // it the picked bin.
    void _pick_sample_adjust_view();
    // The picked record's fields on rows 18 to 29 of the terminal.
    void _pick_sample_show_info(ZVNTERM::ITerm& t);
    // The node's name, centred (or cut at its end), on a row of the main
    // terminal.
    void disp_sid_text(uint32_t sid, int row);
    // A preview of one day (year 0: from now) from at most 512 rows.
    void plot_day_preview(uint32_t sid, int year, int month, int day);

    // Drawing into the LCD frame buffer; preview: the lighter look.
    void plot_empty(bool preview);
    void _plot_bgs(bool preview);
    void plot_graph(bool preview);
    // One series over the visible columns of a plot: value(bin) and
    // has(bin) of a bin record; a value v is drawn at the pixel height
    // (v + lo) * (H - 1) / span, in V's arithmetic, rows from plot.y + top.
    template <class V, class FV, class FH>
    void plot_single_line(FV value, FH has, const ZVNARD::Rect& plot, uint16_t c_point, uint16_t c_line, int top,
                          int H, V lo, V span);

    // Rebuilds the bins from the raw slots at zoom z over the current
    // window; the offset is kept, the picked bin follows the picked slot.
    void _rebuild(uint8_t z);
    // Makes the raw slots 86400 empty records (the storage is kept).
    void _clear_raw();

private:
    int _scale(int32_t anchor, bool up);
    // _clear(), bin i's time t0 + i x seconds per bin, value mask 0.
    void _clear_bins_with_times(int64_t t0);
    // The picked sample's box near the pointer.
    void _plot_pick_box();
};
