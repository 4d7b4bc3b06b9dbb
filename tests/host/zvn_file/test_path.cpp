#include <gtest/gtest.h>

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
    EXPECT_EQ(L'ダ', p[8]);

    SmplBuf_WChar name;
    ZVN::_make_full_path_copy(name, L'.', SmplBuf_WChar(L"tool"), L"ini");
    EXPECT_EQ("tool.ini", u8(name));
}

TEST(PathJoin, HelpersOnComponents) {
    EXPECT_EQ(1, ZVN::_make_full_path_is_empty(L""));
    EXPECT_EQ(1, ZVN::_make_full_path_is_empty(L"."));
    EXPECT_EQ(-1, ZVN::_make_full_path_is_empty(L".."));
    EXPECT_EQ(0, ZVN::_make_full_path_is_empty(L"..."));
    EXPECT_EQ(0, ZVN::_make_full_path_is_empty(".a"));
    EXPECT_EQ(-1, ZVN::_make_full_path_is_empty(".."));

    EXPECT_EQ(0u, ZVN::find_last_pathsep(SmplBuf_WChar(L"/a")));
    EXPECT_EQ(3u, ZVN::find_last_pathsep(SmplBuf_WChar(L"a/b\\c")));
    EXPECT_EQ(3u, ZVN::find_last_pathsep(SmplBuf_WChar(L"abc")));
}
