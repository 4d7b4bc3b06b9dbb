// The accelerometer tab's display: set-up, one pass, keys and mouse, the
// redraw with its spectrum, the button labels and the snapshot CSV.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <exception>
#include <ostream>
#include <string>

#include "apps/graph/scr_yul_fifo.hpp"
#include "core/cui/zvn_keyinput.hpp"
#include "core/utils/zvn_printf.hpp"
#include "host/linux_term/zvn_console_out.hpp"
#include "host/zvn_file/zvn_cwd.hpp"
#include "host/zvn_file/zvn_opener.hpp"

namespace {

using XYZT = App_Graph::SCR_YUL_FIFO::XYZT;
using ZVNARD::RGBA;

// At zoom 1 a sample takes one pixel column, so the area holds 512 samples. _window() and
// _write_snapshot() use the same limit as literal 511, 512 and 513, which must change along with
// it.
constexpr int AREA_W = 512;
constexpr int COLUMN_W = 128;
// Left edges of the X, Y and Z spectrum panels, used as screen positions without adding _rA.x. A
// panel is 128 wide, so the first ends at 167 and the next begins at 180.
constexpr int PANEL_X[3] = {40, 180, 320};
constexpr int PANEL_W = 128;
constexpr int BASELINE_UP = 24; // baseline above the bottom of the graph area

constexpr RGBA BG(248, 248, 248), BG_FD(248, 252, 224), BG_HOLD(224, 224, 224), GAP_LINE(248, 224, 224);
constexpr RGBA GRID0(72, 76, 72), GRID(200, 204, 200);
// Indexed by axis in the order X, Y, Z, as are TRACE_LIGHT, AXIS_565 and AXIS_MARK; axis_value()
// fixes that order.
constexpr RGBA TRACE[3] = {RGBA(248, 0, 0), RGBA(0, 128, 0), RGBA(0, 0, 248)};
constexpr RGBA TRACE_LIGHT[3] = {RGBA(248, 128, 128), RGBA(80, 160, 80), RGBA(128, 128, 248)};
constexpr uint16_t AXIS_565[3] = {0xF800, 0x0400, 0x001F};
constexpr uint16_t LABEL_565 = 0xCE79, POS_565 = 0x4A69, TRANSPARENT = 0xFFFF;

const ZVN::ML_STR_LITERAL TITLE = {{L"\x1b[K\x1b[1m加速度グラフ\x1b[0m", L"\x1b[K\x1b[1mAcceleration graph\x1b[0m"}};
const ZVN::ML_STR_LITERAL LBL_SAVE = {{L"(&c)表示ﾃﾞｰﾀ保存", L"(&c)Data Save   "}};
const ZVN::ML_STR_LITERAL LBL_HELP = {{L"[ﾍﾙﾌﾟ(&H)]", L"[HELP(&H)]"}};
const char* const NAV[2] = {"   ｽﾞｰﾑ↑/長押:戻る       PAUSE/ﾃﾞﾓﾃﾞｰﾀ       ｽﾞｰﾑ↓/ﾘｾｯﾄ",
                            "   Zoom↑/Long:BACK       PAUSE/demo data     Zoom↓/RST"};
const ZVN::ML_STR_LITERAL HELP_REF = {
    {L"app_loc:MANUAL/jp/content/usage/screens/main_menu/viewer/graph/graph_duz.html",
     L"app_loc:MANUAL/en/content/usage/screens/main_menu/viewer/graph/graph_duz.html"}};
const ZVN::ML_STR_LITERAL FD_HOLD = {{L"ホールド", L"HOLD"}}, FD_WIN = {{L"解析窓", L"FD_Win"}};
const ZVN::ML_STR_LITERAL RD_HEAD = {{L"[周波数領域:推定]", L"[FreqDomain:Est]"}};
const char* const RD_FREQ[2] = {"\x1b[K 周波数: %3d.%02dHz", "\x1b[K   Freq: %3d.%02dHz"};
const char* const RD_PEAK[2] = {"\x1b[K ピーク:", "\x1b[K   PEAK:"};
const char* const AXIS_MARK[3] = {"\x1b[31;47mＸ\x1b[0m", "\x1b[32;47mＹ\x1b[0m", "\x1b[34;47mＺ\x1b[0m"};
const ZVN::ML_STR_LITERAL RD_SAVING = {{L"[取得ﾃﾞｰﾀ保存中]", L"[now saving capt.]"}};
const ZVN::ML_STR_LITERAL RD_SAVE_FAILED = {{L"\x1b[K\x1b[31m[取得ﾃﾞｰﾀ保存失敗]\x1b[0m", L"\x1b[K\x1b[31m[saving failed]\x1b[0m"}};
const ZVN::ML_STR_LITERAL RD_DISK_FULL = {{L"\x1b[K ディスク容量不足", L"\x1b[K disk full"}};
const ZVN::ML_STR_LITERAL RD_WRITE_ERROR = {{L"\x1b[K 書込みエラー", L"\x1b[K write error"}};
const ZVN::ML_STR_LITERAL RD_SNAP_FAILED = {
    {L"\x1b[31m[表示ﾃﾞｰﾀ保存失敗]\x1b[0m", L"\x1b[31m[Data Save failed]\x1b[0m"}};
const ZVN::ML_STR_LITERAL RD_FOLDER = {{L" (\x1b[4ml\x1b[0m)->保存先開く", L" (\x1b[4ml\x1b[0m)->Open Foldr"}};

// Folds whatever g_lang holds to 0 or 1, so the result can index the two-entry text arrays
// directly.
int lang() { return ZVN::g_lang == 1 ? 1 : 0; }

// The right and bottom edges are outside, so a point on the border of two touching rectangles
// belongs to just one of them.
bool inside(const ZVNARD::Rect& r, int x, int y) { return x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h; }

int axis_value(const XYZT& s, int a) { return a == 0 ? s.x : a == 1 ? s.y : s.z; }

// Empties the label before streaming into it, since << appends; update_view() then brings the
// button in line with the new text.
void set_label(ZVNCUI::ZVN_Button& b, const char* utf8) {
    b._label.resize(0);
    b._label << utf8;
    b.update_view();
}

} // namespace

