#pragma once
// Terminal model: a ring of rows of attributed cells, a cursor, a small
// ANSI escape-sequence subset and a mask of rows to draw again. Drawing is
// left to subclasses (refresh()).
#include <cstdint>
#include <memory>

#include "core/utils/zvn_buffer.hpp"
#include "core/utils/zvn_printf.hpp"
#include "core/utils/zvn_stream.hpp"
#include "core/utils/zvn_utf8.hpp"

namespace ZVNTERM {

// True for characters that take two display columns.
constexpr bool is_wide_char(uint32_t c) {
    c &= 0xFFFF;
    return !(c <= 0xFF || (c >= 0xFF61 && c <= 0xFF9F));
}
constexpr int char_width(uint32_t c) { return is_wide_char(c) ? 2 : 1; }

// Attribute bits of a cell.
enum : uint16_t {
    ATTR_FG_MASK = 0x0007,   // foreground colour number
    ATTR_FG_SET = 0x0008,    // foreground colour given (else the default)
    ATTR_FG_BITS = 0x000F,
    ATTR_BG_MASK = 0x0070,   // background colour number << 4
    ATTR_BG_SET = 0x0080,
    ATTR_BG_BITS = 0x00F0,
    ATTR_BOLD = 0x0100,
    ATTR_REVERSE = 0x0200,
    ATTR_UNDERLINE = 0x0400,
};

// The attribute of the red '_' that marks a wrapped line.
constexpr uint16_t WRAP_MARK_ATTR = ATTR_FG_SET | 1;

// One cell: a 16-bit character (0 = empty) and its attribute.
struct GChar {
    uint16_t chr = 0;
    uint16_t attr = 0;

    constexpr GChar() = default;
    constexpr GChar(uint16_t c, uint16_t a) : chr(c), attr(a) {}
    constexpr bool is_wide() const { return is_wide_char(chr); }
    constexpr int width() const { return char_width(chr); }
    constexpr bool operator==(const GChar&) const = default;
};

// One terminal line: a view of columns cells of the terminal's storage.
using GBuffer = ZVNUTILS::SimpleBuffer<GChar, ZVNUTILS::_SimpleBuffer_DummyStreamOut, 0>;

// Command codes of finished escape sequences.
enum : uint8_t {
    ESCCMD_IGNORE = 0x80,
    ESCCMD_CUP = 0x81,   // cursor position
    ESCCMD_CUU = 0x82,   // up
    ESCCMD_CUD = 0x83,   // down
    ESCCMD_CUF = 0x84,   // forward
    ESCCMD_CUB = 0x85,   // back
    ESCCMD_ED = 0x86,    // erase display
    ESCCMD_EL = 0x87,    // erase line
    ESCCMD_CHA = 0x88,   // cursor to column
    ESCCMD_SGR = 0x89,   // attributes
    ESCCMD_MODE = 0x8A,  // screen mode
};

// Final characters and their command codes, ended by a zero pair.
extern const uint8_t U8CMDTBL[][2];

// Escape-sequence parser, fed one character at a time.
class EscSeq {
public:
    enum : uint8_t { ST_IDLE = 0, ST_ESC = 1, ST_CSI = 2, ST_CSI_EQ = 3, ST_NUM = 5 };
    static constexpr int MAX_PARAMS = 8;

    uint8_t esc_seen = 0;
    uint8_t bracket_seen = 0;
    uint8_t len = 0;         // characters taken since ESC (saturating)
    uint8_t state = ST_IDLE; // >= 0x80: finished, the value is the command code
    uint8_t ret_state = ST_IDLE;
    uint8_t final_chr = 0;
    uint8_t n_params = 0;
    uint8_t params[MAX_PARAMS] = {};

    void reset() {
        esc_seen = bracket_seen = 0;
        len = 0;
        state = ret_state = ST_IDLE;
        final_chr = 0;
        n_params = 0;
        for (uint8_t& p : params) p = 0;
        _num_stored = false;
    }
    // Starts a sequence, as an ESC taken in any state does.
    void begin() {
        reset();
        esc_seen = 1;
        len = 1;
        state = ST_ESC;
    }
    // Takes one character; true when a sequence has just finished. Digits
    // inside a number, the bulk of most sequences, are taken here.
    bool operator<<(wchar_t c) {
        if (len < 0xFF) len++;
        if (c >= '0' && c <= '9') {
            if (state == ST_NUM) {
                if (_num_stored) {
                    const unsigned v = params[n_params - 1] * 10u + unsigned(c - '0');
                    if (v <= 255) params[n_params - 1] = uint8_t(v);
                }
                return false;
            }
            if (state == ST_CSI || state == ST_CSI_EQ) {
                _num_stored = n_params < MAX_PARAMS;
                if (_num_stored) params[n_params++] = uint8_t(c - '0');
                ret_state = state;
                state = ST_NUM;
                return false;
            }
        } else if (state == ST_ESC) {
            if (c == '[') bracket_seen = 1;
            state = c == '[' ? ST_CSI : ST_IDLE;
            return false;
        } else if (c == ';') {
            // Ends a number; skipped in both parameter states.
            if (state == ST_NUM) state = ret_state;
            if (state == ST_CSI || state == ST_CSI_EQ) return false;
        }
        return _step(c);
    }

