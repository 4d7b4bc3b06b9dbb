#pragma once
// What a pane shows of a text of ours: the text's characters against the
// characters on the pane's cells, both in order, blanks left out (a row
// break may drop them).
#include <string>

#include "core/term/zvn_term.hpp"
#include "core/utils/zvn_utf8.hpp"

namespace zvntest {

// The characters of a text a pane must show: escape sequences, controls
// and blanks left out.
inline std::wstring chars_to_show(const std::wstring& text) {
    std::wstring s;
    for (size_t i = 0; i < text.size(); i++) {
        const wchar_t c = text[i];
        if (c == 0x1B) {
            // ESC [ parameters final, or ESC and one character.
            if (++i < text.size() && text[i] == L'[')
                while (++i < text.size() && (text[i] == L';' || text[i] == L'=' || (text[i] >= L'0' && text[i] <= L'9'))) {}
            continue;
        }
        if (c <= 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x3000) continue;
        s.push_back(c);
    }
    return s;
}
inline std::wstring chars_to_show(const char* utf8) {
    std::wstring w;
    ZVNUTILS::Utf8Decoder d;
    for (const char* p = utf8; *p; p++)
        if (wchar_t c; d.feed(uint8_t(*p), c)) w.push_back(c);
    return chars_to_show(w);
}

// The characters on a terminal's cells, rows from the top, blanks left out.
inline std::wstring pane_chars(const ZVNTERM::ITerm& t) {
    std::wstring s;
    for (int r = 0; r < t.rows(); r++)
        for (const ZVNTERM::GChar& g : t.line(r))
            if (g.chr > 0x20 && g.chr != 0x3000) s.push_back(wchar_t(g.chr));
    return s;
}

// A text as its characters, for messages.
inline std::string utf8_of(const std::wstring& w) {
    std::string s;
    for (wchar_t c : w) {
        uint8_t b[3];
        s.append(reinterpret_cast<const char*>(b), size_t(ZVNUTILS::utf8_encode(uint32_t(c), b)));
    }
    return s;
}

} // namespace zvntest
