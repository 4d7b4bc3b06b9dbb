// The graph view's model: bins per zoom level, averaging, zoom around a
// column, keeping the pick in view, the pick's text, node names and the
// day preview.
#include <algorithm>
#include <cstdio>

#include "apps/graph/scr_wsns_view.hpp"
#include "apps/graph/wsns_day.hpp"
#include "core/lcd/fonts/zvn_fonts.hpp"
#include "core/utils/zvn_lang.hpp"
#include "core/utils/zvn_printf.hpp"
#include "core/utils/zvn_sys.hpp"

using View = App_Graph::SCR_WSNS_DB::_VIEW;

// Stores sensor rows sparsely by slot and folds them into the bins the graph draws. Slots maps an
// index to a pooled record, so clearing and rebuilding visit only written slots. add_entry() sums
// rows per bin, then finalize_entry() divides by the row counts, once per fill. _rebuild() repeats
// this from the raw slots after a zoom step, while the day preview feeds query rows straight into
// the bins. The window and bin count must be set first, since bin_of() and the blank times derive
// from them.
void View::Slots::resize(uint32_t n) {
    if (n > capacity()) _where.resize(n, 0u);
    if (n == 0) {
        clear();
    } else if (n < _len) {
        // Records of the dropped slots stay unused until the next clear().
        std::erase_if(_kept, [&](int32_t s) {
            if (uint32_t(s) < n) return false;
            // Indexes at or past the length must stay unmapped, or a later growth would show the
            // old records again.
            _where[size_t(s)] = 0;
            return true;
        });
    }
    _len = n;
}

// Only the mapping is undone: the chunks stay allocated, and _used at 0 lets the next records
// reuse them with their old contents still inside.
void View::Slots::clear() {
    for (int32_t s : _kept) _where[size_t(s)] = 0;
    _kept.clear();
    _used = 0;
    _sorted = true;
}

// Finds or assigns the record of slot i. _where holds the record index plus 1, so that 0 can mean
// none: the first slot written gets record 0 and stores 1. Record 256 opens the second chunk;
// existing records never move.
View::SENSOR_DATA* View::Slots::_keep(int i, bool& fresh) {
    fresh = false;
    if (i < 0 || uint32_t(i) >= _len) return nullptr;
    uint32_t& w = _where[size_t(i)];
    if (w != 0) return &rec(w - 1);
    const uint32_t k = _used++;
    if (k / CHUNK >= _chunks.size()) _chunks.push_back(std::make_unique<SENSOR_DATA[]>(CHUNK));
    w = k + 1;
    if (!_kept.empty() && _kept.back() > i) _sorted = false;
    _kept.push_back(i);
    fresh = true;
    return &rec(k);
}

// An index outside the length yields the scratch record, reset each time so that an earlier stray
// write is not read back. A fresh record gets the blank because reused storage may hold old
// values.
View::SENSOR_DATA& View::Slots::operator[](int i) {
    bool fresh;
    SENSOR_DATA* d = _keep(i, fresh);
    if (!d) {
        _scratch = SENSOR_DATA{};
        return _scratch;
    }
    if (fresh) *d = blank(i);
    return *d;
}

void View::Slots::put(int i, const SENSOR_DATA& d) {
    bool fresh;
    if (SENSOR_DATA* to = _keep(i, fresh)) *to = d;
}

void View::_clear() {
    const uint32_t n = uint32_t(std::clamp<int32_t>(_n_bins, 0, int32_t(_bins.capacity())));
    // Only bins holding a record can have a count.
    for (int32_t b : _bins.kept())
        if (uint32_t(b) < _counts.length()) _counts[b] = 0;
    // Has to follow the count loop, which finds its bins through the kept list emptied here.
    _bins.clear();
    _bins.clear_blank_times();
    _bins.resize(n);
    _counts.resize(n); // zeroes the counts it adds
    _bins_with_data = 0;
    _data_type = TYPE_UNKNOWN;
}

void View::_clear_bins_with_times(int64_t t0) {
    _clear();
    // Comes after _clear(), which switches the blank times off.
    _bins.set_blank_times(t0, window_secs(), _n_bins);
    _value_mask = 0;
}

void View::_clear_raw() {
    _raw.clear();
    _raw.resize(uint32_t(std::max<int64_t>(window_secs(), 0)));
}

