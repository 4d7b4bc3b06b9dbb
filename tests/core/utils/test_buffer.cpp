/*
 * Checks the growable buffer, its fixed-array variant and the text helpers by filling them and
 * comparing length, capacity, contents and storage address. A buffer is empty, owns its storage or
 * views an array supplied by its caller, and that state decides what growth, copying and moving
 * do. An owner grows, while a view or a fixed-array buffer keeps its capacity and drops what does
 * not fit. Each test builds its own buffers, so none depends on another having run.
 */
#include <gtest/gtest.h>

#include <cwchar>
#include <memory>
#include <string>
#include <vector>

#include "core/utils/zvn_buffer.hpp"

using namespace ZVNUTILS;

namespace {

std::vector<uint8_t> bytes(const SmplBuf_Byte& b) { return {b.begin(), b.end()}; }
std::wstring wstr(const SmplBuf_WChar& b) { return {b.begin(), b.end()}; }

} // namespace

// Storage appears with the first push and grows in steps of 64. A negative index counts back from
// the length: with 65 elements, -1 is element 64 and -65 is element 0.
TEST(SimpleBuffer, GrowsBy64AndKeepsContents) {
    SimpleBuffer<unsigned int> b;
    EXPECT_EQ(b.capacity(), 0u);
    b.push_back(0);
    EXPECT_EQ(b.capacity(), 64u);
    for (unsigned i = 1; i < 64; i++) b.push_back(i);
    EXPECT_EQ(b.capacity(), 64u);
    b.push_back(64);
    EXPECT_EQ(b.capacity(), 128u);
    ASSERT_EQ(b.length(), 65u);
    for (unsigned i = 0; i < 65; i++) EXPECT_EQ(b[int(i)], i);
    EXPECT_EQ(b[-1], 64u);
    EXPECT_EQ(b[-65], 0u);
}

TEST(SimpleBuffer, ResizeAndReserve) {
    SmplBuf_Byte b(4);
    b << "abc";
    b.resize(10); // beyond capacity: nothing
    EXPECT_EQ(b.length(), 3u);
    // The bytes 'b' and 'c' were stored before this cut, so the later resize(3) has to clear them
    // or they would come back.
    b.resize(1);
    EXPECT_EQ(b.length(), 1u);
    b.resize(3); // regrown elements are zeroed
    EXPECT_EQ(bytes(b), (std::vector<uint8_t>{'a', 0, 0}));
    b.reserve(2); // smaller: nothing
    EXPECT_EQ(b.capacity(), 4u);
    b.reserve(100);
    EXPECT_EQ(b.capacity(), 100u);
    EXPECT_EQ(bytes(b), (std::vector<uint8_t>{'a', 0, 0}));
    b.resize(0);
    EXPECT_EQ(b.capacity(), 100u);
    EXPECT_TRUE(b.empty());
}

TEST(SimpleBuffer, ViewNeverGrows) {
    unsigned char store[5] = {};
    SmplBuf_Byte v(store, 4);
    EXPECT_TRUE(v.is_view());
    v << "abcdef";
    EXPECT_EQ(v.length(), 4u);
    EXPECT_STREQ(reinterpret_cast<char*>(v.c_str()), "abcd");
    v.reserve(64);
    EXPECT_EQ(v.capacity(), 4u);
    EXPECT_EQ(v.data(), store);
}