App_Graph::SCR_YUL_FIFO::SCR_YUL_FIFO(App_Graph& app)
    : TabScreen(app), _pkt_line(&app._trm_log), _parser(app._parser), _btns(this, app._trm_main), _trm_main(app._trm_main) {}

App_Graph::SCR_YUL_FIFO::~SCR_YUL_FIFO() = default;

void App_Graph::SCR_YUL_FIFO::leave() {
    _btns.clear();
    _app.screen_restore();
}

// ---- set-up and one pass

void App_Graph::SCR_YUL_FIFO::setup() {
    M5.Lcd.fillRect(_rA.x, _rA.y, _rA.w, _rA.h, BG);
    _app._trm_log.clear_screen();
    _app.set_title_bar(1);

    ZVNARD::ZVNTerm_M5_Console& m = _trm_main;
    m.clear_screen();
    // The text column starts where the 512 pixels of the graph end, so the two do not draw over
    // each other.
    m.set_draw_area({int16_t(_rA.x + AREA_W), _rA.y, COLUMN_W, _rA.h});
    m.set_view(0, 0, COLUMN_W, _rA.h);
    m.set_font(m.font_id);
    m.set_font(ZVNTAB::FONT_LOG);
    m.clear_screen();
    m << TITLE.get() << ZVN::crlf;

    const int rows = m.rows(), cols = m.cols();
    // The returned indices are kept for relabelling. The handlers call the same methods as the
    // keyboard shortcuts, so both ways behave alike.
    _btn_node = _btns.add(1, 3, L"(&i)ID#-: --------", [this](int i, uint32_t v) { Btn_Press_NODE_Toggle(i, v); });
    _btn_fft = _btns.add(1, 4, L"(&f)SMP#: ###", [this](int i, uint32_t v) { Btn_Press_FFT_Toggle(i, v); });
    UpdateLbl_Btn_FFT();
    // Counted from the bottom row. _show_snapshot_failure() places its message relative to this
    // button, so the two offsets belong together.
    _btn_save = _btns.add(1, uint8_t(rows - 3), LBL_SAVE, [this](int i, uint32_t v) { Btn_Press_CSV_OUT(i, v); });
    _btn_pause = _btns.add(7, uint8_t(rows - 1), L"  PAUSE (& )", [this](int i, uint32_t v) { Btn_Press_PAUSE(i, v); });
    UpdateLbl_PAUSE();
    _btns.add(uint8_t(std::max(cols - 10, 0)), 1, LBL_HELP, [this](int i, uint32_t v) { Btn_Press_HELP(i, v); });
    m.refresh_full();

    _app.set_nav_bar(NAV[lang()]);
}

// A redraw that has come due is done before input is taken. The key and UART queues are then
// drained until they report empty, by KEY_NONE and by a negative value.
void App_Graph::SCR_YUL_FIFO::loop() {
    flush_periodic(ZVNSYS::u32GetTick_ms());
    _btns.check_events();
    if (release_due(ZVNSYS::u32GetTick_ms())) update_screen();
    for (int k; (k = _app.screen_key()) != ZVNCUI::KEY_NONE;) _handle_key(k);
    for (int c; (c = the_uart_queue.pop_front()) >= 0;) parse_a_byte(char(c));
}

