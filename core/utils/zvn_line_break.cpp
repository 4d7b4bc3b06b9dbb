#include "core/utils/zvn_line_break.hpp"

#include <string_view>

namespace ZVNUTILS {

namespace {

bool has(std::u32string_view set, char32_t c) { return set.find(c) != std::u32string_view::npos; }

// Closing brackets and punctuation, the long-vowel and sound marks, small
// kana (half-width too), and the marks that keep to the text before them.
constexpr std::u32string_view NO_LINE_START =
    U"、。，．・：；？！）」』】〕〉》］｝ー゛゜｡｣､･ｰﾞﾟ)]},.:;?!"
    U"ぁぃぅぇぉっゃゅょゎァィゥェォッャュョヮヵヶｧｨｩｪｫｬｭｮｯ"
    U"”’…〜％";

// The same for characters our fonts draw none of (so no text of ours holds
// them): the small kana ka and ke, the katakana extension's small kana and
// the full-width tilde.
bool no_line_start_undrawn(char32_t c) { return c == 0x3095 || c == 0x3096 || (c >= 0x31F0 && c <= 0x31FF) || c == 0xFF5E; }

// Opening brackets and quotes.
constexpr std::u32string_view NO_LINE_END = U"（「『【〔〈《［｛｢“‘([{";

bool is_space(char32_t c) { return c == U' '; }

} // namespace

bool is_combining_mark(char32_t c) {
    return (c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x1DC0 && c <= 0x1DFF) ||
           (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE20 && c <= 0xFE2F) || c == 0x3099 || c == 0x309A;
}

bool is_no_line_start(char32_t c) { return has(NO_LINE_START, c) || no_line_start_undrawn(c); }

bool is_no_line_end(char32_t c) { return has(NO_LINE_END, c); }

bool may_break_between(char32_t before, char32_t after) {
    return (before > 0xFF || after > 0xFF) && !is_space(before) && !is_space(after) && !is_no_line_end(before) &&
           !is_no_line_start(after);
}

std::vector<LineSpan> break_lines(const std::vector<LineChar>& text, unsigned width, unsigned used, bool in_path) {
    std::vector<LineSpan> lines;
    const size_t n = text.size();
    auto mark = [&](size_t i) { return i < n && is_combining_mark(text[i].code); };
    // The character before i that the marks before i belong to.
    auto base_before = [&](size_t i) {
        while (i > 1 && mark(i - 1)) i--;
        return text[i - 1].code;
    };
    size_t start = 0;
    while (true) {
        const unsigned room = used < width ? width - used : 0;
        unsigned cells = 0;
        size_t end = start;
        while (end < n && cells + text[end].cells <= room) cells += text[end++].cells;
        if (end == n) {
            lines.push_back({start, n});
            return lines;
        }
        // The place to break: the last break of the text that fits, else the
        // last '/', else where the line is full (a mark kept with its letter).
        // Before the text itself is a break when the line holds text already.
        size_t at = used > 0 && !mark(start) ? start : n, slash = n;
        for (size_t i = start + 1; i <= end; i++) {
            if (mark(i)) continue;
            const char32_t before = base_before(i), c = text[i].code;
            if (!in_path && (is_space(c) ? !is_space(text[i - 1].code) : may_break_between(before, c))) at = i;
            if (before == U'/') slash = i;
        }
        const bool at_break = at != n;
        size_t cut = at_break ? at : slash;
        if (cut == n) {
            cut = end;
            while (cut > start && mark(cut)) cut--;
            if (cut == start) {
                // One letter and its marks wider than the line: it takes a
                // line of its own.
                cut = start + 1;
                while (mark(cut)) cut++;
            }
        }
        lines.push_back({start, cut});
        size_t next = cut;
        while (at_break && next < n && is_space(text[next].code)) next++;
        if (next >= n) return lines;
        start = next;
        used = 0;
    }
}

} // namespace ZVNUTILS