// Copy and move across the three states: (source state, target state).
TEST(SimpleBuffer, CopyMoveMatrix) {
    enum Kind { Empty, Owner, View };
    wchar_t store_src[9] = L"viewsrc";
    wchar_t store_dst[4] = {};
    // Source and target get different text and separate arrays, so a result shows which side it
    // came from. A view starts at length 0 whatever its array holds.
    auto make = [&](Kind k, bool src) {
        SmplBuf_WChar b;
        if (k == Owner) b << (src ? L"owned" : L"old");
        if (k == View) {
            if (src) { b = SmplBuf_WChar(store_src, 8); b << L"viewsrc"; }
            else b = SmplBuf_WChar(store_dst, 3);
        }
        return b;
    };
    for (Kind s : {Empty, Owner, View}) {
        for (Kind t : {Empty, Owner, View}) {
            SCOPED_TRACE(testing::Message() << "src " << s << " dst " << t);
            // copy
            {
                SmplBuf_WChar src = make(s, true);
                SmplBuf_WChar dst = make(t, false);
                dst = src;
                // Copying an owner duplicates the elements. A target that is already a view stays
                // one and keeps its capacity of 3, so "owned" arrives as "own".
                if (s == Owner) {
                    EXPECT_TRUE(src.is_owner());
                    EXPECT_NE(dst.data(), src.data());
                    // a viewing target receives at most its own capacity
                    EXPECT_EQ(wstr(dst), t == View ? L"own" : L"owned");
                    EXPECT_EQ(dst.is_view(), t == View);
                } else if (s == View) {
                    // Copying a view shares the storage instead, whatever the target was before,
                    // so the array must outlive both buffers.
                    EXPECT_TRUE(dst.is_view());
                    EXPECT_EQ(dst.data(), src.data());
                    EXPECT_EQ(wstr(dst), L"viewsrc");
                } else {
                    EXPECT_EQ(dst.data(), nullptr);
                    EXPECT_EQ(dst.capacity(), 0u);
                }
            }
            // move
            {
                SmplBuf_WChar src = make(s, true);
                SmplBuf_WChar dst = make(t, false);
                const wchar_t* p = src.data();
                dst = std::move(src);
                if (s == Owner) {
                    // A move hands over the pointer even when the target was a view, so unlike the
                    // copy above nothing is cut to 3 characters.
                    EXPECT_TRUE(dst.is_owner());
                    EXPECT_EQ(dst.data(), p);
                    EXPECT_EQ(wstr(dst), L"owned");
                    EXPECT_EQ(src.data(), nullptr);
                    EXPECT_EQ(src.length(), 0u);
                    EXPECT_EQ(src.capacity(), 0u);
                } else if (s == View) {
                    EXPECT_TRUE(dst.is_view());
                    EXPECT_TRUE(src.is_view());
                    EXPECT_EQ(wstr(src), L"viewsrc");
                    EXPECT_EQ(dst.data(), p);
                }
            }
        }
    }
}

TEST(SimpleBuffer, SelfAssignmentLeavesItUnchanged) {
    SmplBuf_WChar b;
    b << L"keep";
    SmplBuf_WChar& r = b;
    b = r;
    EXPECT_EQ(wstr(b), L"keep");
    b = std::move(r);
    EXPECT_EQ(wstr(b), L"keep");
    EXPECT_TRUE(b.is_owner());
}

TEST(SimpleBuffer, CopyToSmallOwnerReallocatesExactly) {
    SmplBuf_WChar src;
    for (int i = 0; i < 70; i++) src.push_back(L'x');
    // Ten elements are too few, so the copy allocates the source's length of 70, not its capacity
    // of 128.
    SmplBuf_WChar dst(10);
    dst = src;
    EXPECT_EQ(dst.capacity(), 70u);
    EXPECT_EQ(dst.length(), 70u);
}

TEST(SimpleBuffer, WideLiteralConstruction) {
    // The literal has 6 elements with its final zero, which sets the capacity; the length stops at
    // the first zero.
    SmplBuf_WChar b(L"ab\0cd");
    EXPECT_EQ(b.capacity(), 6u);
    EXPECT_EQ(wstr(b), L"ab");
}