// The first row of a bin is copied whole; later rows add only their measured values, so time,
// serial and packet type stay those of the first. Example for 86400 seconds at zoom 1: second 200
// gives 200 x 450 / 86400, rounded down to bin 1.
int32_t View::add_entry(const SENSOR_DATA& d) {
    if (!d.ts) return -1;
    const uint64_t ts = uint64_t(*d.ts);
    if (ts < _t0 || ts >= _t1) return -1;
    const int32_t bin = bin_of(int64_t(ts - _t0));
    if (bin < 0 || bin >= _n_bins || uint32_t(bin) >= _bins.length()) return bin;

    SENSOR_DATA& b = _bins[bin];
    // A bin that already took rows sums them; rows of serial 0 included,
    // so that averaging divides what was summed.
    if (_counts[bin] > 0) {
        auto sum = [](auto& to, const auto& from) {
            if (!from) return;
            if (to) *to += *from;
            else to = from;
        };
        sum(b.value, d.value);
        sum(b.value1, d.value1);
        sum(b.value2, d.value2);
        sum(b.value3, d.value3);
        sum(b.val_vcc_mv, d.val_vcc_mv);
        sum(b.lqi, d.lqi);
    } else {
        b = d;
    }

    if (d.value) _value_mask |= MASK_VALUE;
    if (d.value1) _value_mask |= MASK_VALUE1;
    if (d.value2) _value_mask |= MASK_VALUE2;
    if (d.value3) _value_mask |= MASK_VALUE3;
    if (d.val_vcc_mv) _value_mask |= MASK_VCC;
    if (d.ev_id) _value_mask |= MASK_EV_ID;
    if (d.val_dio && b.val_dio && (uint32_t(*b.val_dio) & (1u << 28))) _value_mask |= MASK_MAGNET;
    if (_data_type == TYPE_UNKNOWN && d.pkt_type && *d.pkt_type != 255) _data_type = uint16_t(*d.pkt_type);
    _counts[bin] += 1;
    return bin;
}

// Turns sums into averages in place and leaves the counts alone, so a second call would divide
// again. Integer fields are truncated: LQI 100 and 101 sum to 201 and give 100.
void View::finalize_entry() {
    _bins_with_data = 0;
    // Only bins holding a record can have a count.
    for (int32_t i : _bins.kept()) {
        if (uint32_t(i) >= _counts.length()) continue;
        const uint32_t c = _counts[i];
        if (c == 0) continue;
        _bins_with_data++;
        if (c == 1) continue;
        SENSOR_DATA& b = _bins[i];
        for (auto* v : {&b.value, &b.value1, &b.value2, &b.value3})
            if (*v) **v /= double(c);
        for (auto* v : {&b.val_vcc_mv, &b.lqi})
            if (*v) **v = int32_t(int64_t(**v) / int64_t(c));
    }
}

// The raw slots are walked in ascending order, so fields that are not summed come from the
// earliest second in each bin. Kept slots without a serial are skipped. The picked bin is derived
// again from _pick_slot; a pick held only as a bin ends as -1.
void View::_rebuild(uint8_t z) {
    _zoom = z;
    _n_bins = COLUMNS * z;
    _secs_per_bin = int32_t(window_secs() / _n_bins);
    _secs_per_raw_slot = 1;
    _pick_bin = -1;
    _clear_bins_with_times(int64_t(_t0));
    _raw.for_each_kept([this](int32_t, const SENSOR_DATA& d) {
        if (d.sid) add_entry(d);
    });
    finalize_entry();
    if (_pick_slot >= 0) _pick_bin = bin_of(_pick_slot);
}

int32_t View::preudo_reload() {
    _rebuild(_zoom);
    return _pick_bin;
}