// ---- keys and mouse

void App_Graph::SCR_YUL_FIFO::_clamp_zoom() {
    // Keeps the analysed window inside the 512 pixels: 256 samples at zoom 2 and 128 samples at
    // zoom 4 both fill them exactly. Needed after a change of _K or of _N.
    _K = std::clamp(_K, 1, _N == 256 ? 2 : 4);
}

void App_Graph::SCR_YUL_FIFO::_handle_key(int k) {
    using namespace ZVNCUI;
    if (is_mouse_code(k)) {
        const int x = mouse_x(k), y = mouse_y(k);
        switch (mouse_kind(k)) {
        case MOUSE_R_DOWN: Btn_Press_PAUSE(0, 0); return;
        case MOUSE_L_DOWN:
            if (!inside(_rA, x, y)) return;
            // Remembers where the drag began and the offset at that moment. _drag_scroll() works
            // from this start and not from the previous move, so rounding errors do not add up.
            _b_drag = true;
            _b_drag_bar = inside(_rBarStrip, x, y);
            _drag_x = x;
            _drag_y = y;
            _drag_offset = _offset;
            return;
        case MOUSE_MOVE:
            _mouse_x = x;
            _mouse_y = y;
            if (_b_drag) _drag_scroll();
            return;
        case MOUSE_L_UP: _b_drag = false; return;
        case MOUSE_WHEEL:
            // For a wheel event y carries the direction, not a position, so the place is taken
            // from the last MOUSE_MOVE. A positive y zooms out.
            if (!inside(_rA, _mouse_x, _mouse_y) || y == 0) return;
            _K += y > 0 ? -1 : 1;
            break;
        default: return;
        }
        _clamp_zoom();
        update_screen();
        return;
    }
    switch (k) {
    case KEY_ESC:
    case ' ':
    case KEY_BTN_B: Btn_Press_PAUSE(0, 0); return;
    case 'c':
    case 'C': export_sensor_data(); return;
    case 'f':
    case 'F': Btn_Press_FFT_Toggle(0, 0); return;
    case 'h':
    case 'H': Btn_Press_HELP(0, 0); return;
    case 'i':
    case 'I': Btn_Press_NODE_Toggle(0, 0); return;
    case 'l':
    case 'L':
        // Works only while the sensor's CSV is open, which is also when _readouts() shows the (l)
        // hint.
        if (current() && current()->csv_open()) {
            ZVNUTILS::SmplBuf_WChar folder;
            folder << ZVN::the_cwd._dir_log;
            _app.tell_open(ZVN::shell_open_default(folder));
        }
        return;
    case KEY_UP:
    case KEY_BTN_A: _K++; break;
    case KEY_DOWN:
    case KEY_BTN_C: _K = std::max(_K - 1, 1); break;
    // _offset counts samples back from the newest one, so right goes towards 0. The upper limit is
    // not known here; _window() applies it on the redraw.
    case KEY_RIGHT: _offset = std::max(_offset - 1, 0); break;
    case KEY_LEFT: _offset++; break;
    case KEY_BTN_B_LONG: put_demo_data(); return;
    default: return;
    }
    _clamp_zoom();
    update_screen();
}

void App_Graph::SCR_YUL_FIFO::_drag_scroll() {
    // s is the number of samples per pixel at zoom 1, in sixteenths. On the graph, at zoom 2, a
    // drag of 20 pixels to the right gives -20 * 16 / 2 / 16 = -10, so the view moves 10 samples
    // back in time.
    int32_t s = 16;
    if (_b_drag_bar) {
        const _DATA* d = current();
        const int32_t c = d ? d->disp->count() : 0;
        // On the bar a pixel stands for a share of the whole queue. With 1024 samples at zoom 1,
        // s0 is 32, two samples per pixel if the strip is as wide as the area. The division by _K
        // below cancels the zoom in s0. The sign is turned because moving the indicator right
        // leads to newer data.
        const int32_t s0 = (c == 0 || _L == 0) ? 16 : c * 16 / (AREA_W / _K);
        s = -std::max(int32_t(_rA.w) * s0 / int32_t(_rBarStrip.w), int32_t(16));
    }
    int32_t d = (_drag_x - _mouse_x) * s / _K;
    d /= 16;
    _offset = std::max(_drag_offset - d, 0);
    update_screen();
}