    bool is_idle() const { return state == ST_IDLE; }
    bool is_finished() const { return state >= 0x80; }
    uint8_t command() const { return is_finished() ? state : 0; }
    // Parameter i, 0 when missing.
    uint8_t param(int i) const { return i >= 0 && i < n_params ? params[i] : 0; }

private:
    bool _num_stored = false; // the number being read has a parameter slot
    bool _step(wchar_t c);
};

// Result of mapping a screen position to a cell.
struct TermCoord {
    int16_t col = 0;
    int16_t row = 0;
    bool valid = false;
};

class ITerm : public ZVN::IStreamOut {
public:
    static constexpr int MAX_ROWS = 64; // one bit per row in the dirty mask
    static constexpr uint64_t ALL_ROWS = ~uint64_t(0);

    // Refresh request bits.
    enum : uint8_t { REQ_CLEAR = 1, REQ_WHOLE_LINES = 2, REQ_SCREEN_MODE = 4 };
    // Cursor modes.
    enum : uint8_t { CURSOR_HIDDEN = 0, CURSOR_SHOWN = 1, CURSOR_BLINK = 2 };

protected:
    int _pending = -1;  // character held back by the deferred wrap
    EscSeq _esc;

public:
    uint8_t auto_wrap = 1; // 1 = wrap at the right margin, 0 = cut

protected:
    int16_t _cur_row = 0;
    int16_t _cur_col = 0; // cell index in the cursor's line
    uint16_t _bottom = 0; // ring slot of the bottom screen row
    std::unique_ptr<GBuffer[]> _lines;
    std::unique_ptr<GChar[]> _cells;
    uint16_t _cell_count = 0;
    uint8_t _n_lines = 0; // line records allocated
    uint8_t _last_row = 0;
    uint8_t _last_col = 0;
    uint8_t _max_rows = 0;
    uint8_t _max_cols = 0;

public:
    uint64_t dirty = 0;      // bit r: screen row r must be drawn; ALL_ROWS: everything
    uint8_t refresh_req = 0; // REQ_* bits for the next refresh
    uint16_t attr = 0;       // attribute of written cells
    uint16_t clear_attr = 0; // attribute at the last clear (blank space)
    uint8_t screen_mode = 0; // set by ESC [ n h; applied by the subclass
    uint8_t cursor_mode = CURSOR_HIDDEN;
    uint8_t visible = 1;     // 0 = refresh does nothing

protected:
    ZVNUTILS::Utf8Decoder _utf8;

    // Ring slots whose line holds no wide cell: there a cell index is its
    // display column, and no width needs adding up. A line handed out by
    // the non-const line() loses its bit until it is emptied or rescanned.
    uint64_t _narrow = ALL_ROWS;

    // Display width of the cells before (_wc_row, _wc_col), valid while
    // _wc_gen == _gen (every change of cells other than by writing bumps _gen).
    uint32_t _gen = 0;
    uint32_t _wc_gen = ~0u;
    int16_t _wc_row = -1;
    int16_t _wc_col = -1;
    int _wc_width = 0;

public:
    ITerm(uint8_t max_cols, uint8_t max_rows);
    ~ITerm() override;
    ITerm(const ITerm&) = delete;
    ITerm& operator=(const ITerm&) = delete;

    // Byte hook: UTF-8 decoding, then write().
    ZVN::IStreamOut& operator()(char c) override;
    ZVN::IStreamOut& write_w(wchar_t c) override;
    // Draws what is dirty.
    virtual void refresh() = 0;
    // Maps a position on the drawing surface to a cell (the base: unchanged).
    virtual TermCoord get_term_coord_from_screen(short x, short y);

    // The terminal engine: one character or control.
    void write(wchar_t ch);

    // Column is a display column; both are clamped to the screen.
    void move_cursor(uint8_t column, uint8_t row);
    void clear_screen();
    // Changes the size within the maxima; empties the screen.
    void resize_screen(uint8_t columns, uint8_t rows);
    // Copies rows() x cols() cells in screen order (0 beyond line ends).
    void get_screen_buf(GChar* out) const;
    // Puts back a screen saved by get_screen_buf (cells of code 0 skipped).
    void set_screen_buf(const GChar* in, uint8_t columns, uint8_t rows);
    // Writes the text of the screen, rows separated by CR LF.
    ZVN::IStreamOut& operator>>(ZVN::IStreamOut& out) const;

