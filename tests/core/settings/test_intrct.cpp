/*
 * Feeds key codes to the interactive mode one pass at a time and checks where they end up: the
 * current screen, the host handler or the line editor. The screens are small recorders that append
 * to one global log, while printed text goes to a capture. A pass is pump(), which first moves the
 * test clock and then runs the input handler, so a queued byte is seen at the later time. Nearly
 * everything depends on the shared context, which set-up initialises anew for each test. Most
 * tests then call enter_mode(), which also wipes the traces of entering.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/cui/zvn_keyinput.hpp"
#include "core/settings/zvn_intrct_internal.hpp"
#include "core/utils/zvn_sys.hpp"
#include "tests/core/settings/stg_fixture.hpp"

using stgtest::Capture;
using Codes = std::vector<int>;

namespace {

// What the recording screens saw.
struct Log {
    Codes keys;       // codes given to the current screen
    Codes host;       // codes given to the host key handler
    std::vector<std::string> lines;
    int draws = 0;
    std::vector<std::pair<int, uint32_t>> events; // (menu, event)
} g_log;

void draw(_ZVNINTRCT_sContext*) { g_log.draws++; }
void key(_ZVNINTRCT_sContext*, int16_t c) { g_log.keys.push_back(c); }
void line(_ZVNINTRCT_sContext*, ZVNINPSTR_tsLine* l) {
    // The text is taken by its length, so the log does not depend on a terminator.
    g_log.lines.emplace_back(reinterpret_cast<const char*>(l->au8Data), l->u8Len);
}
// ev0 and ev1 differ just in the number they log, which shows the menu an event was sent to.
uint32_t ev0(_ZVNINTRCT_sContext*, uint32_t e) { g_log.events.push_back({0, e}); return ZVNSTG_OK; }
uint32_t ev1(_ZVNINTRCT_sContext*, uint32_t e) { g_log.events.push_back({1, e}); return ZVNSTG_OK; }
void host(_ZVNINTRCT_sContext*, int16_t c) { g_log.host.push_back(c); }

const _ZVNINTRCT_sFuncs MENUS[] = {
    {0, "Root", draw, key, line, ev0},
    {1, "Second", draw, key, line, ev1},
    {0xFF, nullptr, nullptr, nullptr, nullptr, nullptr},
};

} // namespace

class ModeTest : public ::testing::Test {
protected:
    Capture out, out2;
    ZVNCUI::KeyInput in{64};
    _tsZVNTERM_FILE fp{}, fp2{};
    _ZVNINTRCT_sContext* c = nullptr;

    void SetUp() override {
        ZVNSYS::TestClock::enable(10000);
        g_log = Log{};
        C_ZVN_printf_support::s_init(&fp, &out, &in);
        C_ZVN_printf_support::s_init(&fp2, &out2, nullptr);
        // Returns the same global context each time, reset, with host as the handler for keys
        // outside the mode.
        c = ZVNINTRCT_pscInit(nullptr, nullptr, &fp, host, MENUS);
    }
    void TearDown() override { ZVNSYS::TestClock::disable(); }

    void type(const std::string& s) {
        for (unsigned char ch : s) in.push(ch);
    }
    void pump(uint32_t advance_ms = 0) {
        ZVNSYS::TestClock::advance(advance_ms);
        ZVNINTRCT_vHandleSerialInput();
    }
    void enter_mode() {
        ZVNINTRCT_bSetInteractive(c, true);
        // Entering draws a screen and sends an event; both are dropped here, along with the
        // output, so the counts in a test start at zero.
        g_log = Log{};
        out.take();
    }
};

TEST_F(ModeTest, InitCountsMenusAndEnteringDrawsTheRootMenu) {
    EXPECT_EQ(c, &sIntrct_Context);
    // The closing 0xFF row is not counted.
    EXPECT_EQ(c->u8MenuCount, 2);
    c->u8RootMenu = 1;
    EXPECT_FALSE(ZVNINTRCT_bGetInteractive());
    c->u8StartInteractive = 1;
    ZVNINTRCT_vReConf(c);
    EXPECT_TRUE(ZVNINTRCT_bGetInteractive());
    EXPECT_TRUE(ZVNINTRCT_bIsVerbose());
    EXPECT_EQ(c->u8MenuIdx, 1);
    // Entering sends event 32 to the chosen root menu, 1, and to no other, and draws once.
    EXPECT_EQ(g_log.events, (std::vector<std::pair<int, uint32_t>>{{1, 32}}));
    EXPECT_EQ(g_log.draws, 1);
    // With two menus the valid numbers are 0 and 1, so 2 is refused with 0.
    EXPECT_EQ(ZVNINTRCT_u32MenuChange(c, 2), 0u);
    EXPECT_EQ(ZVNINTRCT_u32MenuChange(c, 0), ZVNSTG_OK);
}

TEST_F(ModeTest, EscapeCollectorFoldsSequences) {
    // A prefix that turns out not to be a sequence is passed on byte by byte in its order, as for
    // ESC [ x. In ESC ESC [ A the first ESC is released alone and the second starts the arrow
    // sequence. CR LF and ESC LF both become a single 13.
    struct Case { std::string in; Codes out; } cases[] = {
        {"\e[A", {394}}, {"\e[B", {395}}, {"\e[C", {396}}, {"\e[D", {397}},
        {"\r\n", {13}}, {"\e\n", {13}}, {"\rx", {13, 'x'}}, {"\e[x", {27, '[', 'x'}},
        {"\r[A", {13, '[', 'A'}}, {"ab", {'a', 'b'}}, {"\e\e[A", {27, 394}}, {"\r\r\n", {13, 13}},
    };
    enter_mode();
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::PrintToString(k.in));
        g_log.keys.clear();
        type(k.in);
        pump();
        pump(101); // whatever is still held is released
        EXPECT_EQ(g_log.keys, k.out);
    }
}

TEST_F(ModeTest, LoneEscapeIsReleasedAfterMoreThan100ms) {
    enter_mode();
    type("\e");
    pump();
    // 60 and 40 add up to exactly 100 ms, which still holds the ESC; the next millisecond releases
    // it.
    pump(60);
    pump(40);
    EXPECT_EQ(g_log.keys, Codes{});
    pump(1);
    EXPECT_EQ(g_log.keys, Codes{27});
    // A sequence completed across passes is still folded.
    type("\e");
    pump();
    type("[");
    // '[' is read 50 ms after the ESC and 'A' at 100 ms, so the limit is not yet exceeded and the
    // three bytes become 394.
    pump(50);
    type("A");
    pump(50);
    EXPECT_EQ(g_log.keys, (Codes{27, 394}));
}

TEST_F(ModeTest, CodesGoToScreenHostOrLineEditor) {
    type("a");
    pump();
    EXPECT_EQ(g_log.host, Codes{'a'}); // outside the mode: the host only
    EXPECT_EQ(g_log.keys, Codes{});
    enter_mode();
    in.push(664);
    type("b");
    pump();
    EXPECT_EQ(g_log.keys, (Codes{664, 'b'}));
    EXPECT_EQ(g_log.host, Codes{});
    // With forwarding on, the host gets a copy of the codes inside the mode too.
    c->u8Forward = 1;
    type("c");
    pump();
    EXPECT_EQ(g_log.host, Codes{'c'});
    g_log = Log{};
    // While a line is being edited, 394 still reaches the screen and the host, but the typed
    // characters go to the editor and neither of them sees those. CR LF ends one line, not two.
    ZVNINPSTR_vStart(&c->sSerInpStr, 0, 0, 7);
    in.push(394);
    type("xy\r\n");
    pump();
    EXPECT_EQ(g_log.keys, Codes{394});
    EXPECT_EQ(g_log.host, Codes{394});
    EXPECT_EQ(g_log.lines, std::vector<std::string>{"xy"});
    EXPECT_EQ(out.take(), "xy");
}

TEST_F(ModeTest, CancelledLineSchedulesARedraw) {
    enter_mode();
    ZVNINPSTR_vStart(&c->sSerInpStr, 0, 0, 0);
    type("ab\e");
    pump();
    // The ESC may be the start of a sequence, so it is held at first and cancels the line once
    // more than 100 ms have passed.
    pump(101);
    EXPECT_EQ(out.take(), "ab(canceled)");
    // 64 steps of 16 ms leave the message visible for about a second before the redraw.
    EXPECT_EQ(c->u16RefreshCount, 64);
    EXPECT_TRUE(g_log.lines.empty());
}

TEST_F(ModeTest, PlusPlusPlusWindows) {
    // gap1 lies between the first and second plus, gap2 between the second and third. Both must be
    // above 200 ms and below 1000 ms: 201 and 999 enter the mode, 200 and 1000 do not.
    struct Case { uint32_t gap1, gap2; bool enters; } cases[] = {
        {500, 500, true}, {201, 999, true}, {200, 500, false}, {500, 200, false},
        {1000, 500, false}, {500, 1000, false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << k.gap1 << "," << k.gap2);
        // A case may have entered the mode, so each one starts from a reset context.
        c = ZVNINTRCT_pscInit(nullptr, nullptr, &fp, host, MENUS);
        g_log = Log{};
        // The long pause keeps the pluses of the previous case from counting towards this one.
        pump(5000);
        type("+");
        pump();
        type("+");
        pump(k.gap1);
        type("+");
        pump(k.gap2);
        EXPECT_EQ(ZVNINTRCT_bGetInteractive(), k.enters);
        EXPECT_EQ(g_log.draws, k.enters ? 1 : 0);
        // The pluses before the last reach the host as ordinary input.
        EXPECT_EQ(g_log.host.size(), k.enters ? 2u : 3u);
    }
}

TEST_F(ModeTest, PlusPlusPlusLeavesTheMode) {
    enter_mode();
    type("+");
    pump();
    type("+");
    pump(500);
    type("+");
    pump(500);
    EXPECT_FALSE(ZVNINTRCT_bGetInteractive());
    // The third plus is used up by leaving the mode and does not reach the screen.
    EXPECT_EQ(g_log.keys, (Codes{'+', '+'}));
    EXPECT_EQ(out.take(), "!INF EXIT INTERACTIVE MODE.\r\n");
}

TEST_F(ModeTest, RefreshCountdownStepsEvery16ms) {
    enter_mode();
    // The passes of 16, 16 and 16 ms take the count from 3 to 0, and the one of 15 ms takes
    // nothing, so the draw comes on the fourth pass. The fifth shows that it is not repeated.
    c->u16RefreshCount = 3;
    pump(16);
    pump(15); // not more than 15 ms: no step
    pump(16);
    EXPECT_EQ(g_log.draws, 0);
    pump(16);
    EXPECT_EQ(g_log.draws, 1);
    pump(16);
    EXPECT_EQ(g_log.draws, 1);
}

TEST_F(ModeTest, LineEditorByKind) {
    // Kind 2 takes hex digits, 1 decimal digits, 0 printable text, and the unknown kind 5 takes
    // nothing. A character that does not fit the kind or exceeds max is dropped without echo. A
    // max of 0 leaves the buffer as the limit: 30 characters keep the line open, while the 31st is
    // stored and cancels it. Delete (0x7f) is echoed as a backspace.
    struct Case { uint8_t kind, max; std::string in; std::string text; std::string echo; uint8_t last; } cases[] = {
        {2, 0, "09AFafgG\r", "09AFaf", "09AFaf", ZVNINPSTR_COMPLETE},
        {1, 0, "12a3\n", "123", "123", ZVNINPSTR_COMPLETE},
        {0, 0, "a B~", "a B~", "a B~", 1},
        {5, 0, "a1", "", "", 1},
        {1, 2, "123", "12", "12", 1},
        {0, 0, "ab\bc\x7f", "a", "ab\bc\b", 1},
        {0, 0, "\b", "", "", 1},
        {0, 0, "ab\e", "ab", "ab", ZVNINPSTR_CANCEL},
        {0, 0, "ab\x80", "ab", "ab", ZVNINPSTR_CANCEL},
        {0, 0, "ab\t", "ab", "ab", ZVNINPSTR_CANCEL},
        {0, 0, std::string(30, 'x'), std::string(30, 'x'), std::string(30, 'x'), 1},
        {0, 0, std::string(31, 'x'), std::string(31, 'x'), std::string(31, 'x'), ZVNINPSTR_CANCEL},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::PrintToString(k.in));
        ZVNINPSTR_tsLine l;
        ZVNINPSTR_vInit(&l, &fp);
        ZVNINPSTR_vStart(&l, k.kind, k.max, 0);
        uint8_t r = 0;
        // r keeps the result of the last byte alone; 1 means that the editor is still active.
        for (unsigned char ch : k.in) r = ZVNINPSTR_u8InputByte(&l, ch);
        EXPECT_EQ(r, k.last);
        EXPECT_EQ(l.bActive, k.last == 1 ? 1 : 0);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(l.au8Data)), k.text);
        EXPECT_EQ(out.take(), k.echo);
    }
}

TEST_F(ModeTest, HeaderAndFooterBytes) {
    ZVNSTG_tsFinal f{};
    f.u8Slot = 3;
    c->pFinal = &f;
    ZVNINTRCT_vSerHeadLine(c, 0);
    EXPECT_EQ(out.take(), "\e[2J\e[H[Root]");
    // The flag 1 adds the slot number, read from the final record that the context points to.
    ZVNINTRCT_vSerHeadLine(c, 1);
    EXPECT_EQ(out.take(), "\e[2J\e[H[Root:3]");
    // With a second stream the title moves there, and the main screen is just cleared.
    c->fp2 = &fp2;
    ZVNINTRCT_vSerHeadLine(c, 1);
    EXPECT_EQ(out.take(), "\e[2J\e[H");
    EXPECT_EQ(out2.take(), "\e[2J\e[H[Root:3]");

    // The reset hint depends on the disable flag. The hint for M appears in the row where the
    // current menu is the root menu and that root is not menu 0.
    struct Case { uint8_t reset_off, root, cur; const char* bytes; } cases[] = {
        {0, 0, 0, "\e[7m\e[G\e[K [ESC]:Back [!]:Reset System\e[0m\e[G"},
        {1, 0, 1, "\e[7m\e[G\e[K [ESC]:Back\e[0m\e[G"},
        {1, 1, 0, "\e[7m\e[G\e[K [ESC]:Back\e[0m\e[G"},
        {1, 1, 1, "\e[7m\e[G\e[K [ESC]:Back [M]:Extr Menu\e[0m\e[G"},
    };
    for (const auto& k : cases) {
        c->u8DisableReset = k.reset_off;
        c->u8RootMenu = k.root;
        c->u8MenuIdx = k.cur;
        ZVNINTRCT_vSerFootLine(c);
        EXPECT_EQ(out.take(), k.bytes);
    }
}

TEST_F(ModeTest, CommonKeys) {
    enter_mode();
    c->u8RootMenu = 0;
    ZVNINTRCT_u32MenuChange(c, 1);
    g_log = Log{};
    // Zero tells the screen that the key is still its own to handle, as for 'x' and 394. LF is
    // reported with the top bit alone, the handled keys with the lowest bit as well.
    EXPECT_EQ(ZVNINTRCT_u32MenuOpKey(c, '\n'), 0x80000000u);
    EXPECT_EQ(ZVNINTRCT_u32MenuOpKey(c, 12), 0x80000001u);
    EXPECT_EQ(ZVNINTRCT_u32MenuOpKey(c, '\r'), 0x80000001u);
    EXPECT_EQ(ZVNINTRCT_u32MenuOpKey(c, 'x'), 0u);
    EXPECT_EQ(ZVNINTRCT_u32MenuOpKey(c, 394), 0u);
    EXPECT_EQ(ZVNINTRCT_u32MenuOpKey(c, 27), 0x80000001u); // back to the root menu
    EXPECT_EQ(c->u8MenuIdx, 0);
    EXPECT_TRUE(ZVNINTRCT_bGetInteractive());
    EXPECT_EQ(ZVNINTRCT_u32MenuOpKey(c, '!'), 0x80000001u);
    EXPECT_EQ(out.take(), "\r\n!INF RESET SYSTEM.");
    c->u8DisableReset = 1;
    // With reset disabled the key still counts as handled, but nothing is printed.
    EXPECT_EQ(ZVNINTRCT_u32MenuOpKey(c, '!'), 0x80000001u);
    EXPECT_EQ(out.take(), "");
    ZVNINTRCT_u32MenuChange(c, 1);
    EXPECT_EQ(ZVNINTRCT_u32MenuOpKey(c, 'M'), 0x80000001u);
    EXPECT_EQ(c->u8MenuIdx, 0);
    EXPECT_EQ(ZVNINTRCT_u32MenuOpKey(c, 27), 0x80000001u); // on the root menu: leave
    EXPECT_FALSE(ZVNINTRCT_bGetInteractive());
    EXPECT_EQ(out.take(), "!INF EXIT INTERACTIVE MODE.\r\n");
}

TEST_F(ModeTest, StreamRecordsAndPrintf) {
    _tsZVNTERM_FILE none{};
    EXPECT_EQ(ZVN_fprintf(&none, "%d", 1), -1);
    EXPECT_EQ(ZVN_fprintf(nullptr, "%d", 1), -1);
    _tsZVNTERM_FILE noputs = fp;
    // Without a puts function the text still arrives, and the count returned is that of the four
    // characters in "v=0a".
    noputs.puts = nullptr;
    EXPECT_EQ(ZVN_fprintf(&noputs, "%s=%02x", "v", 10), 4);
    EXPECT_EQ(_ZVN_fputs("ok", &noputs), 2);
    EXPECT_EQ(out.take(), "v=0aok");
    _tsZVNTERM_FILE nul{};
    C_ZVN_printf_support::s_init(&nul, &out, &ZVN::GetCharNull);
    EXPECT_EQ(nul.getc(&nul), -1);
    in.push(0x10000);
    in.push(0xFFFF);
    // 0x10000 does not fit in 16 bits and reads as -1, yet it is consumed: the next call returns
    // 0xFFFF. The third -1 means an empty queue, so the caller cannot tell the two apart.
    EXPECT_EQ(fp.getc(&fp), -1);
    EXPECT_EQ(fp.getc(&fp), 0xFFFF);
    EXPECT_EQ(fp.getc(&fp), -1);
    EXPECT_EQ(fp2.getc(&fp2), -1);
    _tsZVNTERM_FILE unbound{};
    C_ZVN_printf_support::s_init(&unbound, nullptr, nullptr);
    // A record bound to no stream accepts the character and returns 0.
    EXPECT_EQ(unbound.putc('a', &unbound), 0);
}