// ---- buttons and labels

void App_Graph::SCR_YUL_FIFO::UpdateLbl_Btn_Node(int slot) {
    // A negative index means the button has not been made yet; the slot is checked before it is
    // used on _slots.
    if (_btn_node < 0 || slot < 0 || slot >= SLOTS) return;
    char b[48];
    if (_slots[slot].sid) ZVN::snPrintf(b, sizeof b, "(&i)ID#%d: %08X", slot, unsigned(_slots[slot].sid));
    else ZVN::snPrintf(b, sizeof b, "(&i)ID#-: --------");
    set_label(_btns[_btn_node], b);
}

void App_Graph::SCR_YUL_FIFO::UpdateLbl_Btn_FFT() {
    if (_btn_fft < 0) return;
    char b[32];
    ZVN::snPrintf(b, sizeof b, "(&f)SMP#: %03d", int(_N));
    set_label(_btns[_btn_fft], b);
}

void App_Graph::SCR_YUL_FIFO::UpdateLbl_PAUSE() {
    if (_btn_pause < 0) return;
    set_label(_btns[_btn_pause], _b_pause ? "＞ PAUSED(& )" : "□ PAUSE (& )");
}

void App_Graph::SCR_YUL_FIFO::Btn_Press_NODE_Toggle(int, uint32_t) {
    locate_data_buffer(0, false);
    // Zero means no spectrum to hold. Without this the gate could go on showing the window held
    // from the previously selected sensor.
    _t_spectrum = 0;
    _offset = 0;
    _K = 1;
    UpdateLbl_Btn_Node(_i_cur);
    update_screen();
}

void App_Graph::SCR_YUL_FIFO::Btn_Press_FFT_Toggle(int, uint32_t) {
    // _N and _D change together: _N / 2 bars of _D pixels fill the 128-pixel panel for all three
    // lengths, 32 * 4, 64 * 2 and 128 * 1.
    if (_N == 64) _N = 128, _D = 2;
    else if (_N == 128) _N = 256, _D = 1;
    else _N = 64, _D = 4;
    // _held still has the old number of entries, and a hold would read it with the new _N, so the
    // hold has to end here.
    _t_spectrum = 0;
    _clamp_zoom();
    UpdateLbl_Btn_FFT();
    update_screen();
}

void App_Graph::SCR_YUL_FIFO::Btn_Press_CSV_OUT(int, uint32_t) { export_sensor_data(); }

void App_Graph::SCR_YUL_FIFO::Btn_Press_PAUSE(int, uint32_t) {
    _b_pause = !_b_pause;
    UpdateLbl_PAUSE();
    update_screen();
}

void App_Graph::SCR_YUL_FIFO::Btn_Press_HELP(int, uint32_t) { _app.tell_open(ZVN::shell_open_help(HELP_REF.get())); }

// ---- redraw

const XYZT& App_Graph::SCR_YUL_FIFO::_entry(Queue& h, int i) {
    // i counts back from the newest sample shown. _held is stored oldest first, so i = 0 is its
    // entry _N - 1. During a hold it stands in for the newest _N samples, and older ones still
    // come from the queue.
    if (_b_hold && i < _N) return _held._at(_N - 1 - i);
    return h._at(_M - i);
}

// Sets the range to draw, queue indices _first to _M with _L entries, and corrects _offset. With c
// = 1000, no offset and zoom 4, _M is 999 and 128 samples fit, so _first is 872. An empty queue
// gives _M = -1 and _L = 0, and the drawing loops then do nothing.
void App_Graph::SCR_YUL_FIFO::_window(int32_t c) {
    const int32_t l0 = AREA_W / _K;
    if (c > 63) {
        _M = c - 1 - _offset;
        // Scrolling back stops when the oldest 64 samples are in view. With c = 1000 and an offset
        // of 950, _M would be 49; it becomes 63 and the offset 936, which again satisfies _M = c -
        // 1 - _offset.
        if (_M <= 62) {
            _M = 63;
            _offset = c - 64;
            if (_K > 1 && l0 < 64) _first = 64 - l0, _L = l0;
            else _first = 0, _L = 64;
            return;
        }
    } else {
        _M = c - 1;
        _offset = 0;
    }
    _first = std::max(_M - 511, 0);
    _L = _M - _first + 1;
    if (_K > 1 && l0 < _L) {
        _first = _M - l0 + 1;
        _L = l0;
    }
}

