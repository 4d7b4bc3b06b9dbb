/*
 * Joins path components in a wide buffer and converts names between system bytes, wide text and
 * displayable text. During a join the buffer is either empty or ends with the separator: start()
 * sets this up, add() keeps it and finish() takes the last separator off. put_os_path() and
 * to_utf8() are a pair, with bytes that are not UTF-8 carried as lone surrogates in between.
 * put_shown_text() goes one way, since its marks replace what was there.
 */
#include "host/zvn_file/zvn_path.hpp"

#include <cwctype>

namespace ZVN {

int _make_full_path_is_empty(const wchar_t* s, uint32_t n) {
    if (!s) return 1;
    uint32_t len = 0;
    while (len < n && s[len]) len++;
    if (len == 0 || (len == 1 && s[0] == L'.')) return 1;
    if (len == 2 && s[0] == L'.' && s[1] == L'.') return -1;
    return 0;
}

int _make_full_path_is_empty(const wchar_t* s) {
    return _make_full_path_is_empty(s, s ? uint32_t(std::wcslen(s)) : 0);
}

int _make_full_path_is_empty(const char* s) {
    if (!s || !s[0] || (s[0] == '.' && !s[1])) return 1;
    if (s[0] == '.' && s[1] == '.' && !s[2]) return -1;
    return 0;
}

namespace _path {

// An empty buffer stays empty, so a relative path gains no leading separator.
void start(SmplBuf_WChar& out, wchar_t sep) {
    // Text already in the buffer counts as a finished element.
    if (!out.empty() && out[-1] != sep) out.push_back(sep);
}

void finish(SmplBuf_WChar& out, wchar_t sep) {
    if (!out.empty() && out[-1] == sep) out.resize(out.length() - 1);
}

void add(SmplBuf_WChar& out, wchar_t sep, const wchar_t* s, uint32_t n) {
    uint32_t len = 0;
    // A null s leaves len at 0 and returns just below, so s[len - 1] further down is valid.
    if (s) while (len < n && s[len]) len++;
    int kind = _make_full_path_is_empty(s, len);
    if (kind == 1) return;
    // "a/b/" loses its separator, then "b", and becomes "a/"; "a/" becomes empty, and an empty
    // buffer stays so.
    if (kind == -1) {
        if (!out.empty() && out[-1] == sep) out.resize(out.length() - 1);
        uint32_t pos = find_last_pathsep(out);
        if (pos == out.length()) {
            out.resize(0);
        } else {
            // The search accepts either slash, so the separator is written again as sep.
            out.resize(pos);
            out.push_back(sep);
        }
        return;
    }
    for (uint32_t i = 0; i < len; i++) out.push_back(s[i]);
    // "a" and "a/" both leave "a/" in the buffer.
    if (s[len - 1] != sep) out.push_back(sep);
}

void add(SmplBuf_WChar& out, wchar_t sep, const char* utf8) {
    SmplBuf_WChar w;
    put_os_path(w, utf8);
    add(out, sep, w.data(), w.length());
}

} // namespace _path

namespace {

// The well-formed UTF-8 sequence at s: its length (1 to 4) and code point
// in cp; 0 when the bytes there are not one (the terminator ends a
// sequence early).
int os_sequence(const uint8_t* s, uint32_t& cp) {
    const uint8_t b = s[0];
    int n;
    uint32_t least;
    if (b < 0x80) { cp = b; return 1; }
    // `least` is the smallest code point that needs this length; E0 80 80 decodes to 0, below
    // 0x800, and is refused as overlong.
    if (b >= 0xC2 && b <= 0xDF) { n = 2; cp = b & 0x1F; least = 0x80; }
    else if ((b & 0xF0) == 0xE0) { n = 3; cp = b & 0x0F; least = 0x800; }
    else if (b >= 0xF0 && b <= 0xF4) { n = 4; cp = b & 0x07; least = 0x10000; }
    else return 0;
    // E2 82 AC gives 0x2, 0x82, then 0x20AC. A terminator fails the continuation test, so nothing
    // past it is read.
    for (int i = 1; i < n; i++) {
        if ((s[i] & 0xC0) != 0x80) return 0;
        cp = cp << 6 | (s[i] & 0x3F);
    }
    // Refusing encoded surrogates keeps U+DC80-U+DCFF free for single bytes; otherwise to_utf8()
    // could not tell the two apart.
    if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}

} // namespace

void put_os_path(SmplBuf_WChar& out, const char* s) {
    for (auto* p = reinterpret_cast<const uint8_t*>(s); p && *p;) {
        uint32_t cp;
        const int n = os_sequence(p, cp);
        // A stray FF becomes U+DCFF and only that byte is passed over, so decoding resumes at the
        // next one.
        out.push_back(wchar_t(n ? cp : OS_BYTE_BASE + *p));
        p += n ? n : 1;
    }
}

std::string to_utf8(const wchar_t* s, uint32_t n) {
    std::string r;
    if (!s) return r;
    r.reserve(n);
    for (uint32_t i = 0; i < n && s[i]; i++) {
        const uint32_t c = uint32_t(s[i]);
        if (c >= OS_BYTE_BASE + 0x80 && c <= OS_BYTE_BASE + 0xFF) {
            r.push_back(char(c - OS_BYTE_BASE));
        } else if (c > 0xFFFF && c <= 0x10FFFF) {
            // U+1F600 becomes F0 9F 98 80.
            const char b[4] = {char(0xF0 | c >> 18), char(0x80 | (c >> 12 & 0x3F)), char(0x80 | (c >> 6 & 0x3F)),
                               char(0x80 | (c & 0x3F))};
            r.append(b, 4);
        } else {
            uint8_t b[3];
            const int k = ZVNUTILS::utf8_encode(c, b);
            r.append(reinterpret_cast<const char*>(b), size_t(k));
        }
    }
    return r;
}

void from_utf8(SmplBuf_WChar& out, const char* s) {
    // Replaces the content of out, where put_os_path() appends.
    out.resize(0);
    out << s;
}

bool starts_with_nocase(const wchar_t* s, uint32_t n, const char* prefix) {
    uint32_t i = 0;
    for (; prefix[i]; i++) {
        if (i >= n || !s[i]) return false;
        if (std::towupper(wint_t(s[i])) != std::towupper(wint_t(uint8_t(prefix[i])))) return false;
    }
    return true;
}

bool is_web_address(const wchar_t* s, uint32_t n) {
    return (n >= 6 && starts_with_nocase(s, n, "HTTP:")) || (n >= 7 && starts_with_nocase(s, n, "HTTPS:"));
}

void put_shown_text(SmplBuf_WChar& out, const wchar_t* s, uint32_t n, bool keep_line_ends) {
    // One character goes out for each that comes in, a NUL included, so the length is kept.
    for (uint32_t i = 0; s && i < n; i++) {
        const uint32_t u = uint32_t(s[i]);
        const bool line_end = keep_line_ends && (u == '\r' || u == '\n');
        const bool bad =
            u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0) || (u >= 0xD800 && u <= 0xDFFF) || u > 0xFFFF;
        out.push_back(bad && !line_end ? SHOWN_MARK : s[i]);
    }
}

} // namespace ZVN
