/*
 * Checks how path components are joined and how file names survive the trip between system bytes
 * and wide characters. The join tests compare whole results first, then the helpers that classify
 * a component and find the last separator. The name test decodes bytes into a buffer, then encodes
 * that same buffer back and derives its display form, so one wrong decode can fail several checks.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/zvn_file/zvn_path.hpp"
#include "tests/host/zvn_file/fixture.hpp"

using ZVN::make_full_path;
using ZVNUTILS::SmplBuf_WChar;

TEST(PathJoin, Table) {
    // Up to five components; unused ones are empty, which the joiner skips.
    struct Case {
        const wchar_t* p[5];
        const char* want;
    };
    const Case cases[] = {
        {{L"/a/b", L"..", L"c"}, "/a/c"},
        {{L"a/", L"b/"}, "a/b"},
        {{L"", L".", L"b"}, "b"},
        {{L"a", L".."}, ""},
        {{L"/a", L".."}, ""},             // the root is not kept
        {{L"C:\\p\\q", L".."}, "C:\\p"}, // a backslash cuts too
        {{L"/x", L"y//z", L"w"}, "/x/y//z/w"}, // nothing normalised inside
        {{L"a", L"b", L"..", L"..", L"c"}, "c"},
        {{L"a", L"...", L"b"}, "a/.../b"},
        {{L"/", L"etc"}, "/etc"},
        {{L"/a/", L"..", L"..", L"b"}, "b"},
    };
    for (auto& c : cases) {
        const wchar_t* p[5];
        // Aggregate initialisation leaves the pointers a row omits null: {L"a/", L"b/"} sets two
        // and leaves three, which become empty strings here.
        for (int i = 0; i < 5; i++) p[i] = c.p[i] ? c.p[i] : L"";
        SCOPED_TRACE(c.want);
        EXPECT_EQ(c.want, u8(make_full_path(p[0], p[1], p[2], p[3], p[4])));
    }
}

TEST(PathJoin, MixedComponentKindsAndExtensionJoin) {
    SmplBuf_WChar dir(L"/home/u");
    // UTF-8 components are decoded.
    auto p = make_full_path(dir, "ダウンロード", L"a.bin");
    EXPECT_EQ("/home/u/ダウンロード/a.bin", u8(p));
    // "/home/u" fills indexes 0 to 6 and the separator 7, so index 8 holds the first decoded
    // character, not a UTF-8 byte.
    EXPECT_EQ(L'ダ', p[8]);

    SmplBuf_WChar name;
    ZVN::_make_full_path_copy(name, L'.', SmplBuf_WChar(L"tool"), L"ini");
    EXPECT_EQ("tool.ini", u8(name));
}

TEST(PathJoin, HelpersOnComponents) {
    EXPECT_EQ(1, ZVN::_make_full_path_is_empty(L""));
    EXPECT_EQ(1, ZVN::_make_full_path_is_empty(L"."));
    // The sign picks the case: 1 for a component to skip, -1 for the parent, 0 for an ordinary
    // name.
    EXPECT_EQ(-1, ZVN::_make_full_path_is_empty(L".."));
    EXPECT_EQ(0, ZVN::_make_full_path_is_empty(L"..."));
    EXPECT_EQ(0, ZVN::_make_full_path_is_empty(".a"));
    EXPECT_EQ(-1, ZVN::_make_full_path_is_empty(".."));

    EXPECT_EQ(0u, ZVN::find_last_pathsep(SmplBuf_WChar(L"/a")));
    EXPECT_EQ(3u, ZVN::find_last_pathsep(SmplBuf_WChar(L"a/b\\c")));
    // With no separator the result is the length, here 3, the same number as the real hit above;
    // only comparing with the length tells them apart.
    EXPECT_EQ(3u, ZVN::find_last_pathsep(SmplBuf_WChar(L"abc")));
}

TEST(OsPath, NamesComeBackAsTheBytesTheyWere) {
    // Bytes as the system gives a name, the characters they decode to, the
    // name as a terminal shows it; encoding gives the same bytes back.
    struct Case {
        const char* what;
        const char* bytes;
        // A byte that cannot be decoded becomes 0xDC00 plus its value, so 0xFF gives 0xDCFF. An
        // encoded surrogate must therefore be split into its three bytes: decoded as 0xDC80, it
        // would come back as the single byte 0x80.
        std::vector<uint32_t> chars;
        const wchar_t* shown;
    };
    const Case cases[] = {
        {"plain", "a/b.BIN", {'a', '/', 'b', '.', 'B', 'I', 'N'}, L"a/b.BIN"},
        {"two and three bytes", "\xC3\xA9\xE3\x81\x82", {0xE9, 0x3042}, L"éあ"},
        {"four bytes", "x\xF0\x9F\x98\x80", {'x', 0x1F600}, L"x?"},
        {"bytes that are not UTF-8", "P_\xFF\xFE_b", {'P', '_', 0xDCFF, 0xDCFE, '_', 'b'}, L"P_??_b"},
        {"stray continuation byte", "\xB1./..", {0xDCB1, '.', '/', '.', '.'}, L"?./.."},
        {"sequence cut short", "\xE3\x81" "A", {0xDCE3, 0xDC81, 'A'}, L"??A"},
        {"sequence cut by the end", "A\xE3", {'A', 0xDCE3}, L"A?"},
        {"overlong form of '/'", "\xC0\xAF", {0xDCC0, 0xDCAF}, L"??"},
        {"encoded surrogate", "\xED\xB2\x80", {0xDCED, 0xDCB2, 0xDC80}, L"???"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", {0xDCF4, 0xDC90, 0xDC80, 0xDC80}, L"????"},
        {"lead byte of five", "\xF8\x88", {0xDCF8, 0xDC88}, L"??"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SmplBuf_WChar w;
        ZVN::put_os_path(w, c.bytes);
        EXPECT_EQ(c.chars, std::vector<uint32_t>(w.begin(), w.end()));
        EXPECT_EQ(c.bytes, ZVN::to_utf8(w));
        const SmplBuf_WChar shown = ZVN::shown_text(w);
        EXPECT_EQ(std::wstring(c.shown), std::wstring(shown.begin(), shown.end()));
    }
    // A byte-string component of a joined path keeps its bytes too.
    EXPECT_EQ("/d/P_\xFF/x", u8(make_full_path(L"/d", "P_\xFF", L"x")));
}