TEST(SimpleBuffer, MoveOnlyElements) {
    // unique_ptr cannot be copied, so the growth at the 65th push and the swap both have to move
    // elements.
    SimpleBuffer<std::unique_ptr<int>> b;
    for (int i = 0; i < 70; i++) b.push_back(std::make_unique<int>(i));
    EXPECT_EQ(*b[69], 69);
    _SmplBuf_Swap(b, 0, 69);
    EXPECT_EQ(*b[0], 69);
    EXPECT_EQ(*b[69], 0);
    b.resize(0); // releases the elements
    EXPECT_EQ(b.length(), 0u);
}

struct Utf8EncodeCase { wchar_t c; std::vector<uint8_t> out; };

TEST(SimpleBuffer, Utf8Encoding) {
    // The rows sit at the limits where the byte count changes, such as 0x7F and 0x80. For 0xE9 the
    // top bits give 0xC0 | 3 = 0xC3 and the low six give 0x80 | 0x29 = 0xA9.
    const Utf8EncodeCase cases[] = {
        {L'A', {0x41}},
        {0x7F, {0x7F}},
        {0x80, {0xC2, 0x80}},
        {0xE9, {0xC3, 0xA9}},
        {0x7FF, {0xDF, 0xBF}},
        {0x800, {0xE0, 0xA0, 0x80}},
        {0x3042, {0xE3, 0x81, 0x82}},
        {0xFFFF, {0xEF, 0xBF, 0xBF}},
    };
    for (auto& c : cases) {
        SmplBuf_Byte b;
        b.write_w(c.c);
        EXPECT_EQ(bytes(b), c.out) << std::hex << int(c.c);
    }
}

struct Utf8DecodeCase { std::vector<uint8_t> in; std::wstring out; };

TEST(SimpleBuffer, Utf8DecodingIsLenient) {
    // In the last row the second 0xC3 is taken as a continuation: 3 * 64 + (0xC3 & 0x3F) = 0xC3.
    // The 0xA9 then has no sequence to join and is dropped.
    const Utf8DecodeCase cases[] = {
        {{0xE3, 0x81, 0x82, 0x41}, L"\x3042" L"A"},
        {{0xE3, 0x41}, L"A"},                 // abandoned sequence
        {{0xF3}, L"\xF3"},                    // 0xF0-0xF7 taken as itself
        {{0xFF}, L""},
        {{0x80}, L""},
        {{0xC3, 0xA9}, L"\xE9"},
        {{0xC0, 0x80}, L""},                  // decodes to 0: not appended
        {{0xE3, 0x41, 0x81, 0x82}, L"A"},     // stray continuations dropped
        {{0xC3, 0xC3, 0xA9}, L"\xC3"},        // continuation bits not examined
    };
    for (auto& c : cases) {
        std::string s(c.in.begin(), c.in.end());
        SmplBuf_WChar w;
        w << s.c_str();
        EXPECT_EQ(wstr(w), c.out);
    }
}

TEST(SimpleBuffer, WideStreamHookWidensBytes) {
    SmplBuf_WChar w;
    // The static type picks the overload: through the interface the two bytes stay two characters,
    // while the buffer's own operator decodes them to 0xE9.
    ZVN::IStreamOut& o = w;
    o << "\xC3\xA9"; // through the byte hook: no decoding
    EXPECT_EQ(wstr(w), std::wstring(L"\xC3\xA9"));
}

// A text without spare room that fills its storage exactly (one growth
// step) still ends in a zero.
TEST(SimpleBuffer, FullTextWithoutSpareIsTerminated) {
    SimpleBuffer<wchar_t> w;
    for (int i = 0; i < 64; i++) w.push_back(L'a' + wchar_t(i % 26));
    ASSERT_EQ(w.length(), 64u);
    EXPECT_EQ(std::wcslen(w.c_str()), 64u);
    EXPECT_EQ(w.length(), 64u);
}

TEST(SimpleBufferL, TruncatesAtCapacityAndTerminates) {
    SimpleBufferL<unsigned char, 16> b;
    b << "0123456789ABCDEFGHIJ";
    EXPECT_EQ(b.length(), 16u);
    EXPECT_STREQ(reinterpret_cast<char*>(b.c_str()), "0123456789ABCDEF");
}

