// The graph view's drawing into the LCD frame buffer: the empty graph, the
// backgrounds with grid, labels, legends and time labels, the series of the
// two plots, the scroll bar, the pointer marker and the picked-sample box.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <type_traits>

#include "apps/graph/scr_wsns_view.hpp"
#include "core/lcd/fonts/zvn_fonts.hpp"
#include "core/utils/zvn_lang.hpp"
#include "core/utils/zvn_printf.hpp"
#include "host/process/zvn_busy.hpp"

using View = App_Graph::SCR_WSNS_DB::_VIEW;
using SENSOR_DATA = WSnsDb::SENSOR_DATA;
using ZVNARD::RGBA;
using ZVNARD::Rect;

namespace {

constexpr RGBA BG(0xF8, 0xF8, 0xF8), BG_PREVIEW(0xE0, 0xE4, 0xE0);
constexpr RGBA GRID(0xC8, 0xCC, 0xC8), FRAME(0x48, 0x4C, 0x48), PICKED(0xF8, 0x00, 0xF8);
// Three concentric discs, paler towards the middle. They are drawn from the largest to the
// smallest, as the reverse order would cover the inner ones.
constexpr RGBA MARKER[3] = {RGBA(0xF8, 0xC0, 0xC0), RGBA(0xF8, 0xE0, 0xE0), RGBA(0xF8, 0xF0, 0xF0)};
constexpr int MARKER_R[3] = {15, 13, 10};
constexpr RGBA BAR_FRAME(0x78, 0x78, 0x78), BAR_TRACK(0x50, 0x50, 0x50), BAR_THUMB(0xA0, 0xA0, 0xA0);
constexpr RGBA BOX_FILL(0xF8, 0xF8, 0xF8), BOX_FRAME(0xF8, 0x00, 0xF8);
// Text and series colours are RGB565 words, unlike the RGBA colours of the shapes above;
// plot_single_line() converts them before drawing.
constexpr uint16_t GREY = 0x4A69, RED = 0xF800, BLUE = 0x001F, GREEN = 0x2D05, TEXT_BG = 0xFFFF;
// Line colours beside the point colours.
constexpr uint16_t RED_L = 0xFD14, BLUE_L = 0xA51F, GREEN_L = 0xA7F4, GREY_L = 0xCE79;

// Pixel columns from the plot's left edge, one every 75 bins. At one second per bin the lines are
// 75 seconds apart.
constexpr int GRID_COLUMNS[5] = {75, 150, 225, 300, 375};
// Digital-input level by the four input bits (15 minus the bits reversed).
constexpr int DI_LEVEL[16] = {15, 7, 11, 3, 13, 5, 9, 1, 14, 6, 10, 2, 12, 4, 8, 0};

// Bit 28 of val_dio says that the row carries a magnet state; the state itself is in bits 24 and
// 25.
constexpr uint32_t MAGNET_VALID = 1u << 28;

const ZVN::ML_STR_LITERAL NO_DATA = {{L"表示データが存在しないか、この画面では表示を行いません",
                                      L"No display data exists or no display is performed on this screen."}};
const ZVN::ML_STR_LITERAL PREVIEW = {{L"-- プレビュー --", L"--- PREVIEW ---"}};

// A text of the graph: its words per language, colour and the mask bit that
// shows it (0 = always).
struct Label {
    ZVN::ML_STR_LITERAL text;
    uint16_t color;
    uint32_t mask;
};
// Fills both language slots with one text, so that language-neutral labels go through the same
// get() as translated ones.
constexpr ZVN::ML_STR_LITERAL same(const wchar_t* s) { return {{s, s}}; }

// Legends, from the right to the left.
const Label LEGEND_TH[] = {{{{L"照度[lx]", L"Lumi[lx]"}}, GREEN, View::MASK_VALUE2},
                           {{{L"湿度[％]", L"Humi[％]"}}, BLUE, View::MASK_VALUE1},
                           {{{L"温度[℃]", L"Temp[℃]"}}, RED, View::MASK_VALUE}};
const Label LEGEND_STD[] = {{same(L"ADC3[V]"), GREY, View::MASK_VALUE3},
                            {same(L"ADC2[V]"), GREEN, View::MASK_VALUE2},
                            {same(L"ADC1[V]"), BLUE, View::MASK_VALUE1},
                            {same(L"DIO"), RED, View::MASK_VALUE}};
const Label LEGEND_ACC[] = {{same(L"EVENT"), GREY, View::MASK_EV_ID},
                            {same(L"Z[G]"), BLUE, View::MASK_VALUE2},
                            {same(L"Y[G]"), GREEN, View::MASK_VALUE1},
                            {same(L"X[G]"), RED, View::MASK_VALUE}};
const Label LEGEND_MAG[] = {{{{L"2:S極", L"2:S  "}}, BLUE, View::MASK_VALUE},
                            {{{L"1:N極", L"1:N  "}}, RED, View::MASK_VALUE},
                            {{{L"0:なし", L"0:None"}}, GREY, View::MASK_VALUE},
                            {{{L"磁石", L"MAG "}}, GREEN, View::MASK_VALUE}};
const Label LEGEND_LOWER[] = {{{{L"磁石", L"MAG"}}, GREEN, View::MASK_MAGNET},
                              {same(L"LQI"), GREY, 0},
                              {{{L"電源[V]", L"VCC[V]"}}, RED, View::MASK_VCC}};

// Axis labels by grid line (null text: none).
struct AxisLabel {
    int line;
    Label label;
};
const AxisLabel AXIS_TH[] = {
    {0, {same(L"2000"), GREEN, View::MASK_VALUE2}}, {1, {same(L"90%"), BLUE, View::MASK_VALUE1}},
    {2, {same(L"30℃"), RED, View::MASK_VALUE}},     {3, {same(L"70%"), BLUE, View::MASK_VALUE1}},
    {4, {same(L"20℃"), RED, View::MASK_VALUE}},     {5, {same(L"50%"), BLUE, View::MASK_VALUE1}},
    {6, {same(L"10℃"), RED, View::MASK_VALUE}},     {7, {same(L"30%"), BLUE, View::MASK_VALUE1}},
    {8, {same(L" 0℃"), RED, View::MASK_VALUE}},     {9, {same(L"10%"), BLUE, View::MASK_VALUE1}},
    {10, {same(L"  0"), GREEN, View::MASK_VALUE2}},
};
const AxisLabel AXIS_STD[] = {{4, {same(L"  3V"), GREY, 0}},
                              {6, {same(L"  2V"), GREY, 0}},
                              {8, {same(L"  1V"), GREY, 0}},
                              {10, {same(L"  0V"), GREY, 0}}};
// The scale is -2.5 to 2.5 G in steps of 0.5 G, which puts 0 G on the middle line.
const AxisLabel AXIS_ACC[] = {{1, {same(L" 2G"), BLUE, 0}},
                              {3, {same(L" 1G"), BLUE, 0}},
                              {5, {same(L" 0G"), BLUE, 0}},
                              {7, {same(L"-1G"), BLUE, 0}},
                              {9, {same(L"-2G"), BLUE, 0}}};
const AxisLabel AXIS_MAG[] = {{1, {{{L"Ｓ極", L"S po"}}, BLUE, 0}},
                              {5, {{{L"Ｎ極", L"N po"}}, RED, 0}},
                              {9, {{{L"なし", L"None"}}, GREY, 0}}};
// Two scales share these five lines: supply voltage from 2.0 to 3.6 V on the outer two and LQI
// from 0 to 200 on the inner three.
const AxisLabel AXIS_LOWER[] = {{0, {same(L"3.6V"), RED, 0}},
                                {1, {same(L"150"), GREY, 0}},
                                {2, {same(L"100"), GREY, 0}},
                                {3, {same(L" 50"), GREY, 0}},
                                {4, {same(L"2.0V"), RED, 0}}};

enum class Kind { NONE, TEMP_HUMI, STANDARD, ACCEL, MAGNET };

// Chooses the series, legend and axis labels for a packet type. A type not listed gives NONE: the
// upper plot then has its grid but no series, while the lower plot is drawn as usual.
Kind kind_of(uint16_t type) {
    switch (type) {
    case 2:
    case 6: return Kind::TEMP_HUMI;
    case 257: return Kind::STANDARD;
    case 3:
    case 5: return Kind::ACCEL;
    case 1: return Kind::MAGNET;
    default: return Kind::NONE;
    }
}

struct Fonts {
    const ZVNFONT::FontDef& f;
    int cw, ch;
    explicit Fonts(uint8_t id)
        : f(ZVNFONT::queryFont(id)), cw(f.pitch_width()), ch(f.pitch_height()) {}
    int text(int x, int y, const wchar_t* s, uint16_t color) const {
        return ZVNARD::drawChar(f, x, y, s, color, TEXT_BG, 0, M5);
    }
    int text(int x, int y, const char* s, uint16_t color) const {
        return ZVNARD::drawChar(f, x, y, s, color, TEXT_BG, 0, M5);
    }
    // Measured in visible cells, so the result holds for a fixed-pitch font.
    int width(const wchar_t* s) const { return cw * int(ZVNUTILS::strlen_vis(s)); }
    // Right-aligned: the text ends at x.
    void right(int x, int y, const wchar_t* s, uint16_t color) const { text(x - width(s), y, s, color); }
};

Fonts graph_font() { return Fonts(ZVNTAB::FONT_LOG); }

// Entries leftwards from x; each moves the next by its width and one cell.
template <size_t N>
void legend(const Fonts& f, int x, int y, const Label (&entries)[N], uint32_t mask) {
    for (const Label& e : entries) {
        // A hidden entry is skipped before x moves, so the remaining entries close up without a
        // gap.
        if (e.mask && !(mask & e.mask)) continue;
        // x is the right edge of the free space, so the width comes off before the text is drawn.
        x -= f.width(e.text.get());
        f.text(x, y, e.text.get(), e.color);
        x -= f.cw;
    }
}

int grid_y(const Rect& r, int k, int lines) { return r.y + 2 + k * (r.h - 5) / lines; }

// Grid lines 0 ... lines across the plot, with their labels right-aligned
// left of it.
void hgrid(const Rect& r, int lines) {
    for (int k = 0; k <= lines; k++) M5.Lcd.drawLine(r.x, grid_y(r, k, lines), r.x + r.w - 1, grid_y(r, k, lines), GRID);
}

// Labels of grid lines, right-aligned left of the plot.
template <size_t N>
void axis_labels(const Fonts& f, const Rect& r, int lines, const AxisLabel (&labels)[N], uint32_t mask) {
    for (const AxisLabel& a : labels) {
        if (a.label.mask && !(mask & a.label.mask)) continue;
        // Half a cell up centres the text on its grid line, and 2 pixels keep it off the plot's
        // frame.
        f.right(r.x - 2, grid_y(r, a.line, lines) - f.ch / 2, a.label.text.get(), a.label.color);
    }
}

// The frame lies one pixel outside the plot on each side, so it takes no column or row from the
// data.
void frame_around(const Rect& r) { M5.Lcd.drawRect(r.x - 1, r.y - 1, r.w + 2, r.h + 2, FRAME); }

// The magnet state 0 none, 1 N, 2 S (3 unused), when the row carries one.
bool magnet(const SENSOR_DATA& d, int& s) {
    // s is left untouched on false, so a caller must test the result or give s a value beforehand.
    if (!d.val_dio || !(uint32_t(*d.val_dio) & MAGNET_VALID)) return false;
    // Example: 0x12000000 has bit 28 set and 2 in bits 24 and 25, which is S.
    s = int((uint32_t(*d.val_dio) >> 24) & 3);
    return true;
}

void time_text(char (&s)[16], uint64_t epoch) {
    ZVNSYS::ZvnLocalTime lt;
    lt.set_epoch(epoch);
    ZVN::snPrintf(s, sizeof s, "%02d:%02d:%02d", int(lt.hour), int(lt.minute), int(lt.second));
}

} // namespace