// Decides whether the spectrum is fresh, held or absent; at most one of the two flags ends up set.
// It needs _M and _L, so _window() must run first.
void App_Graph::SCR_YUL_FIFO::_spectrum_gate(Queue& h) {
    _b_valid = _b_hold = false;
    const uint32_t now = ZVNSYS::u32GetTick_ms();
    if (_N <= _L) {
        bool ok = true;
        // One gap in the newest _N samples shown rules the window out, since the transform takes
        // the samples as evenly spaced.
        for (int i = _M - _N + 1; ok && i <= _M; i++) ok = !h._at(i).is_gap();
        if (ok) {
            _held.clear();
            for (int i = _M - _N + 1; i <= _M; i++) _held._push(h._at(i));
            // A tick of 0 is stored as 1, because 0 is the mark for no spectrum.
            _t_spectrum = now ? now : 1;
            _b_valid = true;
            return;
        }
    }
    // The unsigned difference stays right when the millisecond tick wraps round. _held is left
    // untouched here, so the last good window is what gets drawn.
    if (_t_spectrum != 0 && now - _t_spectrum <= HOLD_MS) _b_hold = true;
}

void App_Graph::SCR_YUL_FIFO::_draw_spectrum() {
    ZVNARD::LcdScreen& lcd = M5.Lcd;
    const ZVNFONT::FontDef& f = ZVNFONT::queryFont(ZVNTAB::FONT_LOG);
    const int cw = f.pitch_width();
    // _N samples enclose _N - 1 intervals. p is the mean interval in 1/1024 ms and _fs the rate in
    // hundredths of a hertz: 64 samples over 630 ms give p = 10240 and _fs = 10000, that is 100.00
    // Hz. Time stamps that run backwards wrap to a huge span and, like a span of 0, end in a rate
    // of 0 instead of a division by zero.
    const uint32_t span = _held._at(_N - 1).t_smpl - _held._at(0).t_smpl;
    const int32_t p = span <= 99999 ? int32_t(uint64_t(span) * 1024 / uint32_t(_N - 1)) : 0;
    _fs = p ? 102400000 / p : 0;

    const wchar_t* lbl = _b_hold ? FD_HOLD.get() : FD_WIN.get();
    const int w = int(ZVNCUI::text_width(lbl, uint32_t(std::wcslen(lbl))));
    ZVNARD::drawChar(f, _rA.x + _rA.w - 1 - w * cw, _rA.y, lbl, LABEL_565, TRANSPARENT, 0, M5);

    const int base = _rA.y + _rA.h - BASELINE_UP;
    const int hmax = 7 * _rA.h / 8;
    static const char* const LETTER[3] = {"X", "Y", "Z"};
    for (int a = 0; a < 3; a++) {
        std::complex<double>* in = _fft.in();
        // Samples are in thousandths of a G; the transform is fed with G, so _mag and the peak
        // readout are in G as well.
        for (int i = 0; i < _N; i++) in[i] = std::complex<double>(axis_value(_held._at(i), a) / 1000.0, 0.0);
        const std::complex<double>* out = _fft.forward(_N);
        ZVNARD::drawChar(f, PANEL_X[a], base, LETTER[a], AXIS_565[a], TRANSPARENT, 0, M5);
        double best = -1;
        _peak_k[a] = 0;
        for (int k = 0; k < _N / 2; k++) {
            const double m = out ? std::abs(out[k]) / _N : 0.0;
            _mag[a][k] = m;
            // 256 pixels per G, rounded to the nearest: 0.1 G gives a bar of 26 pixels. The cap
            // keeps tall bars, such as the constant part at k = 0, within 7/8 of the area height.
            const int h = std::min(int(std::floor(m * 256 + 0.5)), hmax);
            const RGBA col = (k & 1) ? TRACE[a] : TRACE_LIGHT[a];
            if (h > 0) lcd.fillRect(PANEL_X[a] + _D * k, base - h, _D, h, col);
            // Bin 0 is the constant part, which gravity alone can make the largest, so it is drawn
            // but cannot be the peak. Starting best at -1 lets bin 1 win even when the magnitudes
            // are all zero.
            if (k >= 1 && m > best) {
                best = m;
                _peak_k[a] = uint32_t(k);
            }
        }
        lcd.drawLine(PANEL_X[a], base, PANEL_X[a] + PANEL_W - 1, base, RGBA(0, 0, 0));
    }
}