// Returns 0 at either end of ZOOMS, or when the current zoom is not in it. Example for 86400
// seconds, zoom 1, offset 0, anchor 100: the kept second is 19200, which is bin 200 at zoom 2, so
// the offset becomes 100 and the second stays in column 100.
int View::_scale(int32_t anchor, bool up) {
    const uint8_t* zs = std::find(std::begin(ZOOMS), std::end(ZOOMS), _zoom);
    if (zs == std::end(ZOOMS)) return 0;
    if (up ? zs + 1 == std::end(ZOOMS) : zs == std::begin(ZOOMS)) return 0;
    const uint8_t z2 = up ? zs[1] : zs[-1];

    // The second that keeps its column: the picked one (brought on screen
    // when it was off), else the first of the bin under the anchor or the
    // middle column.
    int32_t col;
    int64_t sec;
    if (anchor == NO_ANCHOR && _pick_bin >= 0) {
        col = std::clamp(_pick_bin - _offset, 0, COLUMNS - 1);
        sec = _pick_slot >= 0 ? _pick_slot : bin_start(_pick_bin);
    } else {
        col = anchor == NO_ANCHOR ? COLUMNS / 2 : anchor;
        sec = bin_start(_offset + col);
    }
    // Column and second must be known before this call, as it changes the bin count bin_start()
    // uses and resets _pick_bin.
    _rebuild(z2);
    _offset = std::clamp(bin_of(sec) - col, 0, COLUMNS * int32_t(z2) - COLUMNS);
    return 1;
}

int View::pseudo_scale_up(int32_t anchor) { return _scale(anchor, true); }
int View::pseudo_scale_down(int32_t anchor) { return _scale(anchor, false); }

void View::_pick_sample_adjust_view() {
    if (_pick_slot < 0) return;
    const int32_t c = bin_of(_pick_slot);
    // With offset 200, a pick in bin 100 gives offset 25 and lands in column 75. For bins below 75
    // the offset stops at 0.
    if (c <= _offset + 74) _offset = c < 75 ? 0 : c - 75;
    else if (c > _offset + 374) _offset = std::max(0, std::min(c - 375, _n_bins - COLUMNS));
    _pick_bin = c;
}

namespace {

const ZVN::ML_STR_LITERAL INFO_HEAD = {{L"[    センサー情報    ]", L"[    Sensor Info     ]"}};

// "<label><n>" or the dashes of an absent field.
template <class T>
void field(ZVNTERM::ITerm& t, const char* fmt, const std::optional<T>& v, const char* absent) {
    if (v) ZVN::fPrintf(t, fmt, *v);
    else t << absent;
}

} // namespace

// Prints the copies in _pick_rec and _pick_time, so both must be filled beforehand. The rows are
// blanked first to remove the previous pick, and rows below the terminal's end are skipped.
void View::_pick_sample_show_info(ZVNTERM::ITerm& t) {
    constexpr int FIRST = 18, LAST = 29;
    for (int r = FIRST; r <= LAST && r < t.rows(); r++) {
        t.move_cursor(0, uint8_t(r));
        t << "\x1b[2K";
    }
    const SENSOR_DATA& d = _pick_rec;
    auto row = [&](int r) {
        if (r >= t.rows()) return false;
        t.move_cursor(1, uint8_t(r));
        return true;
    };
    if (row(18)) t << INFO_HEAD.get();
    if (row(19))
        ZVN::fPrintf(t, "  TS:%02d:%02d:%02d.%03d", int(_pick_time.hour), int(_pick_time.minute), int(_pick_time.second),
                     int(d.ts_msec.value_or(0)));
    if (row(20)) {
        field(t, " SEQ: %5d", d.pkt_seq, " SEQ: -----");
        field(t, " LQI: %3d", d.lqi, " LQI: ---");
    }
    if (row(21)) {
        field(t, " LID: %3d", d.lid, " LID: ---");
        field(t, " TYP: %d", d.pkt_type, " TYP: -");
    }
    if (row(22)) field(t, " VCC: %4d", d.val_vcc_mv, " VCC: ----");
    auto num = [&](const std::optional<double>& v) { t << ZVN::_print_double(v.value_or(0), v.has_value()); };
    if (row(23)) {
        t << " (";
        num(d.value);
        t << ", ";
        num(d.value1);
    }
    if (row(24)) {
        t << "  ";
        num(d.value2);
        t << ", ";
        num(d.value3);
        t << ")";
    }
    if (row(25)) field(t, " DIO: %X", d.val_dio, " DIO: ----");
    if (row(26)) field(t, " EV: %03d", d.ev_id, " EV: ---");
}