// Clears the graph area in any case and adds the no-data message only when no bin holds data.
void View::plot_empty(bool preview) {
    const Rect& a = _area_graph;
    M5.Lcd.fillRect(a.x, a.y, a.w, a.h, preview ? BG_PREVIEW : BG);
    if (_bins_with_data != 0) return;
    const Fonts f = graph_font();
    f.text(_area_upper.x + 2 * f.cw, _area_upper.y + _area_upper.h / 2 - f.ch / 2, NO_DATA.get(), GREY);
}

// Paints everything that lies beneath the series. It fills the whole graph area, so it must run
// before any series is drawn, and _data_type must be settled by then because it selects the legend
// and the axis labels.
void View::_plot_bgs(bool preview) {
    const Rect& a = _area_graph;
    const Fonts f = graph_font();
    M5.Lcd.fillRect(a.x, a.y, a.w, a.h, preview ? BG_PREVIEW : BG);
    // The largest disc has a radius of 15, so these margins keep the marker inside the graph area,
    // which is the part repainted on each plot.
    const bool away_from_edge = _ptr_x > a.x + 16 && _ptr_x < a.x + a.w - 15 && _ptr_y > a.y + 16 &&
                                _ptr_y < a.y + a.h - 15;
    // The system cursor and the drawn marker replace each other. A pointer coordinate of 0 counts
    // as no pointer. The flag limits the show and hide calls to actual changes.
    if (preview || _ptr_x == 0 || _ptr_y == 0 || !away_from_edge) {
        if (!_cursor_shown) {
            screen_show_cursor();
            _cursor_shown = true;
        }
    } else {
        // Drawn ahead of the frames, grid and series so that the marker stays behind them.
        for (int i = 0; i < 3; i++) M5.Lcd.fillCircle(_ptr_x, _ptr_y, MARKER_R[i], MARKER[i]);
        if (_cursor_shown) {
            screen_hide_cursor();
            _cursor_shown = false;
        }
    }
    frame_around(_area_upper);
    frame_around(_area_lower);

    // A preview ends here with its caption and has no grid, axis labels or times; plot_graph()
    // still draws the series over it.
    if (preview) {
        const wchar_t* s = PREVIEW.get();
        f.text(a.x + a.w / 2 - f.width(s) / 2, a.y + a.h / 2 - f.ch / 2, s, GREY);
        return;
    }

    // Local times of the first, middle and last visible second.
    const Rect& u = _area_upper;
    // One row below the lower plot's frame line.
    const int ty = _area_lower.y + _area_lower.h + 1;
    char s[16];
    time_text(s, _t0 + uint64_t(bin_start(_offset)));
    f.text(u.x, ty, s, GREY);
    // The start of the first bin past the right edge, less one second, is the last second on
    // screen.
    time_text(s, _t0 + uint64_t(bin_start(_offset + COLUMNS)) - 1);
    // The text HH:MM:SS is eight cells wide, so this ends it at the plot's right edge; four cells
    // centre the middle one.
    f.text(u.x + u.w - 8 * f.cw, ty, s, GREY);
    time_text(s, _t0 + uint64_t(bin_start(_offset + COLUMNS / 2)));
    f.text(u.x + u.w / 2 - 4 * f.cw, ty, s, GREY);

    for (const Rect* r : {&_area_upper, &_area_lower}) {
        for (int c : GRID_COLUMNS) M5.Lcd.drawLine(r->x + c, r->y, r->x + c, r->y + r->h - 1, GRID);
        // After scrolling, the picked bin can lie outside the visible columns, and then no line is
        // drawn.
        if (_pick_bin >= _offset && _pick_bin < _offset + COLUMNS) {
            const int x = r->x + (_pick_bin - _offset);
            M5.Lcd.drawLine(x, r->y, x, r->y + r->h - 1, PICKED);
        }
    }

    const int ly = u.y - f.ch - 1, lx = u.x + u.w - 1;
    hgrid(u, 10);
    switch (kind_of(_data_type)) {
    case Kind::TEMP_HUMI:
        legend(f, lx, ly, LEGEND_TH, _value_mask);
        axis_labels(f, u, 10, AXIS_TH, _value_mask);
        break;
    case Kind::STANDARD:
        legend(f, lx, ly, LEGEND_STD, _value_mask);
        axis_labels(f, u, 10, AXIS_STD, _value_mask);
        break;
    case Kind::ACCEL:
        legend(f, lx, ly, LEGEND_ACC, _value_mask);
        axis_labels(f, u, 10, AXIS_ACC, _value_mask);
        break;
    case Kind::MAGNET:
        if (_value_mask & MASK_VALUE) legend(f, lx, ly, LEGEND_MAG, _value_mask);
        axis_labels(f, u, 10, AXIS_MAG, _value_mask);
        break;
    case Kind::NONE: break;
    }

    const Rect& lo = _area_lower;
    hgrid(lo, 4);
    axis_labels(f, lo, 4, AXIS_LOWER, _value_mask);
    legend(f, lo.x + lo.w - 1, lo.y - f.ch - 1, LEGEND_LOWER, _value_mask);
}

