/*
 * Keeps a text screen as lines of character cells and changes it as characters and escape
 * sequences are written. Bytes are decoded from UTF-8 and go to write, which feeds an open
 * sequence, acts on control characters or puts a character at the cursor. The lines form a ring,
 * so scrolling moves _bottom and copies no cells. A wide character is one cell but two columns;
 * the _narrow bits and the cached cursor width save counting columns again. Changes are noted in
 * dirty and refresh_req for drawing. The functions at the end turn attributes, numbers and wrapped
 * text into such output.
 */
#include "core/term/zvn_term.hpp"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/utils/zvn_line_break.hpp"

namespace ZVNTERM {

// Pairs of final character and command. The zero pair ends the table and must stay last, because
// the index is built by reading up to it.
const uint8_t U8CMDTBL[][2] = {
    {'A', ESCCMD_CUU}, {'B', ESCCMD_CUD}, {'C', ESCCMD_CUF}, {'D', ESCCMD_CUB},
    {'H', ESCCMD_CUP}, {'f', ESCCMD_CUP}, {'J', ESCCMD_ED},  {'K', ESCCMD_EL},
    {'G', ESCCMD_CHA}, {'m', ESCCMD_SGR}, {'h', ESCCMD_MODE}, {0, 0},
};

namespace {
constexpr wchar_t ESC = 0x1B;
constexpr GChar SPACE0{0x20, 0};

// U8CMDTBL by final character.
struct CommandIndex {
    uint8_t code[128];
    CommandIndex() {
        // Final characters without a table entry keep ESCCMD_IGNORE, so an unknown sequence still
        // ends and simply runs nothing.
        for (uint8_t& c : code) c = ESCCMD_IGNORE;
        for (int i = 0; U8CMDTBL[i][0]; i++) code[U8CMDTBL[i][0] & 0x7F] = U8CMDTBL[i][1];
    }
};
const CommandIndex s_commands;

uint8_t lookup_command(wchar_t c) {
    // The test also keeps the index inside the 128 entries, as wchar_t may be negative on some
    // platforms.
    if (c <= 0 || c > 0x7F) return ESCCMD_IGNORE; // wide characters are no final
    return s_commands.code[c];
}

bool is_digit(wchar_t c) { return c >= '0' && c <= '9'; }
} // namespace

// ---------------------------------------------------------------- EscSeq

bool EscSeq::_step(wchar_t c) {
    // Once params is full, _num_stored is false and the digits of further numbers are read but not
    // kept. ret tells ST_NUM which state to return to.
    auto start_number = [&](uint8_t ret) {
        _num_stored = n_params < MAX_PARAMS;
        if (_num_stored) params[n_params++] = uint8_t(c - '0');
        ret_state = ret;
        state = ST_NUM;
    };
    // The command code itself becomes the state, so a state outside the ST_ cases below means
    // finished. The true result tells write to run the command.
    auto finish = [&](uint8_t code) {
        final_chr = c > 0 && c <= 0xFF ? uint8_t(c) : 0;
        state = code;
        return true;
    };

    // ESC [ 1 2 ; 5 H runs like this: ESC and [ lead to ST_CSI, 1 opens params[0] and 2 makes it
    // 12, the semicolon ends the number, 5 goes to params[1], and H finishes as ESCCMD_CUP.
    switch (state) {
    case ST_IDLE:
        if (c == ESC) begin();
        return false;
    case ST_ESC:
        if (c == '[') {
            bracket_seen = 1;
            state = ST_CSI;
        } else {
            // ESC with any other character is a complete sequence that runs nothing.
            state = ST_IDLE;
        }
        return false;
    case ST_CSI:
        if (is_digit(c)) { start_number(ST_CSI); return false; }
        if (c == ';') return false;
        if (c == '=') { state = ST_CSI_EQ; return false; }
        return finish(lookup_command(c));
    case ST_CSI_EQ:
        if (is_digit(c)) { start_number(ST_CSI_EQ); return false; }
        if (c == ';') return false;
        if (c == 'h' && n_params > 0) return finish(ESCCMD_MODE);
        return finish(ESCCMD_IGNORE);
    case ST_NUM:
        if (is_digit(c)) {
            if (_num_stored) {
                // A digit that would carry the number past 255 is dropped, so 999 stays 99 and the
                // byte never wraps.
                unsigned v = params[n_params - 1] * 10u + unsigned(c - '0');
                if (v <= 255) params[n_params - 1] = uint8_t(v);
            }
            return false;
        }
        // The character that ended the number still has a meaning, so it is read again in the
        // state the number came from.
        state = ret_state;
        return _step(c);
    default: // finished: a new character starts over
        state = ST_IDLE;
        return _step(c);
    }
}

// ---------------------------------------------------------------- ITerm

ITerm::ITerm(uint8_t max_cols, uint8_t max_rows) {
    // Zero sizes become 1, since the last column and row are computed as size minus one and would
    // wrap to 255.
    if (max_cols == 0) max_cols = 1;
    if (max_rows == 0) max_rows = 1;
    if (max_rows > MAX_ROWS) max_rows = MAX_ROWS;
    _max_cols = max_cols;
    _max_rows = max_rows;
    _n_lines = max_rows;
    _cell_count = uint16_t(max_cols * max_rows);
    _cells = std::make_unique<GChar[]>(_cell_count);
    _lines = std::make_unique<GBuffer[]>(_n_lines);
    _last_col = uint8_t(max_cols - 1);
    _last_row = uint8_t(max_rows - 1);
    // Needs _last_col and _last_row already set: it cuts the cells into rows by the current width.
    _init_buff();
    _bottom = _last_row;
    dirty = 0;
}

ITerm::~ITerm() = default;

ZVN::IStreamOut& ITerm::operator()(char c) {
    wchar_t w;
    // Bytes that do not yet complete a character write nothing.
    if (_utf8.feed(uint8_t(c), w)) write(w);
    return *this;
}

ZVN::IStreamOut& ITerm::write_w(wchar_t c) {
    write(c);
    return *this;
}

TermCoord ITerm::get_term_coord_from_screen(short x, short y) {
    return TermCoord{x, y, true};
}

void ITerm::_init_buff() {
    // A new generation voids the cached cursor width, which counts only while _gen, row and column
    // all match.
    _gen++;
    const unsigned ncols = cols();
    for (unsigned i = 0; i < _cell_count; i++) _cells[i] = GChar{};
    // Each visible row gets its slice of the one cell array: at 80 columns row 2 begins at cell
    // 160. Rows beyond the current height get an empty buffer.
    for (unsigned r = 0; r < _n_lines; r++) {
        if (r <= _last_row) _lines[r] = GBuffer(&_cells[r * ncols], ncols);
        else _lines[r] = GBuffer();
    }
    attr = 0;
    clear_attr = 0;
    _narrow = ALL_ROWS;
}

void ITerm::_empty_lines() {
    _gen++;
    // Only the lengths drop to 0; the slices stay. The cursor is left alone, so a caller that
    // wants it home must move it.
    for (unsigned r = 0; r <= _last_row; r++) _lines[r].resize(0);
    _narrow = ALL_ROWS;
    _pending = -1;
    _bottom = _last_row;
    clear_attr = attr;
    dirty = ALL_ROWS;
}

void ITerm::_rescan_narrow(int row) {
    // The bit is only ever set here. A line with a wide character leaves _narrow unchanged, so its
    // bit must be clear before the call.
    for (const GChar& g : _lines[_slot(row)])
        if (g.is_wide()) return;
    _narrow |= row_bit(_slot(row));
}

// Columns taken by the first n cells of a row, where cells past the line's end count one each.
// With a wide and a narrow cell in the line, n = 3 gives 2 + 1 + 1 = 4.
int ITerm::disp_width(int row, int n) const {
    if (_is_narrow(row)) return n < 0 ? 0 : n;
    const GBuffer& l = line(row);
    int len = int(l.length());
    int w = 0;
    for (int i = 0; i < n; i++) w += i < len ? l[i].width() : 1;
    return w;
}

// The reverse of disp_width: finds the cell covering a display column, and the width before that
// cell. For narrow, wide, narrow, columns 1 and 2 both give cell 1 with width 1; column 5 lies
// past the end and gives 3 + (5 - 4) = cell 4.
int ITerm::_cell_at(int row, int dcol, int& width_before) const {
    if (_is_narrow(row)) {
        width_before = dcol;
        return dcol;
    }
    const GBuffer& l = line(row);
    int len = int(l.length());
    int acc = 0;
    for (int i = 0; i < len; i++) {
        int w = l[i].width();
        if (acc + w > dcol) {
            width_before = acc;
            return i;
        }
        acc += w;
    }
    width_before = dcol;
    return len + (dcol - acc);
}

int ITerm::cell_at_disp_col(int row, int dcol) const {
    int w;
    return _cell_at(row, dcol, w);
}

int ITerm::cursor_disp_col() const {
    if (_wc_gen == _gen && _wc_row == _cur_row && _wc_col == _cur_col) return _wc_width;
    return disp_width(_cur_row, _cur_col);
}

void ITerm::_set_cursor_cell(int row, int dcol) {
    int w;
    _cur_row = int16_t(row);
    // The width found on the way goes into the cache, so the next character written here need not
    // count the row again.
    _cur_col = int16_t(_cell_at(row, dcol, w));
    _wc_gen = _gen;
    _wc_row = _cur_row;
    _wc_col = _cur_col;
    _wc_width = w;
}

// The column is a display column, not a cell index, and positions past the edge are pulled back to
// the last column or row.
void ITerm::move_cursor(uint8_t column, uint8_t row) {
    if (row > _last_row) row = _last_row;
    if (column > _last_col) column = _last_col;
    _pending = -1; // a held-back character belongs to the old position
    set_dirty(_cur_row); // the old row loses its drawn cursor
    _set_cursor_cell(row, column);
    set_dirty(row);
    refresh_req |= REQ_WHOLE_LINES;
}

void ITerm::clear_screen() {
    _empty_lines();
    _cur_row = 0;
    _cur_col = 0;
}

void ITerm::resize_screen(uint8_t columns, uint8_t rows) {
    if (columns == 0) columns = 1;
    if (rows == 0) rows = 1;
    if (columns > _max_cols) columns = _max_cols;
    // The cell array never grows, so rows give way to columns: with 2000 cells, 80 by 30 becomes
    // 80 by 25. The quotient is smaller than the rows asked for and so fits a byte.
    if (unsigned(rows) * columns > _cell_count) rows = uint8_t(_cell_count / columns);
    if (rows > _n_lines) rows = _n_lines;
    if (rows > _max_rows) rows = _max_rows;
    _last_col = uint8_t(columns - 1);
    _last_row = uint8_t(rows - 1);
    // This also empties the screen and resets attr; the new last column and row must be in place
    // before it.
    _init_buff();
    _pending = -1;
    _bottom = _last_row;
    dirty = ALL_ROWS;
    // The cursor stays, but never outside the new grid.
    if (_cur_row > _last_row) _cur_row = _last_row;
    if (_cur_col > _last_col) _cur_col = _last_col;
}

// out needs room for columns times rows entries. Each row is written cell by cell and filled up
// with empty cells, so a wide character takes one entry.
void ITerm::get_screen_buf(GChar* out) const {
    const int ncols = cols();
    for (int r = 0; r <= _last_row; r++) {
        const GBuffer& l = line(r);
        int len = int(l.length());
        for (int c = 0; c < ncols; c++) *out++ = c < len ? l[c] : GChar{};
    }
}

void ITerm::set_screen_buf(const GChar* in, uint8_t columns, uint8_t rows) {
    _empty_lines();
    if (!in) return;
    const int nr = rows < this->rows() ? rows : this->rows();
    const int nc = columns < cols() ? columns : cols();
    for (int r = 0; r < nr; r++) {
        GBuffer& l = line(r);
        // Steps by the caller's width, even when fewer columns are copied, so that each row starts
        // at the right place.
        const GChar* src = in + size_t(r) * columns;
        // Empty source cells are skipped, not stored: A, empty, B becomes A, B.
        for (int c = 0; c < nc; c++)
            if (src[c].chr != 0) l.push_back(src[c]);
        _rescan_narrow(r);
    }
}

ZVN::IStreamOut& ITerm::operator>>(ZVN::IStreamOut& out) const {
    for (int r = 0; r <= _last_row; r++) {
        if (r > 0) {
            if (!ZVN::Endl._b_lf_only) out.write_w(L'\r');
            out.write_w(L'\n');
        }
        // Empty cells are written as spaces: readers take the text as
        // zero-terminated.
        for (const GChar& g : line(r)) out.write_w(g.chr ? wchar_t(g.chr) : L' ');
    }
    return out;
}

void ITerm::_line_feed() {
    // A line feed also returns to the first column, so a lone LF starts a new line.
    _cur_col = 0;
    if (_cur_row < _last_row) {
        set_dirty(_cur_row);
        _cur_row++;
        set_dirty(_cur_row);
        return;
    }
    // On the last row the ring turns by one: with 25 rows _bottom goes from 24 to 0. The oldest
    // line becomes the last row and is emptied, and as every row now shows another line, all are
    // dirty.
    _bottom = uint16_t((_bottom + 1) % rows());
    line(_last_row).resize(0);
    _narrow |= row_bit(_slot(_last_row));
    _cur_row = _last_row;
    dirty = ALL_ROWS;
}

void ITerm::write(wchar_t wch) {
    const uint32_t code = uint32_t(wch) & 0xFFFF;

    // A sequence is open only after an ESC, which drops any pending
    // character: no character is held back here.
    if (!_esc.is_idle()) {
        if (_esc << wchar_t(code)) {
            _run_command(_esc.command());
            _esc.state = EscSeq::ST_IDLE;
        }
        // These four break off an open sequence and then still act below, so an ESC inside a
        // sequence starts a new one. Other characters are used up by the sequence.
        if (code != '\r' && code != 0x08 && code != ESC && code != '\n') return;
    }

    const bool printable = (code >= 0x20 && code <= 0x7E) || code >= 0xA0;
    // A character that reached the right edge is held in _pending, and the wrap waits for the next
    // printable one.
    if (_pending >= 0 && printable) {
        if (auto_wrap) _deferred_wrap(uint16_t(code));
        return; // wrapping off: dropped, the pending character stays
    }
    // Control characters drop the held state, so a full row followed by a LF moves down one row,
    // not two.
    _pending = -1;

    switch (code) {
    case '\r':
        _cur_col = 0;
        set_dirty(_cur_row);
        return;
    case 0x08:
        if (_cur_col > 0) _cur_col--;
        set_dirty(_cur_row);
        return;
    case ESC:
        _esc.begin();
        return;
    case '\n':
        _line_feed();
        return;
    default:
        break;
    }
    if (!printable) return;
    _put_char(uint16_t(code));
}

void ITerm::_put_char(uint16_t ch) {
    const int slot = _slot(_cur_row);
    GBuffer& l = _lines[slot];
    const int cap = int(l.capacity());
    const bool wide = is_wide_char(ch);

    // Padding turns cells past the end (one column each) into spaces: the
    // width before the cursor stays the same.
    while (int(l.length()) < _cur_col && int(l.length()) < cap) l.push_back(SPACE0);

    const bool cached = _wc_gen == _gen && _wc_row == _cur_row && _wc_col == _cur_col;
    const int w_before = cached ? _wc_width : disp_width(_cur_row, _cur_col);
    auto remember = [&](int col, int w) {
        _wc_gen = _gen;
        _wc_row = _cur_row;
        _wc_col = int16_t(col);
        _wc_width = w;
    };
    // A wide character cannot start in the last column. It is held without being stored, and the
    // next printable character takes it along to the next row.
    if (wide && w_before >= _last_col) {
        _pending = ch;
        remember(_cur_col, w_before);
        return;
    }
    if (_cur_col > _last_col) {
        _cur_col = int16_t(_last_col > 0 ? _last_col - 1 : 0);
        return;
    }

    const int col = _cur_col;
    const int len = int(l.length());
    const GChar g{ch, attr};
    if (wide) _narrow &= ~row_bit(slot);
    if (col >= len) {
        l.push_back(g);
    } else if (l[col].is_wide() == wide) {
        l[col] = g;
    } else if (!wide) {
        // Narrow over wide: a space keeps the following cells in place.
        l[col] = g;
        if (col + 1 < cap) {
            // The line grows by one cell unless it is full, in which case its last cell falls out.
            // The loop runs from the end so that no cell is overwritten before it is moved.
            int n = len < cap ? len + 1 : len;
            l.resize(uint32_t(n));
            for (int i = n - 1; i > col + 1; i--) l[i] = l[i - 1];
            l[col + 1] = SPACE0;
        }
    } else {
        // Wide over narrow: the wide character takes the next cell too.
        l[col] = g;
        if (col + 1 < len) {
            // Over the A of A B C, a wide character removes B and leaves itself and C: still three
            // columns, with C in its old place.
            for (int i = col + 1; i + 1 < len; i++) l[i] = l[i + 1];
            l.resize(uint32_t(len - 1));
        }
    }
    _cur_col++;
    set_dirty(_cur_row);

    // The cells before the new one did not change.
    const int w_after = w_before + char_width(ch);
    // The row is full: in 80 columns the 80th narrow character has width 79 before it and 80
    // after. It is stored but also held, and the cursor steps back onto it, hence the cached width
    // before it.
    if (w_after >= cols()) {
        _pending = ch;
        _cur_col--;
        remember(_cur_col, w_before);
    } else {
        remember(_cur_col, w_after);
    }
}

void ITerm::_deferred_wrap(uint16_t ch) {
    const uint16_t pend = uint16_t(_pending);
    GBuffer& l = _lines[_slot(_cur_row)];
    _gen++;
    // The held character's place gets a wrap mark, and that character moves down with the new one.
    // If a row ends in x and y follows, the x becomes an underscore and the next row begins with
    // xy.
    int mark = _cur_col < _last_col ? _cur_col : _last_col;
    if (mark < 0) mark = 0;
    l.data()[mark] = GChar{'_', WRAP_MARK_ATTR}; // inside the capacity; length unchanged
    dirty = ALL_ROWS;
    _pending = -1;
    if (_last_row < 2) return; // one or two rows: both characters are dropped

    _line_feed();
    const bool was_narrow = _is_narrow(_cur_row);
    GBuffer& n = line(_cur_row);
    const uint32_t cap = n.capacity();
    const GChar two[2] = {GChar{pend, attr}, GChar{ch, attr}};
    // Both characters replace the first cells of the next row one for one or extend it; the
    // capacity test covers one-column lines.
    for (uint32_t i = 0; i < 2 && i < cap; i++) {
        if (i < n.length()) n[int(i)] = two[i];
        else n.push_back(two[i]);
    }
    if (was_narrow && !is_wide_char(pend) && !is_wide_char(ch)) _narrow |= row_bit(_slot(_cur_row));
    _cur_col = 2;
    dirty = ALL_ROWS;
}

void ITerm::_goto_disp_col(int row, int dcol) {
    if (dcol > _last_col) dcol = _last_col;
    if (dcol < 0) dcol = 0;
    _set_cursor_cell(row, dcol);
}

void ITerm::_move_vert(int new_row) {
    // Taken before the row changes, because the display column is kept, not the cell index. After
    // three wide characters the cursor is at cell 3, column 6; on a narrow row it lands on cell 6.
    const int dcol = cursor_disp_col();
    set_dirty(_cur_row); // the old row loses its drawn cursor
    _goto_disp_col(new_row, dcol);
    set_dirty(_cur_row);
    refresh_req |= REQ_WHOLE_LINES;
}

void ITerm::_run_command(uint8_t cmd) {
    const int p1 = _esc.param(0), p2 = _esc.param(1);
    // For the moves, a count of 0 means 1.
    const int n = p1 ? p1 : 1;
    switch (cmd) {
    case ESCCMD_CUP:
        // The sequence gives the row first and counts from 1: ESC [ 5 ; 10 H goes to column 9, row
        // 4. A 0 means the first row or column.
        move_cursor(uint8_t(p2 ? p2 - 1 : 0), uint8_t(p1 ? p1 - 1 : 0));
        break;
    case ESCCMD_CUU:
        _move_vert(_cur_row - n < 0 ? 0 : _cur_row - n);
        break;
    case ESCCMD_CUD:
        _move_vert(_cur_row + n > _last_row ? _last_row : _cur_row + n);
        break;
    case ESCCMD_CUF:
        // The forward and backward moves count cells, while ESCCMD_CHA below names a display
        // column.
        _cur_col = int16_t(_cur_col + n > _last_col ? _last_col : _cur_col + n);
        set_dirty(_cur_row);
        refresh_req |= REQ_WHOLE_LINES;
        break;
    case ESCCMD_CUB:
        _cur_col = int16_t(_cur_col - n < 0 ? 0 : _cur_col - n);
        set_dirty(_cur_row);
        refresh_req |= REQ_WHOLE_LINES;
        break;
    case ESCCMD_ED:
        if (p1 == 2) clear_screen();
        break;
    case ESCCMD_EL:
        _erase_line(uint8_t(p1));
        break;
    case ESCCMD_CHA:
        _goto_disp_col(_cur_row, p1 ? p1 - 1 : 0);
        set_dirty(_cur_row);
        refresh_req |= REQ_WHOLE_LINES;
        break;
    case ESCCMD_SGR:
        _set_attrs();
        break;
    case ESCCMD_MODE:
        screen_mode = uint8_t(p1);
        dirty = ALL_ROWS;
        // A new mode needs a full repaint, and unlike the other commands here it asks for the
        // refresh at once.
        refresh_req |= REQ_CLEAR | REQ_WHOLE_LINES | REQ_SCREEN_MODE;
        refresh();
        break;
    default:
        break;
    }
}

void ITerm::_erase_line(uint8_t mode) {
    set_dirty(_cur_row);
    refresh_req |= REQ_WHOLE_LINES;
    const bool was_narrow = _is_narrow(_cur_row);
    GBuffer& l = line(_cur_row);
    const int cap = int(l.capacity());
    const int col = _cur_col;
    const GChar sp{0x20, attr};
    switch (mode) {
    case 0:
        // The line is stretched to its full capacity so that the spaces, with the current
        // attribute's background, reach the right edge.
        l.resize(uint32_t(cap)); // new cells are empty
        for (int i = col < 0 ? 0 : col; i <= _last_col && i < cap; i++) l[i] = sp;
        break;
    case 1:
    case 2: {
        const int len = int(l.length());
        // Mode 1 stops at the cursor. Mode 2 also cuts the line just after it: with the cursor at
        // cell 4 of 20, cells 0 to 4 become spaces and the length becomes 5.
        for (int i = 0; i <= col && i < len; i++) l[i] = sp;
        if (mode == 2) {
            int end = col + 1 < cap ? col + 1 : cap;
            l.resize(uint32_t(end)); // cells past the old end are empty
        }
        break;
    }
    default:
        break;
    }
    // Spaces and empty cells only: a narrow line stays narrow.
    if (was_narrow) _narrow |= row_bit(_slot(_cur_row));
    else _rescan_narrow(_cur_row);
}

void ITerm::_set_attrs() {
    // A first parameter of 0, or none, clears every attribute and ends there; later parameters are
    // not read.
    if (_esc.param(0) == 0) {
        attr = 0;
        return;
    }
    // Parameters add up on the present attributes: 1;31 sets bold and foreground 1. The SET bits
    // are needed because colour 0 would otherwise look like no colour. Codes from 101 up take
    // single attributes away again.
    uint16_t a = attr;
    for (int i = 0; i < _esc.n_params; i++) {
        const int p = _esc.params[i];
        if (p == 1) a |= ATTR_BOLD;
        else if (p == 4) a |= ATTR_UNDERLINE;
        else if (p == 7) a |= ATTR_REVERSE;
        else if (p >= 30 && p <= 37) a = uint16_t((a & ~ATTR_FG_BITS) | ATTR_FG_SET | (p - 30));
        else if (p >= 40 && p <= 47) a = uint16_t((a & ~ATTR_BG_BITS) | ATTR_BG_SET | ((p - 40) << 4));
        else if (p == 101) a &= uint16_t(~ATTR_BOLD);
        else if (p == 104) a &= uint16_t(~ATTR_UNDERLINE);
        else if (p == 107) a &= uint16_t(~ATTR_REVERSE);
        else if (p == 130) a &= uint16_t(~ATTR_FG_BITS);
        else if (p == 140) a &= uint16_t(~ATTR_BG_BITS);
    }
    attr = a;
}

// ---------------------------------------------------------------- TermAttr

ZVN::IStreamOut& TermAttr::operator()(ZVN::IStreamOut& out) const {
    // Writes the codes that _set_attrs reads: bold with foreground 1 becomes ESC [ 1 ; 3 1 m.
    // Nothing is switched off unless attr is 0, so earlier attributes stay set on the receiving
    // terminal.
    out('\x1b');
    out('[');
    if (attr == 0) {
        out('0');
    } else {
        bool first = true;
        auto param = [&](char a, char b = 0) {
            if (!first) out(';');
            first = false;
            out(a);
            if (b) out(b);
        };
        if (attr & ATTR_BOLD) param('1');
        if (attr & ATTR_REVERSE) param('7');
        if (attr & ATTR_UNDERLINE) param('4');
        if (attr & ATTR_FG_BITS) param('3', char('0' + (attr & ATTR_FG_MASK)));
        if (attr & ATTR_BG_BITS) param('4', char('0' + ((attr & ATTR_BG_MASK) >> 4)));
    }
    out('m');
    return out;
}

// ---------------------------------------------------------------- stream operators

ITerm& operator<<(ITerm& t, int v) {
    t << ZVN::make_printobj("%d", v);
    return t;
}

ITerm& operator<<(ITerm& t, ZVN::_print_double&& d) {
    char s[32];
    t << d.format(s, sizeof(s));
    return t;
}

void write_wrapped(ITerm& t, const char* utf8) {
    ZVNUTILS::SmplBuf_WChar w;
    w << utf8;
    // Cells as the terminal gives them: a combining mark takes a cell of
    // its own here, but keeps to its letter all the same.
    std::vector<ZVNUTILS::LineChar> chars;
    chars.reserve(w.length());
    for (uint32_t i = 0; i < w.length(); i++) {
        const uint32_t c = uint32_t(w[int(i)]);
        chars.push_back({char32_t(c), unsigned(char_width(c))});
    }
    // The cursor's column is passed in so that the first row is broken by the room really left on
    // it.
    const auto lines = ZVNUTILS::break_lines(chars, t.cols(), unsigned(t.cursor_disp_col()));
    for (size_t k = 0; k < lines.size(); k++) {
        if (k) t << ZVN::crlf;
        // Only the spans are written; characters lying between two spans are dropped at the break.
        for (size_t i = lines[k].begin; i < lines[k].end; i++) t.write(w[int(i)]);
    }
}

} // namespace ZVNTERM

