#include "core/term/zvn_pane_text.hpp"

#include <string>
#include <vector>

#include "core/utils/zvn_line_break.hpp"

namespace ZVNTERM {

namespace {

using ZVNUTILS::LineChar;
using ZVNUTILS::LineSpan;

// A text as the characters that take cells, and the escape sequences that
// stood before each of them (the last entry: those after the last one).
struct Laid {
    std::vector<LineChar> chars;
    std::vector<std::wstring> esc;
};

// Escape sequences: ESC [ parameters intermediates final, or ESC and one
// character. A CR is left out: a LF alone ends a line.
Laid split(const std::wstring& w) {
    Laid l;
    l.esc.emplace_back();
    for (size_t i = 0; i < w.size(); i++) {
        const wchar_t c = w[i];
        if (c == 0x1B) {
            const size_t from = i;
            if (i + 1 < w.size() && w[i + 1] == L'[') {
                i++;
                while (i + 1 < w.size() && w[i + 1] >= 0x20 && w[i + 1] <= 0x3F) i++;
            }
            if (i + 1 < w.size()) i++;
            l.esc.back().append(w, from, i - from + 1);
            continue;
        }
        if (c == L'\r') continue;
        l.chars.push_back({char32_t(c), c == L'\n' ? 0u : unsigned(char_width(uint32_t(c)))});
        l.esc.emplace_back();
    }
    return l;
}

// The rows of the text, each line of it broken by the one rule; the first
// row begins after the start cells. Empty rows at the end are left out.
std::vector<LineSpan> rows_of(const std::vector<LineChar>& chars, int cols, int start) {
    std::vector<LineSpan> rows;
    for (size_t b = 0;;) {
        size_t e = b;
        while (e < chars.size() && chars[e].code != U'\n') e++;
        const std::vector<LineChar> line(chars.begin() + long(b), chars.begin() + long(e));
        for (const LineSpan& s : ZVNUTILS::break_lines(line, unsigned(cols), rows.empty() ? unsigned(start) : 0u))
            rows.push_back({b + s.begin, b + s.end});
        if (e == chars.size()) break;
        b = e + 1;
    }
    while (rows.size() > 1 && rows.back().begin == rows.back().end) rows.pop_back();
    return rows;
}

void put_text(ITerm& t, const std::wstring& w) {
    const Laid l = split(w);
    const std::vector<LineSpan> rows = rows_of(l.chars, t.cols(), t.cursor_disp_col());
    const int room = t.last_row() - t.cursor_row() + 1;
    // The escapes before each character written go with it, those before
    // characters dropped at a break with the next one written.
    size_t done = 0;
    auto escapes_to = [&](size_t i) {
        for (; done <= i; done++)
            for (wchar_t c : l.esc[done]) t.write(c);
    };
    for (int r = 0; r < int(rows.size()); r++) {
        if (r > 0) {
            t.write(L'\r');
            t.write(L'\n');
        }
        if (r == room - 1 && int(rows.size()) > room) {
            // The pane's last row takes what follows up to its width.
            int col = t.cursor_disp_col();
            for (size_t i = rows[r].begin; i < l.chars.size() && l.chars[i].code != U'\n' &&
                                           col + int(l.chars[i].cells) <= t.cols();
                 i++) {
                escapes_to(i);
                t.write(wchar_t(l.chars[i].code));
                col += int(l.chars[i].cells);
            }
            break;
        }
        for (size_t i = rows[r].begin; i < rows[r].end; i++) {
            escapes_to(i);
            t.write(wchar_t(l.chars[i].code));
        }
    }
    // What the text's escapes leave set holds after it, shown whole or not.
    escapes_to(l.chars.size());
}

} // namespace

void write_pane_text(ITerm& t, const char* utf8) {
    if (!utf8 || !*utf8) return;
    std::wstring w;
    ZVNUTILS::Utf8Decoder d;
    for (const char* p = utf8; *p; p++)
        if (wchar_t c; d.feed(uint8_t(*p), c)) w.push_back(c);
    put_text(t, w);
}

void write_pane_text(ITerm& t, const wchar_t* text) {
    if (!text || !*text) return;
    put_text(t, text);
}

} // namespace ZVNTERM
