#include "host/sdl2_input/zvn_box_text.hpp"

#include <vector>

#include "core/utils/zvn_line_break.hpp"

namespace ZVNSDL {

namespace {

// One UTF-8 character: its bytes, its code (the byte itself for one that
// does not start a well-formed sequence) and its cells.
struct Glyph {
    std::string bytes;
    char32_t code;
    unsigned cells;
};

bool is_half_width_kana(char32_t c) { return c >= 0xFF61 && c <= 0xFF9F; }

unsigned cells_of(char32_t c) {
    if (ZVNUTILS::is_combining_mark(c)) return 0;
    return c <= 0xFF || is_half_width_kana(c) ? 1 : 2;
}

// A byte that is not the start of a well-formed sequence counts as one
// cell of its own.
std::vector<Glyph> glyphs(const std::string& s) {
    std::vector<Glyph> out;
    for (size_t i = 0; i < s.size();) {
        const unsigned char b = static_cast<unsigned char>(s[i]);
        size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 1;
        if (i + n > s.size()) n = 1;
        char32_t c = n == 1 ? b : b & (0x7F >> n);
        for (size_t k = 1; k < n; k++) {
            const unsigned char t = static_cast<unsigned char>(s[i + k]);
            if ((t >> 6) != 2) {
                n = 1;
                c = b;
                break;
            }
            c = (c << 6) | (t & 0x3F);
        }
        out.push_back({s.substr(i, n), c, n == 1 && b >= 0x80 ? 1 : cells_of(c)});
        i += n;
    }
    return out;
}

// Lines of at most BOX_LINE_CELLS cells, broken by the one line-break rule.
void wrap_line(const std::string& line, bool is_path, std::string& out) {
    const std::vector<Glyph> g = glyphs(line);
    std::vector<ZVNUTILS::LineChar> chars;
    chars.reserve(g.size());
    for (const Glyph& x : g) chars.push_back({x.code, x.cells});
    for (const ZVNUTILS::LineSpan& l : ZVNUTILS::break_lines(chars, BOX_LINE_CELLS, 0, is_path)) {
        for (size_t i = l.begin; i < l.end; i++) out += g[i].bytes;
        out += '\n';
    }
}

void wrap_text(const std::string& text, bool is_path, std::string& out) {
    size_t from = 0;
    while (from <= text.size()) {
        size_t end = text.find_first_of("\r\n", from);
        if (end == std::string::npos) end = text.size();
        wrap_line(text.substr(from, end - from), is_path, out);
        if (end == text.size()) return;
        from = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
        if (from == text.size()) return;
    }
}

// A part of the text around the path without the blanks and line ends
// that set it apart.
std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\n' || s.back() == '\r')) s.pop_back();
    size_t b = 0;
    while (b < s.size() && (s[b] == ' ' || s[b] == '\n' || s[b] == '\r')) b++;
    return s.substr(b);
}

} // namespace

std::string box_wrapped(const std::string& text) {
    std::string out;
    wrap_text(text, false, out);
    if (!out.empty()) out.pop_back();
    return out;
}

std::string box_with_path(const std::string& text, const std::string& path) {
    const size_t at = path.empty() ? std::string::npos : text.rfind(path);
    if (at == std::string::npos) return box_wrapped(text);
    const std::string before = trimmed(text.substr(0, at)), after = trimmed(text.substr(at + path.size()));
    std::string out;
    if (!before.empty()) wrap_text(before, false, out);
    wrap_text(path, true, out);
    if (!after.empty()) wrap_text(after, false, out);
    out.pop_back();
    return out;
}

} // namespace ZVNSDL
