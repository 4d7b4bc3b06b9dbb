#include "core/term/zvn_pane_text.hpp"

#include <string>

#include "core/term/zvn_term_null.hpp"

namespace ZVNTERM {

namespace {

bool is_blank(wchar_t c) { return c == L' ' || c == 0x3000; }

// Where the text goes on after its first n characters that are not blanks,
// blanks after them skipped: the break drops blanks and nothing else.
size_t after_shown(const std::wstring& w, int n) {
    size_t i = 0;
    for (; i < w.size() && n > 0; i++)
        if (!is_blank(w[i])) n--;
    while (i < w.size() && is_blank(w[i])) i++;
    return i;
}

int non_blank_cells(const GBuffer& l, int from) {
    int n = 0;
    for (int i = from; i < int(l.length()); i++) n += l[i].chr && !is_blank(wchar_t(l[i].chr)) ? 1 : 0;
    return n;
}

void put_text(ITerm& t, const std::wstring& w, const std::string& utf8) {
    const int start = t.cursor_disp_col();
    ITermNull laid(t.cols(), ITerm::MAX_ROWS);
    laid.move_cursor(uint8_t(start), 0);
    write_wrapped(laid, utf8.c_str());
    // A break after the last character leaves an empty row behind.
    int rows = laid.cursor_row() + 1;
    while (rows > 1 && laid.line(rows - 1).length() == 0) rows--;
    const int room = t.last_row() - t.cursor_row() + 1;
    int shown = 0;
    for (int r = 0; r < rows; r++) {
        if (r > 0) {
            t.write(L'\r');
            t.write(L'\n');
        }
        // Row 0 begins with the blanks that stood for the cells before the cursor.
        const int from = r == 0 ? start : 0;
        const GBuffer& l = laid.line(r);
        if (r == room - 1 && rows > room) {
            // The pane's last row takes what follows up to its width.
            int col = t.cursor_disp_col();
            for (size_t i = after_shown(w, shown); i < w.size() && col + char_width(uint32_t(w[i])) <= t.cols(); i++) {
                t.write(w[i]);
                col += char_width(uint32_t(w[i]));
            }
            break;
        }
        for (int i = from; i < int(l.length()); i++) t.write(wchar_t(l[i].chr));
        shown += non_blank_cells(l, from);
    }
}

} // namespace

void write_pane_text(ITerm& t, const char* utf8) {
    if (!utf8 || !*utf8) return;
    std::wstring w;
    ZVNUTILS::Utf8Decoder d;
    for (const char* p = utf8; *p; p++)
        if (wchar_t c; d.feed(uint8_t(*p), c)) w.push_back(c);
    put_text(t, w, utf8);
}

void write_pane_text(ITerm& t, const wchar_t* text) {
    if (!text || !*text) return;
    std::string s;
    for (const wchar_t* p = text; *p; p++) {
        uint8_t b[3];
        s.append(reinterpret_cast<const char*>(b), size_t(ZVNUTILS::utf8_encode(uint32_t(*p), b)));
    }
    put_text(t, text, s);
}

} // namespace ZVNTERM