// Draws one series. lo is added to the value, so it is minus the lowest value of the scale, and
// span is the height of the scale in the value's unit. With lo 10, span 50 and H 101, a value of
// 20 gives (20 + 10) * 100 / 50 = 60 rows above the bottom. V decides between floating-point and
// integer arithmetic, so lo and span must have the same type.
template <class V, class FV, class FH>
void View::plot_single_line(FV value, FH has, const Rect& plot, uint16_t c_point, uint16_t c_line, int top, int H,
                            V lo, V span) {
    ZVNARD::LcdScreen& lcd = M5.Lcd;
    const RGBA point = RGBA::from565(c_point), line = RGBA::from565(c_line);
    // Bins and counts are separate arrays, and the shorter one limits the index for both.
    const int32_t n = int32_t(std::min(_bins.length(), _counts.length()));
    auto bin_at = [&](int col) { return _offset + col; };
    auto holds = [&](int32_t b) {
        // The count decides whether a bin is used: with a count of 0 it is skipped even if a
        // record can be found for it.
        if (b < 0 || b >= n || _counts[b] == 0) return false;
        const SENSOR_DATA* d = _bins.find(b);
        return d && has(*d);
    };
    auto y_of = [&](const SENSOR_DATA& d) {
        int p;
        if constexpr (std::is_floating_point_v<V>) {
            const double q = (double(value(d)) + lo) * double(H - 1) / span;
            // The limits are tested before the cast because converting a double outside int's
            // range is undefined. Values off the scale stick to the top or bottom row.
            p = q >= double(H - 1) ? H - 1 : q > 0 ? int(q) : 0; // NaN gives 0
        } else {
            // 64-bit products can't overflow here. For the supply voltage, 3000 mV with H 101
            // gives (3000 - 2000) * 100 / 1600 = 62, and 1900 mV turns negative and is clamped to
            // 0.
            const int64_t q = (int64_t(value(d)) + int64_t(lo)) * int64_t(H - 1) / int64_t(span);
            p = int(std::clamp<int64_t>(q, 0, H - 1));
        }
        // Screen rows grow downwards, so the row is counted back from the bottom. The callers'
        // inset of 2 leaves room for the pixels drawn above and below each point.
        return plot.y + top + (H - 1) - p;
    };

    // Every point, the first and the last column's too: the point colour
    // with the line colour just above and below, joined to the one before.
    int prev_col = -1, prev_y = 0;
    for (int i = 0; i < COLUMNS; i++) {
        const int32_t b = bin_at(i);
        if (!holds(b)) continue;
        const int y = y_of(*_bins.find(b));
        const int x = plot.x + i;
        // The line spans empty columns between two points, so gaps in the data appear as straight
        // connections. It also paints over the earlier point, which therefore gets its colour
        // back.
        if (prev_col >= 0) {
            lcd.drawLine(plot.x + prev_col, prev_y, x, y, line);
            lcd.writePixel(plot.x + prev_col, prev_y, point);
        }
        lcd.writePixel(x, y, point);
        lcd.writePixel(x, y - 1, line);
        lcd.writePixel(x, y + 1, line);
        prev_col = i;
        prev_y = y;
    }
    // Carries the last value on as a level line to the right edge: after a last point in column
    // 300 it runs from 301 to COLUMNS - 1. Nothing is drawn when the series had no point.
    if (prev_col >= 0 && prev_col < COLUMNS - 1)
        lcd.drawLine(plot.x + prev_col + 1, prev_y, plot.x + COLUMNS - 1, prev_y, line);
}

