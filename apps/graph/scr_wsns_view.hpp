#pragma once
// The graph view of the database screen: one node's rows of one day, kept
// per second in the raw slots and folded into the bins of the zoom level,
// with the scroll position, the picked sample and the drawing.
//
// How it works
// - A day window [t0, t1), from the day's first second to the next day's
//   (86400 s; 82800 or 90000 s where daylight saving starts or ends, 22 to
//   26 hours where a zone's offset changes otherwise), is shown as 450
//   columns. Zoom z (1, 2, 4, 8, 24, 48, 96 or 192) makes 450 z bins; bin
//   b holds the seconds s of the window with s x bins / (t1 - t0) rounded
//   down = b (192 / z seconds each on a day of 24 hours). The offset is the
//   bin in column 0 (0 ... bins - 450).
// - The sub-screens set the window and fill the raw slots (slot i = second
//   t0 + i); the recorder writes new rows of the selected node into them.
//   A rebuild (preudo_reload(), the two scale steps) clears the bins, folds
//   every filled slot in with add_entry() and averages with
//   finalize_entry(). The live screen fills bins through add_entry() itself.
// - Raw slots and bins are Slots: one index a second of the window (grown
//   for a window longer than 24 hours) and 86401, of which only the slots
//   written hold a record (a slot never written reads as its blank). The
//   view keeps the records it was given, not the day's seconds, and
//   clearing or rebuilding walks the kept slots only, so its cost follows
//   the rows of the day. The records' storage grows in chunks to
//   the most the screen has held and is reused; a rebuild allocates nothing
//   once that much was held.
// - The picked sample is a raw slot (the 24-hour screen) or a bin (the live
//   screen); the picked record is a copy the screens make.
// - Drawing (plot_empty, _plot_bgs, plot_graph, plot_single_line) writes the
//   LCD frame buffer of M5 only; it lives in scr_wsns_plot.cpp.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <type_traits>
#include <vector>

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

    // Records at slots 0 ... length - 1, kept only for the slots written.
    // A slot that holds no record reads as the blank: a new record, with
    // ts = t0 + slot x step once blank times are set (the bins). The
    // writable operator[] keeps the slot it is given (a blank record until
    // assigned); find() and the const forms never keep one. A write past
    // the length goes nowhere. References stay valid until the slot is
    // cleared, resized away or the store goes.
    class Slots {
    public:
        explicit Slots(uint32_t capacity) : _where(capacity, 0u) {}
        Slots(const Slots&) = delete;
        Slots& operator=(const Slots&) = delete;

        uint32_t length() const { return _len; }
        uint32_t size() const { return _len; }
        uint32_t capacity() const { return uint32_t(_where.size()); }
        // Slots added read blank; slots dropped lose their record. Past the
        // capacity, the capacity grows to n.
        void resize(uint32_t n);
        // Every slot blank again, at the cost of the slots kept.
        void clear();
        // Blank slot i reads ts = t0 + the first second of bin i of n bins
        // over span seconds.
        void set_blank_times(int64_t t0, int64_t span, int32_t n) {
            _timed = true;
            _blank_t0 = t0;
            _blank_span = span;
            _blank_n = n;
        }
        void clear_blank_times() { _timed = false; }

        SENSOR_DATA& operator[](int i);
        // operator[](i) = d without making the blank first.
        void put(int i, const SENSOR_DATA& d);
        SENSOR_DATA operator[](int i) const { return at(i); }
        SENSOR_DATA at(int i) const {
            const SENSOR_DATA* d = find(i);
            return d ? *d : blank(i);
        }
        // The slot's record, or null when it holds none.
        const SENSOR_DATA* find(int i) const {
            if (i < 0 || uint32_t(i) >= _len || _where[size_t(i)] == 0) return nullptr;
            return &rec(_where[size_t(i)] - 1);
        }
        SENSOR_DATA blank(int i) const {
            SENSOR_DATA d;
            if (_timed) d.ts = _blank_t0 + first_second(i, _blank_span, _blank_n);
            return d;
        }
        // The slots holding a record, in no particular order.
        const std::vector<int32_t>& kept() const { return _kept; }
        // The heap the kept records take: their storage and the list of
        // their slots.
        size_t kept_bytes() const {
            return _chunks.size() * CHUNK * sizeof(SENSOR_DATA) + _kept.capacity() * sizeof(int32_t);
        }
        // f(slot, record) for every slot that holds a record, slots ascending.
        template <class F>
        void for_each_kept(F f) {
            if (!_sorted) {
                std::sort(_kept.begin(), _kept.end());
                _sorted = true;
            }
            for (int32_t s : _kept) f(s, rec(_where[size_t(s)] - 1));
        }

        // Every slot in order: a writable walk keeps each slot it passes,
        // a const walk gives copies.
        template <bool W>
        class Iter {
        public:
            using S = std::conditional_t<W, Slots, const Slots>;
            using iterator_category = std::forward_iterator_tag;
            using value_type = SENSOR_DATA;
            using difference_type = std::ptrdiff_t;
            using reference = std::conditional_t<W, SENSOR_DATA&, SENSOR_DATA>;
            using pointer = void;
            Iter(S* s, uint32_t i) : _s(s), _i(i) {}
            reference operator*() const { return (*_s)[int(_i)]; }
            Iter& operator++() {
                _i++;
                return *this;
            }
            Iter operator++(int) {
                Iter o = *this;
                _i++;
                return o;
            }
            bool operator==(const Iter& o) const { return _i == o._i; }

        private:
            S* _s;
            uint32_t _i;
        };
        Iter<true> begin() { return {this, 0}; }
        Iter<true> end() { return {this, _len}; }
        Iter<false> begin() const { return {this, 0}; }
        Iter<false> end() const { return {this, _len}; }

    private:
        static constexpr uint32_t CHUNK = 256;
        std::vector<uint32_t> _where; // slot -> record index + 1, 0 = none
        std::vector<int32_t> _kept;   // the slots holding a record
        std::vector<std::unique_ptr<SENSOR_DATA[]>> _chunks;
        uint32_t _used = 0; // records handed out since the last clear()
        uint32_t _len = 0;
        bool _sorted = true; // _kept ascending
        bool _timed = false;
        int64_t _blank_t0 = 0;
        int64_t _blank_span = 0;
        int32_t _blank_n = 1;
        SENSOR_DATA _scratch; // what a write past the length goes to

        SENSOR_DATA& rec(uint32_t k) const { return _chunks[k / CHUNK][k % CHUNK]; }
        // The record of slot i, kept from now on (fresh: it was not, and its
        // record is stale); null past the length.
        SENSOR_DATA* _keep(int i, bool& fresh);
    };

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
    int32_t _secs_per_bin = SECS_PER_COLUMN_Z1; // rounded down; the bins follow bin_of()
    int32_t _secs_per_raw_slot = 1;
    int32_t _bins_with_data = 0;
    int32_t _n_bins = COLUMNS;
    int32_t _offset = 0;     // bin in column 0
    int32_t _pick_bin = -1;  // -1: nothing picked
    int32_t _pick_slot = -1; // raw slot (second of the window) of the pick
    uint8_t _zoom = 1;
    uint16_t _data_type = TYPE_UNKNOWN; // pkt_type of the data shown
    Slots _bins{RAW_SLOTS};
    Slots _raw{RAW_SLOTS}; // grows for a longer window
    ZVNUTILS::SimpleBuffer<uint32_t> _counts{RAW_SLOTS}; // rows added per bin; 0 where a bin holds no record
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

    // The first second of bin b of n bins over span seconds.
    static int64_t first_second(int64_t b, int64_t span, int64_t n) { return n > 0 ? (b * span + n - 1) / n : 0; }
    // The window's length in seconds.
    int64_t window_secs() const { return int64_t(_t1 - _t0); }
    // The bin of second s of the window, and the first second of bin b.
    int32_t bin_of(int64_t s) const {
        const int64_t span = window_secs();
        return span > 0 ? int32_t(s * _n_bins / span) : 0;
    }
    int64_t bin_start(int32_t b) const { return first_second(b, window_secs(), _n_bins); }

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
    // Zoom in or out around a screen column (NO_ANCHOR: the picked sample,
    // kept at its column, else the middle): 1 when the zoom changed, 0 at
    // the limit. The second under the column stays under it as far as the
    // day's ends allow.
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
    // Makes the raw slots one empty record a second of the window (the
    // storage is kept).
    void _clear_raw();
    // _clear(), bin i's time t0 + its first second, value mask 0.
    void _clear_bins_with_times(int64_t t0);

private:
    int _scale(int32_t anchor, bool up);
    // The picked sample's box near the pointer.
    void _plot_pick_box();
};