    // Size.
    uint8_t cols() const { return uint8_t(_last_col + 1); }
    uint8_t rows() const { return uint8_t(_last_row + 1); }
    uint8_t last_col() const { return _last_col; }
    uint8_t last_row() const { return _last_row; }
    uint8_t max_cols() const { return _max_cols; }
    uint8_t max_rows() const { return _max_rows; }

    // Cursor.
    int16_t cursor_row() const { return _cur_row; }
    int16_t cursor_col() const { return _cur_col; }
    // Display column of the cursor (widths of the cells before it).
    int cursor_disp_col() const;
    bool has_pending() const { return _pending >= 0; }

    // Rows, by screen row (0 = top). Take line() again after writing to the
    // terminal before changing cells through it: the terminal keeps a cache
    // of display widths that every call of the non-const line() drops.
    GBuffer& line(int row) {
        _gen++;
        _narrow &= ~row_bit(_slot(row));
        return _lines[_slot(row)];
    }
    const GBuffer& line(int row) const { return _lines[_slot(row)]; }
    // Display width of the first n cells of a row (cells past the end count 1).
    int disp_width(int row, int n) const;
    // Cell index covering display column dcol on a row.
    int cell_at_disp_col(int row, int dcol) const;

    // Dirty rows and refresh requests.
    static constexpr uint64_t row_bit(int row) { return uint64_t(1) << (row & 63); }
    void set_dirty(int row) { if (row >= 0 && row < MAX_ROWS) dirty |= row_bit(row); }
    void set_dirty_all() { dirty = ALL_ROWS; }
    bool is_dirty(int row) const { return (dirty & row_bit(row)) != 0; }
    bool is_all_dirty() const { return dirty == ALL_ROWS; }
    void clear_dirty() { dirty = 0; refresh_req = 0; }
    // Everything dirty, clear first, whole lines, then refresh().
    void refresh_full() { dirty = ALL_ROWS; refresh_req |= REQ_CLEAR | REQ_WHOLE_LINES; refresh(); }

    void set_visible(bool v) { visible = v ? 1 : 0; }
    bool is_visible() const { return visible != 0; }
    void set_cursor(uint8_t mode) { cursor_mode = mode; }

    // Stream operators returning the terminal, so that chains stay on it.
    ITerm& operator<<(const char* s) { ZVN::IStreamOut::operator<<(s); return *this; }
    ITerm& operator<<(const wchar_t* s) { ZVN::IStreamOut::operator<<(s); return *this; }
    ITerm& operator<<(const ZVN::IStreamSpecial& sp) { ZVN::IStreamOut::operator<<(sp); return *this; }
    ITerm& operator<<(const ZVN::_printobj& p) { ZVN::IStreamOut::operator<<(p); return *this; }

protected:
    int _slot(int row) const {
        // One subtraction covers every screen row; no division per character.
        const unsigned n = unsigned(_last_row) + 1u;
        unsigned s = unsigned(_bottom) + 1u + unsigned(row);
        if (s >= n) s -= n;
        return int(s < n ? s : s % n);
    }
    bool _is_narrow(int row) const { return (_narrow & row_bit(_slot(row))) != 0; }
    // Sets the row's bit when none of its cells is wide.
    void _rescan_narrow(int row);
    void _init_buff();
    void _empty_lines();
    void _line_feed();
    void _deferred_wrap(uint16_t ch);
    void _put_char(uint16_t ch);
    void _run_command(uint8_t cmd);
    void _set_attrs();
    void _erase_line(uint8_t mode);
    void _move_vert(int new_row);
    void _goto_disp_col(int row, int dcol);
    int _cell_at(int row, int dcol, int& width_before) const;
    void _set_cursor_cell(int row, int dcol);
};

// Writes the escape sequence that sets an attribute.
class TermAttr : public ZVN::IStreamSpecial {
public:
    uint16_t attr;
    explicit TermAttr(uint16_t a = 0) : attr(a) {}
    ZVN::IStreamOut& operator()(ZVN::IStreamOut& out) const override;
};

} // namespace ZVNTERM

namespace ZVN {

// A number written to a terminal in a fixed field.
struct _print_double {
    double value;
    bool valid;
    explicit _print_double(double v, bool ok = true) : value(v), valid(ok) {}
    // The field's text into s (n >= 16); returns s.
    const char* format(char* s, size_t n) const;
};

} // namespace ZVN

namespace ZVNTERM {
ITerm& operator<<(ITerm& t, int v);
ITerm& operator<<(ITerm& t, ZVN::_print_double&& d);

// Writes UTF-8 text at the cursor, going on at column 0 of the next rows
// where it does not fit, broken by the one line-break rule
// (core/utils/zvn_line_break.hpp), its own line ends in place of the
// terminal's wrapping: no character is lost at a row's end.
void write_wrapped(ITerm& t, const char* utf8);
} // namespace ZVNTERM