void App_Graph::SCR_YUL_FIFO::_draw_traces(Queue& h) {
    ZVNARD::LcdScreen& lcd = M5.Lcd;
    const int lh = ZVNFONT::queryFont(ZVNTAB::FONT_LOG).pitch_height();
    // u keeps the traces one text line away from the top and bottom edges.
    const int mid = _rA.y + _rA.h / 2, u = _rA.h / 2 - lh;
    int px = 0, py[3] = {};
    bool prev = false;
    for (int i = 0; i < _L; i++) {
        const XYZT& s = _entry(h, i);
        // Forgetting the previous point breaks the line here, so no stroke is drawn across missing
        // samples.
        if (s.is_gap()) {
            prev = false;
            continue;
        }
        const int x = _rA.x + _rA.w - 1 - _K * i;
        // With a fresh spectrum, samples older than the analysed window are drawn pale, so the
        // strong part shows what the spectrum was made from.
        const RGBA* col = (_b_valid && i >= _N) ? TRACE_LIGHT : TRACE;
        for (int a = 0; a < 3; a++) {
            // 64 pixels per G, the same scale as GRID_LINES: 1000 lands on the +1G line. Change
            // both together.
            const int v = std::clamp(axis_value(s, a) * 64 / 1000, -u, u);
            const int y = mid - v;
            lcd.writePixel(x, y, col[a]);
            if (prev) lcd.drawLine(x, y, px, py[a], col[a]);
            py[a] = y;
        }
        px = x;
        prev = true;
    }
}

void App_Graph::SCR_YUL_FIFO::_draw_labels(Queue& h, int32_t c) {
    // With nothing in view _first and _M do not name entries that could be read below.
    if (_L <= 0) return;
    const ZVNFONT::FontDef& f = ZVNFONT::queryFont(ZVNTAB::FONT_LOG);
    const int cw = f.pitch_width(), lh = f.pitch_height();
    const int y = _rA.y + _rA.h - 1 - lh;
    char b[48];
    const XYZT& oldest = h._at(_first);
    // The number counts from the newest sample in the queue, which is 1. A gap gets dashes in
    // place of a sample time.
    if (oldest.is_gap()) ZVN::snPrintf(b, sizeof b, "[%04d/---]", int(c - _first));
    else ZVN::snPrintf(b, sizeof b, "[%04d/%ums]", int(c - _first), unsigned(oldest.t_smpl));
    ZVNARD::drawChar(f, _rA.x + cw / 2, y, b, POS_565, TRANSPARENT, 0, M5);
    if (_b_hold) ZVN::snPrintf(b, sizeof b, "[HOLD/%ums]", unsigned(_held._at(_N - 1).t_smpl));
    else ZVN::snPrintf(b, sizeof b, "[%04d/%ums]", int(c - _M), unsigned(h._at(_M).t_smpl));
    const int w = int(std::strlen(b)) * cw;
    ZVNARD::drawChar(f, _rA.x + _rA.w - cw / 2 - w, y, b, POS_565, TRANSPARENT, 0, M5);
}

void App_Graph::SCR_YUL_FIFO::_draw_scroll_bar(int32_t c) {
    if (c - 1 <= 0) return;
    ZVNARD::LcdScreen& lcd = M5.Lcd;
    const ZVNARD::Rect& in = _rScrollInner;
    // Maps queue index 0 to c - 1 onto the inner width; the early return keeps the divisor above
    // zero. With c = 1001, _first = 489, _M = 1000 and a width of 200, the indicator runs from 97
    // to 200. The products are 64-bit to avoid overflow.
    const int a = int(int64_t(_first) * in.w / (c - 1)), b = int(int64_t(_M) * in.w / (c - 1));
    _rIndicator = {int16_t(in.x + a), in.y, uint16_t(std::max(b - a, 0)), in.h};
    lcd.drawRect(_rScroll.x, _rScroll.y, _rScroll.w, _rScroll.h, RGBA(120, 120, 120));
    lcd.fillRect(in.x, in.y, in.w, in.h, RGBA(80, 80, 80));
    if (_rIndicator.w < in.w) lcd.fillRect(_rIndicator.x, _rIndicator.y, _rIndicator.w, _rIndicator.h, RGBA(160, 160, 160));
}