TEST(SimpleBufferL, CutsAMultiByteCharacterAtTheEnd) {
    SimpleBufferL<unsigned char, 16> b;
    b << "0123456789ABCDE";
    // The character encodes as E3 81 82, and with 15 of 16 places taken only its first byte fits.
    b.write_w(0x3042);
    EXPECT_EQ(b.length(), 16u);
    EXPECT_EQ(b[-1], 0xE3);
}

TEST(SimpleBufferL, CopiesViewTheirOwnArray) {
    SimpleBufferL<wchar_t, 8> a;
    a << L"abc";
    SimpleBufferL<wchar_t, 8> b(a);
    SimpleBufferL<wchar_t, 8> c;
    c = a;
    // Even a move copies the characters, since each object has its own array; the source still
    // holds "abc", and the append below makes it "abcX".
    SimpleBufferL<wchar_t, 8> d(std::move(a));
    a << L"X";
    for (auto* x : {&b, &c, &d}) {
        EXPECT_NE(x->begin(), a.begin());
        EXPECT_EQ(std::wstring(x->begin(), x->end()), L"abc");
        x->push_back(L'z');
        EXPECT_EQ(std::wstring(a.begin(), a.end()), L"abcX");
    }
}

TEST(TextHelpers, RemoveEndl) {
    // One call takes off at most two trailing CR or LF characters, in either order, so three
    // newlines leave one.
    struct C { std::string in, out; } cases[] = {
        {"ab\r\n", "ab"}, {"ab\n\n\n", "ab\n"}, {"\r", ""}, {"ab\n\r", "ab"}, {"", ""}, {"ab", "ab"},
    };
    for (auto& c : cases) {
        std::string s = c.in;
        remove_endl(s);
        EXPECT_EQ(s, c.out);
        SmplBuf_Byte b;
        b << c.in.c_str();
        remove_endl(b);
        EXPECT_EQ(std::string(b.begin(), b.end()), c.out);
    }
}

TEST(TextHelpers, StrlenVis) {
    EXPECT_EQ(strlen_vis(L"a\xFF71\x3042"), 4u);
    // Half-width katakana from 0xFF61 to 0xFF9F take one column; the neighbours 0xFF60 and 0xFFA0
    // take two.
    EXPECT_EQ(strlen_vis(L"\xFF60\xFF61\xFF9F\xFFA0"), 2u + 1 + 1 + 2);
    EXPECT_EQ(strlen_vis(L""), 0u);
}

TEST(TextHelpers, Compare) {
    struct C { const wchar_t* a; const wchar_t* b; int r; } cases[] = {
        {L"ab", L"abc", -1}, {L"abc", L"ab", 1}, {L"", L"", 0}, {L"abc", L"abc", 0},
        {L"\x3042", L"a", 1}, {L"b", L"a", 1},
    };
    for (auto& c : cases) {
        SmplBuf_WChar a, b;
        a << c.a;
        b << c.b;
        EXPECT_EQ(_SmplBuf_SCompare(a, b), c.r) << (void*)c.a;
    }
}

TEST(TextHelpers, SwapMovesWideBuffersKeepingStorage) {
    SimpleBuffer<SmplBuf_WChar> items;
    SmplBuf_WChar x, y;
    x << L"first";
    y << L"second";
    // The address must survive both the move into the list and the swap, which shows that storage
    // is exchanged rather than characters.
    const wchar_t* px = x.data();
    items.push_back(std::move(x));
    items.push_back(std::move(y));
    _SmplBuf_Swap(items, 0, 1);
    EXPECT_EQ(wstr(items[1]), L"first");
    EXPECT_EQ(items[1].data(), px);
    EXPECT_EQ(wstr(items[0]), L"second");
}
