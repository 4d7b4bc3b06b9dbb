#include "core/term/zvn_pane_text.hpp"

#include <string>

#include "core/term/zvn_term_null.hpp"

namespace ZVNTERM {

void write_pane_text(ITerm& t, const char* utf8) {
    if (!utf8 || !*utf8) return;
    const int start = t.cursor_disp_col();
    ITermNull laid(t.cols(), ITerm::MAX_ROWS);
    laid.attr = t.attr;
    laid.move_cursor(uint8_t(start), 0);
    write_wrapped(laid, utf8);
    // A break after the last character leaves an empty row behind.
    int rows = laid.cursor_row() + 1;
    while (rows > 1 && laid.line(rows - 1).length() == 0) rows--;
    for (int r = 0; r < rows; r++) {
        if (r > 0) {
            if (t.cursor_row() >= t.last_row()) break;
            t.write(L'\r');
            t.write(L'\n');
        }
        // Row 0 begins with the blanks that stood for the cells before the cursor.
        const GBuffer& l = laid.line(r);
        for (int i = r == 0 ? start : 0; i < int(l.length()); i++) {
            t.attr = l[i].attr;
            t.write(wchar_t(l[i].chr));
        }
    }
    t.attr = laid.attr;
}

void write_pane_text(ITerm& t, const wchar_t* text) {
    if (!text) return;
    std::string s;
    for (; *text; text++) {
        uint8_t b[3];
        const int n = ZVNUTILS::utf8_encode(uint32_t(*text), b);
        s.append(reinterpret_cast<const char*>(b), size_t(n));
    }
    write_pane_text(t, s.c_str());
}

} // namespace ZVNTERM
