#pragma once
// Path joining and the wide/UTF-8 conversions of paths.
#include <cstdint>
#include <cwchar>
#include <string>

#include "core/utils/zvn_buffer.hpp"

namespace ZVN {

using ZVNUTILS::SmplBuf_WChar;

// 1 for an empty component or ".", -1 for "..", 0 otherwise.
int _make_full_path_is_empty(const wchar_t* s, uint32_t n);
int _make_full_path_is_empty(const wchar_t* s);
int _make_full_path_is_empty(const char* s);
template <typename B, int S>
int _make_full_path_is_empty(const ZVNUTILS::SimpleBuffer<wchar_t, B, S>& b) {
    return _make_full_path_is_empty(b.data(), b.length());
}

// Position of the last '/' or '\\', or the length when there is none.
template <typename B, int S>
uint32_t find_last_pathsep(const ZVNUTILS::SimpleBuffer<wchar_t, B, S>& b) {
    for (uint32_t i = b.length(); i > 0; i--) {
        wchar_t c = b[int(i - 1)];
        if (c == L'/' || c == L'\\') return i - 1;
    }
    return b.length();
}

namespace _path {
// Adds one component to a result under construction.
void add(SmplBuf_WChar& out, wchar_t sep, const wchar_t* s, uint32_t n);
void add(SmplBuf_WChar& out, wchar_t sep, const char* utf8);
inline void add(SmplBuf_WChar& out, wchar_t sep, const wchar_t* s) {
    add(out, sep, s, s ? uint32_t(std::wcslen(s)) : 0);
}
template <typename B, int S>
void add(SmplBuf_WChar& out, wchar_t sep, const ZVNUTILS::SimpleBuffer<wchar_t, B, S>& b) {
    add(out, sep, b.data(), b.length());
}
template <int N>
void add(SmplBuf_WChar& out, wchar_t sep, const ZVNUTILS::SimpleBufferL<wchar_t, N>& b) {
    add(out, sep, b.get());
}
void start(SmplBuf_WChar& out, wchar_t sep);
void finish(SmplBuf_WChar& out, wchar_t sep);
} // namespace _path

// Appends the components to out, separated by sep (see make_full_path).
template <typename... C>
void _make_full_path_copy(SmplBuf_WChar& out, wchar_t sep, const C&... c) {
    _path::start(out, sep);
    (_path::add(out, sep, c), ...);
    _path::finish(out, sep);
}

// Joins components (wide buffers, wide strings, UTF-8 strings) with '/':
// empty and "." are skipped, ".." removes the previous element.
template <typename... C>
SmplBuf_WChar make_full_path(const C&... c) {
    SmplBuf_WChar out(255);
    _make_full_path_copy(out, L'/', c...);
    return out;
}

// Names and paths from the operating system, decoded so that to_utf8 gives
// their bytes back: well-formed UTF-8 becomes its code points, and each
// byte B of anything else the code point OS_BYTE_BASE + B (a lone
// surrogate, U+DC80-U+DCFF, which well-formed UTF-8 never yields).
// Appends to out.
constexpr uint32_t OS_BYTE_BASE = 0xDC00;
void put_os_path(SmplBuf_WChar& out, const char* s);

// Wide text to UTF-8 bytes (U+DC80-U+DCFF as the single bytes they stand
// for, code points above U+FFFF as four bytes), and back (text decoding).
std::string to_utf8(const wchar_t* s, uint32_t n);
inline std::string to_utf8(const wchar_t* s) { return to_utf8(s, s ? uint32_t(std::wcslen(s)) : 0); }
template <typename B, int S>
std::string to_utf8(const ZVNUTILS::SimpleBuffer<wchar_t, B, S>& b) { return to_utf8(b.data(), b.length()); }
void from_utf8(SmplBuf_WChar& out, const char* s);

// A name or text from outside (a file or folder name, a description) as a
// terminal may show it: control characters (C0, DEL, C1), surrogates (the
// bytes of a name that is not UTF-8) and characters beyond U+FFFF, which a
// cell cannot hold, become SHOWN_MARK; with
// keep_line_ends CR and LF stay. Appends to out.
constexpr wchar_t SHOWN_MARK = L'?';
void put_shown_text(SmplBuf_WChar& out, const wchar_t* s, uint32_t n, bool keep_line_ends = false);
template <typename B, int S>
SmplBuf_WChar shown_text(const ZVNUTILS::SimpleBuffer<wchar_t, B, S>& b, bool keep_line_ends = false) {
    SmplBuf_WChar out;
    put_shown_text(out, b.data(), b.length(), keep_line_ends);
    return out;
}

// Case-insensitive test that s begins with the ASCII text prefix.
bool starts_with_nocase(const wchar_t* s, uint32_t n, const char* prefix);
// True for "http:" (6 or more characters) or "https:" (7 or more), any case.
bool is_web_address(const wchar_t* s, uint32_t n);

} // namespace ZVN