namespace {

// A field of a bin record: its value and whether the record has it.
template <class T>
struct Field {
    std::optional<T> SENSOR_DATA::*m;
    // Dereferences the optional without a test, so has() must be true first; plot_single_line()
    // makes that check in holds().
    T value(const SENSOR_DATA& d) const { return *(d.*m); }
    bool has(const SENSOR_DATA& d) const { return (d.*m).has_value(); }
};
// Lets the compiler deduce the field's type from the member pointer.
template <class T>
Field<T> of(std::optional<T> SENSOR_DATA::*m) {
    return {m};
}

int di_level(const SENSOR_DATA& d) {
    const double v = d.value.value_or(0);
    // Limits the value to 0 to 15 before it indexes the table; NaN fails both comparisons and
    // gives 0. A value of 1 yields level 7, and 0 yields level 15.
    const int bits = v >= 15 ? 15 : v > 0 ? int(v) : 0;
    return DI_LEVEL[bits];
}

} // namespace

// Draws in layers: background, series, scroll bar, then the pick box on top. With no data in any
// bin only the empty graph is drawn.
void View::plot_graph(bool preview) {
    if (_bins_with_data == 0) {
        plot_empty(preview);
        return;
    }
    const int32_t n = int32_t(_bins.length());
    // The first visible bin with data sets the type for the whole graph. If none is visible, or
    // that one has no packet type, the type of the earlier plot stays in use.
    for (int i = 0; i < COLUMNS; i++) {
        const int32_t b = _offset + i;
        const SENSOR_DATA* d = b < 0 || b >= n ? nullptr : _bins.find(b);
        if (!d || !has_data(*d)) continue;
        if (d->pkt_type) _data_type = uint16_t(*d->pkt_type);
        break;
    }
    _plot_bgs(preview);

    const Rect& u = _area_upper;
    const Rect& lo = _area_lower;
    // Two rows are left free at the top and bottom of each plot; grid_y() counts on the same
    // margins.
    const int HU = u.h - 4, HL = lo.h - 4;
    // The literals passed as off and span pick the arithmetic: 10.0 and 50.0 select floating
    // point, -2000 and 1600 integers.
    auto series = [&](auto field, const Rect& r, uint16_t cp, uint16_t cl, int H, auto off, auto span) {
        plot_single_line([field](const SENSOR_DATA& d) { return field.value(d); },
                         [field](const SENSOR_DATA& d) { return field.has(d); }, r, cp, cl, 2, H, off, span);
    };
    // Puts states 0, 1 and 2 at 10, 50 and 90 on a scale of 100. State 3 would be 130 and is
    // clamped to the top row.
    auto mag_value = [](const SENSOR_DATA& d) {
        int s = 0;
        magnet(d, s);
        return 40 * s + 10;
    };
    auto mag_has = [](const SENSOR_DATA& d) {
        int s;
        return magnet(d, s);
    };
    switch (kind_of(_data_type)) {
    case Kind::TEMP_HUMI:
        // Offset and span set the scale: temperature from -10 to 40, humidity from 0 to 100 and
        // illuminance from 0 to 2000, as labelled in AXIS_TH.
        series(of(&SENSOR_DATA::value), u, RED, RED_L, HU, 10.0, 50.0);
        series(of(&SENSOR_DATA::value1), u, BLUE, BLUE_L, HU, 0.0, 100.0);
        if (_value_mask & MASK_VALUE2) series(of(&SENSOR_DATA::value2), u, GREEN, GREEN_L, HU, 0.0, 2000.0);
        break;
    case Kind::STANDARD:
        // Levels reach 15 on a scale of 20, so this series stays within the lower three quarters
        // of the plot.
        plot_single_line(di_level, [](const SENSOR_DATA& d) { return d.value.has_value(); }, u, RED, RED_L, 2, HU, 0,
                         20);
        series(of(&SENSOR_DATA::value1), u, BLUE, BLUE_L, HU, 0.0, 5.0);
        break;
    case Kind::ACCEL:
        // An offset of half the span puts 0 G in the middle, leaving equal room for both signs.
        series(of(&SENSOR_DATA::value), u, RED, RED_L, HU, 2.5, 5.0);
        series(of(&SENSOR_DATA::value1), u, GREEN, GREEN_L, HU, 2.5, 5.0);
        series(of(&SENSOR_DATA::value2), u, BLUE, BLUE_L, HU, 2.5, 5.0);
        if (_value_mask & MASK_EV_ID) series(of(&SENSOR_DATA::ev_id), u, GREY, GREY_L, HU, 0, 20);
        break;
    case Kind::MAGNET: plot_single_line(mag_value, mag_has, u, GREEN, GREEN_L, 2, HU, 0, 100); break;
    case Kind::NONE: break;
    }
    // Millivolts from 2000 to 3600 fill the height, which matches the 2.0V and 3.6V labels.
    if (_value_mask & MASK_VCC) series(of(&SENSOR_DATA::val_vcc_mv), lo, RED, RED_L, HL, -2000, 1600);
    series(of(&SENSOR_DATA::lqi), lo, GREY, GREY_L, HL, 0, 200);
    if (_value_mask & MASK_MAGNET) plot_single_line(mag_value, mag_has, lo, GREEN, GREEN_L, 2, HL, 0, 100);

    _area_time_bar2 = _area_time_bar;
    // At zoom 1 no bar is drawn, and the thumb and _scroll keep their earlier values. The test of
    // _n_bins also guards the divisions below.
    if (_zoom != 1 && _n_bins > 0) {
        Rect& bar = _area_scroll_bar;
        Rect& th = _area_scroll_thumb;
        // Scales the visible bins to the bar's width. With 900 bins, an offset of 225, 450 columns
        // and a bar of 400 pixels, the thumb runs from 100 to 300. The 64-bit products avoid
        // overflow at high zoom.
        const int64_t x0 = int64_t(_offset) * bar.w / _n_bins, x1 = int64_t(_offset + COLUMNS) * bar.w / _n_bins;
        th = {int16_t(bar.x + x0), bar.y, uint16_t(x1 - x0), bar.h};
        _scroll[0] = 0;
        _scroll[1] = _n_bins;
        _scroll[2] = _offset;
        _scroll[3] = _offset + COLUMNS;
        const Rect& tb = _area_time_bar;
        M5.Lcd.drawRect(tb.x, tb.y, tb.w, tb.h, BAR_FRAME);
        M5.Lcd.fillRect(bar.x, bar.y, bar.w, bar.h, BAR_TRACK);
        // A thumb that fills the bar is left out, since there is nothing to scroll.
        if (th.w < bar.w) M5.Lcd.fillRect(th.x, th.y, th.w, th.h, BAR_THUMB);
    }

    // Comes last so that no series runs across the box.
    _plot_pick_box();
}