// Without a database the name stays empty and the row is only blanked. A name that is too wide
// loses characters from its end, measured again after each cut. Otherwise it is centred: width 10
// on 40 columns starts at column 15.
void View::disp_sid_text(uint32_t sid, int row) {
    ZVNTERM::ITerm& t = *_parent->_trm_main;
    ZVNUTILS::SmplBuf_WChar name(1024);
    if (_parent->_db) _parent->_db->query_sid_string(sid, name);
    if (row < 0 || row >= t.rows()) return;
    t.move_cursor(0, uint8_t(row));
    t << "\x1b[2K";
    t.move_cursor(0, uint8_t(row));
    t << "\x1b[0m\x1b[40m\x1b[K";
    if (name.length() > 0) {
        const unsigned cols = t.cols();
        unsigned w = ZVNUTILS::strlen_vis(name.c_str());
        if (w > cols) {
            while (name.length() > 0 && (w = ZVNUTILS::strlen_vis(name.c_str())) > cols) name.resize(name.length() - 1);
            t << name.c_str();
        } else {
            t.move_cursor(uint8_t((cols - w) / 2), uint8_t(row));
            t << name.c_str();
        }
    }
    t << "\x1b[0m";
}

namespace {

const ZVN::ML_STR_LITERAL NO_SENSOR_DATA = {{L"にはセンサーデータが記録されていません", L" has no sensor data."}};

} // namespace

void View::plot_day_preview(uint32_t sid, int year, int month, int day) {
    SCR_WSNS_DB& scr = *_parent;
    // A date: its local day; year 0: the 24 hours from now.
    WSnsDay::Window w;
    if (year != 0) {
        w = WSnsDay::window(year, month, day);
    } else {
        w.start = ZVNSYS::ZvnLocalTime::epoch_now();
        w.end = w.start + DAY_SECS;
    }

    std::optional<int64_t> newest;
    if (scr._db) scr._db->query_latest_ts(sid, newest);
    ZVNSYS::ZvnLocalTime lt;
    // A node whose newest row is older than the window's start shows that row's local day instead.
    // For year 0 the window starts now, so this happens whenever the newest row lies in the past.
    if (newest && *newest < w.start) {
        lt.set_epoch(uint64_t(*newest));
        w = WSnsDay::window(lt.year, lt.month, lt.day);
    }
    const int64_t t = w.start;
    lt.set_epoch(uint64_t(t));
    _preview_date = lt;
    _preview_t = t;
    _preview_sid = sid;

    _n_bins = COLUMNS;
    _zoom = 1;
    _offset = 0;
    _pick_bin = _pick_slot = -1;
    _t0 = uint64_t(t);
    _t1 = uint64_t(w.end);
    _secs_per_bin = int32_t(window_secs() / COLUMNS);
    _secs_per_raw_slot = 1;
    // Relies on the window and bin count set above. The raw slots are not filled here, so a
    // rebuild would not draw on the rows queried below.
    _clear_bins_with_times(t);

    int rows = 0;
    const uint32_t q0 = ZVNSYS::u32GetTick_ms();
    if (scr._db)
        scr._db->query_sensor_data(
            sid, uint64_t(t), uint64_t(w.end - 1),
            [&](SENSOR_DATA& d) {
                add_entry(d);
                rows++;
            },
            2);
    const uint32_t q1 = ZVNSYS::u32GetTick_ms();
    ZVN::fPrintf(scr._app.log_line(false), "<%d:Q_day=%d ct=%d t=%d>", int(q1), day, rows, int(q1 - q0));

    finalize_entry();
    plot_graph(true);

    const ZVNFONT::FontDef& f = ZVNFONT::queryFont(ZVNTAB::FONT_LOG);
    const int cw = f.pitch_width(), ch = f.pitch_height();
    char date[32];
    // lt holds the start of the window finally used, so after a move to an older day the text
    // names that day, not the one requested.
    ZVN::snPrintf(date, sizeof date, "%04d/%02d/%02d", int(lt.year), int(lt.month), int(lt.day));
    const ZVNARD::Rect& u = _area_upper;
    if (rows > 0) {
        const int x = u.x + u.w / 2 - cw * int(std::char_traits<char>::length(date)) / 2;
        ZVNARD::drawChar(f, x, u.y + u.h / 2, date, 0x2D05, 0xFFFF, 0, M5);
    } else {
        ZVNUTILS::SmplBuf_WChar text(128);
        text << date << NO_SENSOR_DATA.get();
        ZVNARD::drawChar(f, u.x + 10, u.y + u.h / 2 - 2 * ch, text.c_str(), 0xF800, 0xFFFF, 0, M5);
    }
}
