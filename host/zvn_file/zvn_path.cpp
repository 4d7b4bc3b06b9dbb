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

void start(SmplBuf_WChar& out, wchar_t sep) {
    // Text already in the buffer counts as a finished element.
    if (!out.empty() && out[-1] != sep) out.push_back(sep);
}

void finish(SmplBuf_WChar& out, wchar_t sep) {
    if (!out.empty() && out[-1] == sep) out.resize(out.length() - 1);
}

void add(SmplBuf_WChar& out, wchar_t sep, const wchar_t* s, uint32_t n) {
    uint32_t len = 0;
    if (s) while (len < n && s[len]) len++;
    int kind = _make_full_path_is_empty(s, len);
    if (kind == 1) return;
    if (kind == -1) {
        if (!out.empty() && out[-1] == sep) out.resize(out.length() - 1);
        uint32_t pos = find_last_pathsep(out);
        if (pos == out.length()) {
            out.resize(0);
        } else {
            out.resize(pos);
            out.push_back(sep);
        }
        return;
    }
    for (uint32_t i = 0; i < len; i++) out.push_back(s[i]);
    if (s[len - 1] != sep) out.push_back(sep);
}

void add(SmplBuf_WChar& out, wchar_t sep, const char* utf8) {
    SmplBuf_WChar w;
    w << utf8;
    add(out, sep, w.data(), w.length());
}

} // namespace _path

std::string to_utf8(const wchar_t* s, uint32_t n) {
    std::string r;
    if (!s) return r;
    r.reserve(n);
    for (uint32_t i = 0; i < n && s[i]; i++) {
        uint8_t b[3];
        int k = ZVNUTILS::utf8_encode(uint32_t(s[i]), b);
        r.append(reinterpret_cast<const char*>(b), size_t(k));
    }
    return r;
}

void from_utf8(SmplBuf_WChar& out, const char* s) {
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
    for (uint32_t i = 0; s && i < n; i++) {
        const uint32_t u = uint32_t(s[i]);
        const bool line_end = keep_line_ends && (u == '\r' || u == '\n');
        const bool bad = u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0) || u > 0xFFFF;
        out.push_back(bad && !line_end ? SHOWN_MARK : s[i]);
    }
}

} // namespace ZVN