void App_Graph::SCR_YUL_FIFO::_readouts() {
    ZVNARD::ZVNTerm_M5_Console& m = _trm_main;
    UpdateLbl_Btn_Node(_i_cur);
    m << "\x1b[0m";
    if (_b_valid || _b_hold) {
        m.move_cursor(0, 6);
        m << RD_HEAD.get() << ZVN::crlf;
        ZVN::fPrintf(m, RD_FREQ[lang()], int(_fs / 100), int(_fs % 100));
        m << ZVN::crlf << RD_PEAK[lang()] << ZVN::crlf;
        for (int a = 0; a < 3; a++) {
            const double pk = _mag[a][_peak_k[a]];
            // Peaks of 0.02 G or less get no frequency, as the largest bin says little at that
            // level. Otherwise bin 8 of 64 at _fs = 10000 gives 1250, shown as 12.50Hz.
            if (pk > 0.02) {
                const int32_t f = int32_t(int64_t(_peak_k[a]) * _fs / _N);
                m << "  " << AXIS_MARK[a];
                ZVN::fPrintf(m, " %3d.%02dHz %1.2f", int(f / 100), int(f % 100), pk);
            } else {
                m << "\x1b[K  " << AXIS_MARK[a] << "       Hz";
            }
            m << ZVN::crlf;
        }
    } else {
        // Covers the heading, the frequency, the peak title and the axis rows, so no figures from
        // an earlier spectrum remain.
        for (int r = 6; r <= 12; r++) ZVNCUI::blank_term_row(m, r);
    }
    ZVNCUI::blank_term_row(m, 15); // where a long reason runs on
    if (current() && current()->csv_open()) {
        m.move_cursor(0, 13);
        m << RD_SAVING.get();
        m.move_cursor(0, 14);
        m << RD_FOLDER.get();
    } else if (current() && current()->csv_end != _DATA::CsvEnd::NONE) {
        const int e = current()->csv_errno;
        m.move_cursor(0, 13);
        m << RD_SAVE_FAILED.get();
        m.move_cursor(0, 14);
        // Full disk, exhausted quota and file size limit share one message and are tested first,
        // whether the file could not be made or failed later.
        if (e == ENOSPC || e == EDQUOT || e == EFBIG) {
            m << RD_DISK_FULL.get();
        } else if (current()->csv_end == _DATA::CsvEnd::NOT_MADE) {
            m << "\x1b[K ";
            write_wrapped(m, std::strerror(e));
        } else {
            m << RD_WRITE_ERROR.get();
        }
    }
}

// The order matters: _window() fixes the range, the gate sets the flags and _held from it, and the
// drawing follows from back to front. _readouts() comes last because it prints _fs and the peaks
// found by _draw_spectrum().
void App_Graph::SCR_YUL_FIFO::update_screen() {
    _DATA* d = current();
    if (!d) return;
    ZVNARD::LcdScreen& lcd = M5.Lcd;
    Queue& h = *d->disp;
    const int32_t c = h.count();
    _window(c);
    _spectrum_gate(h);

    if (!_b_valid && !_b_hold) {
        lcd.fillRect(_rA.x, _rA.y, _rA.w, _rA.h, BG);
    } else {
        lcd.fillRect(_rA.x, _rA.y, _rA.w - _N, _rA.h, BG);
        lcd.fillRect(_rA.x + _rA.w - _K * _N, _rA.y, _K * _N, _rA.h, _b_hold ? BG_HOLD : BG_FD);
    }
    for (int i = 0; i < _L; i++) {
        // The newest _N positions show held samples during a hold, and those have no gaps; the
        // queue's gaps there would not match the trace.
        if (_b_hold && i < _N) continue;
        if (h._at(_M - i).is_gap()) {
            const int x = _rA.x + _rA.w - 1 - _K * i;
            lcd.drawLine(x, _rA.y, x, _rA.y + _rA.h - 1, GAP_LINE);
        }
    }

    const ZVNFONT::FontDef& f = ZVNFONT::queryFont(ZVNTAB::FONT_LOG);
    const int mid = _rA.y + _rA.h / 2;
    static const struct {
        int dy;
        const char* label;
    } GRID_LINES[5] = {{0, "0G"}, {-64, "+1G"}, {64, "-1G"}, {-128, "+2G"}, {128, "-2G"}};
    for (const auto& g : GRID_LINES) {
        lcd.drawLine(_rA.x, mid + g.dy, _rA.x + _rA.w - 1, mid + g.dy, g.dy ? GRID : GRID0);
        ZVNARD::drawChar(f, _rA.x + 4, mid + g.dy, g.label, LABEL_565, TRANSPARENT, 0, M5);
    }

    if (_b_valid || _b_hold) {
        _draw_spectrum();
    } else {
        // Clears the results of an earlier spectrum, so that they are not taken for those of the
        // present view.
        _fs = 0;
        _peak_k[0] = _peak_k[1] = _peak_k[2] = 0;
    }
    _draw_traces(h);
    _draw_labels(h, c);
    _draw_scroll_bar(c);
    _readouts();
}

// ---- snapshot CSV