namespace ZVN {

const char* _print_double::format(char* s, size_t n) const {
    if (n == 0) return s;
    // NaN has no number to show: the invalid form.
    if (!valid || std::isnan(value)) {
        snPrintf(s, n, " ---.---");
        return s;
    }
    // The sign is kept apart because the digits come from the absolute value; -0.5 has integer
    // part 0 and would lose it.
    const char sign = value < 0 ? '-' : ' ';
    if (value == 0) {
        snPrintf(s, n, "   0.000");
        return s;
    }
    // The small addend offsets binary error before the digits are cut off, so a value stored just
    // under 1.5 still shows 1.500.
    const double v = std::fabs(value) + 0.0000005;
    // The integer part is compared as a double, so values past the int
    // range (and infinity) take the exponent form instead of overflowing.
    const double ip = std::floor(v);
    if (v < 0.0001 || !(ip <= 9999999.0)) {
        snPrintf(s, n, "%c%1.1e", sign, v);
        return s;
    }
    if (v < 0.01) {
        snPrintf(s, n, "%c%05f", sign, v);
        return s;
    }
    const int i = int(ip);
    // Six decimals are taken and cut to what fits, keeping the text at eight characters: 1.5 gives
    // 1.500 after three spaces, and 12345.67 gives one space and 12345.6.
    const int frac = int((v - ip) * 1000000.0);
    if (i <= 999) snPrintf(s, n, "%c%3d.%03d", sign, i, frac / 1000);
    else if (i <= 9999) snPrintf(s, n, "%c%4d.%02d", sign, i, frac / 10000);
    else if (i <= 99999) snPrintf(s, n, "%c%5d.%01d", sign, i, frac / 100000);
    else snPrintf(s, n, "%c%7d", sign, i);
    return s;
}

} // namespace ZVN