namespace {

const char* const L_TE[2] = {"温:", "Te:"}, *const L_HM[2] = {"湿:", "Hm:"}, *const L_LU[2] = {"照:", "Lu:"};
const char* const MAGNET_NAME[4] = {"none", "N", "S", "-"};
// State 3 has the same white as the text background, so its line takes a row in the box without
// being readable.
constexpr uint16_t MAGNET_COLOR[4] = {GREY, RED, BLUE, 0xFFFF};

struct BoxLines {
    char text[6][40];
    uint16_t color[6];
    int n = 0;
    template <class... A>
    void add(uint16_t c, const char* fmt, A... a) {
        // A seventh line is dropped instead of being written past the arrays.
        if (n >= 6) return;
        ZVN::snPrintf(text[n], sizeof text[n], fmt, a...);
        color[n++] = c;
    }
    void magnet_line(const SENSOR_DATA& d) {
        int s;
        if (magnet(d, s)) add(MAGNET_COLOR[s], "M:%s", MAGNET_NAME[s]);
    }
};

} // namespace

// Shows the values of the picked record beside its column. The plot under the pointer decides
// between the lower and the upper set of values, and with the pointer over neither there is no
// box.
void View::_plot_pick_box() {
    if (_pick_bin < 0) return;
    const bool lower = is_in_area(_area_lower, _ptr_x, _ptr_y);
    if (!lower && !is_in_area(_area_upper, _ptr_x, _ptr_y)) return;
    const SENSOR_DATA& d = _pick_rec;
    const int lg = ZVN::g_lang == 1 ? 1 : 0;
    BoxLines b;
    int n = 0;
    if (lower) {
        // Splits millivolts into volts and three decimals without floating point: 2985 becomes
        // 2.985V.
        if (d.val_vcc_mv) b.add(RED, "V:%d.%03dV", *d.val_vcc_mv / 1000, *d.val_vcc_mv % 1000);
        if (d.lqi) b.add(GREY, "L:%03d", *d.lqi);
        b.magnet_line(d);
        n = b.n;
    } else {
        const Kind k = kind_of(_data_type);
        // n sets the height of the box, while b.n counts the text lines and places them.
        n = int(d.value.has_value()) + int(d.value1.has_value()) + int(d.value2.has_value());
        switch (k) {
        case Kind::TEMP_HUMI:
            n += int(d.value3.has_value());
            if (d.value) b.add(RED, "%s%1.2f", L_TE[lg], *d.value);
            if (d.value1) b.add(BLUE, "%s%2.1f", L_HM[lg], *d.value1);
            if (d.value2) b.add(GREEN, "%s%d", L_LU[lg], int(ZVN::convert_double_to_int32_t(*d.value2, 0, 1000000, -1)));
            break;
        case Kind::STANDARD:
            n += int(d.value3.has_value());
            if (d.value) {
                const uint32_t dio = uint32_t(d.val_dio.value_or(0));
                char io[5];
                // A set bit reads as L, and bit 0 comes first: 0101 in binary gives LHLH.
                for (int i = 0; i < 4; i++) io[i] = (dio & (1u << i)) ? 'L' : 'H';
                io[4] = 0;
                b.add(RED, "DI:%s", io);
            }
            if (d.value1) b.add(BLUE, "A1:%1.3f", *d.value1);
            if (d.value2) b.add(GREEN, "A2:%1.3f", *d.value2);
            if (d.value3) b.add(GREY, "A3:%1.3f", *d.value3);
            break;
        case Kind::ACCEL:
            n += int(d.ev_id.has_value());
            if (d.value) b.add(RED, "X:%1.3f", *d.value);
            if (d.value1) b.add(GREEN, "Y:%1.3f", *d.value1);
            if (d.value2) b.add(BLUE, "Z:%1.3f", *d.value2);
            if (d.ev_id) b.add(GREY, "EV:%d", *d.ev_id);
            break;
        case Kind::MAGNET:
            n = int(d.value.has_value());
            b.magnet_line(d);
            break;
        case Kind::NONE: return;
        }
    }
    if (n == 0) return;

    // A view without a parent screen falls back to the standard small font.
    const Fonts f(_parent ? _parent->_app._u8font_small : uint8_t(ZVNTAB::FONT_SMALL));
    const Rect& a = _area_graph;
    // Ten cells wide with 2 pixels of margin on each side; the extra row is for the time.
    const int w = 10 * f.cw + 4, h = (n + 1) * f.ch + 4;
    const bool on_screen = _pick_bin >= _offset && _pick_bin < _offset + COLUMNS;
    // When the picked bin is scrolled out of view, the box follows the pointer instead.
    const int px = on_screen ? _area_upper.x + (_pick_bin - _offset) : _ptr_x;
    // The box sits 10 pixels right of the column, or left of it when it would not fit. In an area
    // from 0 to 480 with a box 84 wide the switch comes at 386: column 400 puts the box at 306.
    // The next line does the same vertically with the pointer's row.
    const int x = px >= a.x + a.w - w - 10 ? px - w - 10 : px + 10;
    const int y = _ptr_y >= a.y + a.h - h - 10 ? _ptr_y - h - 10 : _ptr_y + 10;
    M5.Lcd.fillRect(x, y, w, h, BOX_FILL);
    M5.Lcd.drawRect(x, y, w, h, BOX_FRAME);
    for (int i = 0; i < b.n; i++) f.text(x + 2, y + 2 + i * f.ch, b.text[i], b.color[i]);
    char t[16];
    ZVN::snPrintf(t, sizeof t, "<%02d:%02d:%02d>", int(_pick_time.hour), int(_pick_time.minute), int(_pick_time.second));
    // The sample's time goes directly below the last value line.
    f.text(x + 2, y + 2 + b.n * f.ch, t, GREY);
}