void App_Graph::SCR_YUL_FIFO::export_single_data_fft(std::ostream& out, int k, bool newline) {
    char b[96];
    if (k < 0) {
        // Five empty fields, one for each spectrum column, so the label and info columns stay in
        // place.
        out << ",,,,,";
    } else {
        if (k == 0) out << ",DC,0";
        else {
            // Bin 5 of 64 at _fs = 10000 gives 781 in hundredths, written as 7.81.
            ZVN::snPrintf(b, sizeof b, ",%d,%.2f", k, int32_t(int64_t(k) * _fs / _N) / 100.0);
            out << b;
        }
        ZVN::snPrintf(b, sizeof b, ",%1.3f,%1.3f,%1.3f", _mag[0][k], _mag[1][k], _mag[2][k]);
        out << b;
    }
    if (newline) {
        out << '\n';
        out.flush();
    }
}

// Saves the view as the last redraw left it, using its _M, _fs, _mag and hold state. A failed
// open, a stream error and an exception all end as text in why, which alone decides between
// discarding the file and opening it.
void App_Graph::SCR_YUL_FIFO::export_sensor_data() {
    _DATA* d = current();
    if (!d || _L == 0) return;
    ZVN::ZvnLogFile f("acc_snap_", "csv", true);
    std::string why;
    try {
        if (f.open(true)) {
            _write_snapshot(f.os(), *d, f.time_opened());
            f.flush();
        }
        if (f.error()) why = std::strerror(f.error());
    } catch (const std::exception& e) {
        why = e.what();
    }
    // Called on success too: an empty reason just wipes the message of an earlier failure.
    _show_snapshot_failure(why);
    if (!why.empty()) {
        // All of the snapshot or nothing of it.
        ZVNCON::console_line("SCR_YUL_FIFO::export_sensor_data(): not saved: " + why + (*f.path() ? ": " : "") + f.path());
        f.discard();
        return;
    }
    f.close();
    ZVNSYS::Sleep_ms(100);
    _app.tell_open(f.shell_open());
}

void App_Graph::SCR_YUL_FIFO::_write_snapshot(std::ostream& os, const _DATA& d, const ZVNSYS::ZvnLocalTime& opened) {
    Queue& h = *d.disp;
    // The table has 512 rows however few samples there are, with the padding in front. With _M =
    // 99, R is 100: rows 1 to 412 are empty and the samples take rows 413 to 512.
    const int32_t R = std::min(_M + 1, int32_t(512));
    const bool spec = _b_valid || _b_hold;
    _INFO info;
    export_info_append_generic_info(info, d.sid, opened);
    ZVN::fPrintf(info.add("Samples"), "%d", int(R));
    if (spec) {
        ZVN::fPrintf(info.add("FD_Len"), "%d", int(_N));
        ZVN::fPrintf(info.add("FD_Start#"), "%d", int(513 - _N));
        ZVN::fPrintf(info.add("FD_Freq[Hz]"), "%.2f", _fs / 100.0);
    }
    os << "#,T_PKT[ms],SEQ,T_SMPL[ms],X[G],Y[G],Z[G]" << ",FD#,Hz,X,Y,Z" << ",Label,Info" << '\n';
    int32_t row = 1;
    for (; row <= 512 - R; row++) {
        export_single_data(os, row, XYZT{}, false);
        export_single_data_fft(os, -1, false);
        info.csv_out(os);
        os << '\n';
    }
    for (int32_t j = 0; j < R; j++, row++) {
        // Position inside the analysed window, negative before it starts. It reaches 0 in row 513
        // - _N, the FD_Start# value, which is row 449 for 64 samples. The _N / 2 bins are listed
        // from that row on.
        const int32_t fd = j - (R - _N);
        const XYZT& e = (_b_hold && fd >= 0) ? _held._at(fd) : h._at(_M - R + 1 + j);
        export_single_data(os, row, e, false);
        export_single_data_fft(os, (spec && fd >= 0 && fd < _N / 2) ? fd : -1, false);
        info.csv_out(os);
        os << '\n';
    }
}

void App_Graph::SCR_YUL_FIFO::_show_snapshot_failure(const std::string& why) {
    ZVNARD::ZVNTerm_M5_Console& m = _trm_main;
    const int r = m.rows() - 7; // a blank row before the button
    // The rows are cleared before the test, so an old message goes even if there is no new one.
    // They are rows - 7 to rows - 5; the button is at rows - 3.
    for (int i = r; i < r + 3; i++) ZVNCUI::blank_term_row(m, i);
    if (why.empty()) return;
    m.move_cursor(0, uint8_t(r));
    m << RD_SNAP_FAILED.get();
    m.move_cursor(0, uint8_t(r + 1));
    m << " ";
    write_wrapped(m, why.c_str());
}
