// The commander against the simulated module: the frames of commands 0x80
// and 0x90 for each input (at both ends of every field), one port write per
// frame and the same frame in the log, nothing sent for other inputs, fresh
// fields at each entry, the field display and the buttons' hit rectangles.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "core/cui/zvn_keys.hpp"
#include "tests/apps/commander/cmdr_rig.hpp"
#include "tests/support/pane_shown.hpp"
#include "tests/support/shell/shell_opener.hpp"
#include "tests/support/zvn_packet_fixture.hpp"

using namespace ZVNCUI;
using shelltest::row_text;
using ZVNTEST::ascii_frame;
using ZVNTEST::Bytes;

namespace {

using SCR80 = App_Commander::SCR_ZORVANE80;
using SCR90 = App_Commander::SCR_NOTICE1;

// Builds the bytes of a 0x80 frame without its checksum. Each PWM value goes in high byte first,
// so 819 (0x0333) becomes 03 33. cmd80(0x78, 3, 3, {819, NA, NA, NA}) is 78 80 01 03 03 03 33 and
// six FF, the bytes in front of the final D1 in the frame SPACE sends. The number of channels is
// not checked here, so a caller must give all four.
Bytes cmd80(uint8_t dest, uint8_t di, uint8_t sel, std::vector<uint16_t> pwm) {
    Bytes b = {dest, 0x80, 0x01, di, sel};
    for (uint16_t v : pwm) b.insert(b.end(), {uint8_t(v >> 8), uint8_t(v)});
    return b;
}
// The third byte, 02, marks the switching-on form; off90 has 01 there. The seconds come last, high
// byte first: 60 ends the bytes with 00 3C and 300 with 01 2C.
Bytes on90(uint8_t id, uint8_t col, uint8_t pat, uint8_t bri, uint16_t secs) {
    return {id, 0x90, 0x02, 0x01, col, pat, bri, 0x02, 0xFF, uint8_t(secs >> 8), uint8_t(secs)};
}
// The switching-off form keeps the colour and pattern but carries brightness 0 and ends there,
// with no seconds.
Bytes off90(uint8_t id, uint8_t col, uint8_t pat) { return {id, 0x90, 0x01, 0x01, col, pat, 0x00}; }

// The round brackets matter: with braces the vector would hold the two elements n and key instead
// of n copies of key.
std::vector<int> repeat(int key, int n) { return std::vector<int>(size_t(n), key); }

// What the frame carries for a PWM channel that has no value. It differs from 0, which is a real
// setting: the display shows N.A. for the one and 0% for the other.
constexpr uint16_t NA = 0xFFFF;

class Commander : public cmdrtest::CmdrRig {
protected:
    // The language is set after the base class has set up, and again for each test, because some
    // tests switch it to 0 (Japanese) and leave it there. The English texts expected elsewhere
    // rely on 1.
    void SetUp() override {
        CmdrRig::SetUp();
        ZVN::g_lang = 1;
    }
    // Text and attributes of n display columns of a main-terminal row.
    struct Cells {
        std::string text;
        std::vector<uint16_t> attrs;
    };
    // Counts display columns, not characters: a full-width character uses two. Asking for 5
    // columns of " 0:赤" therefore gives four characters and four attributes. A line that ends
    // early gives a shorter result, so a missing field shows up as a text mismatch.
    Cells cells(int row, int dcol, int n) {
        const auto& t = cmd()._trm_main;
        const ZVNTERM::GBuffer& l = t.line(row);
        Cells r;
        std::wstring w;
        for (int c = t.cell_at_disp_col(row, dcol), width = 0; width < n && c < int(l.length()); c++) {
            w.push_back(wchar_t(l[c].chr));
            r.attrs.push_back(l[c].attr);
            width += l[c].width();
        }
        r.text = utf8(w);
        return r;
    }
    // Turns the terminal's wide characters into UTF-8 so they compare with the literals in the
    // tables. The shift binds tighter than the OR, so ■ (U+25A0) becomes E2 96 A0: 0xE0 | 2, 0x80
    // | 0x16, 0x80 | 0x20.
    static std::string utf8(const std::wstring& w) {
        std::string s;
        for (wchar_t c : w) {
            const uint32_t u = uint32_t(c);
            if (u < 0x80) s += char(u);
            else s += {char(0xE0 | u >> 12), char(0x80 | ((u >> 6) & 0x3F)), char(0x80 | (u & 0x3F))};
        }
        return s;
    }
};

TEST_F(Commander, FrameLayoutTitleAndCopySource) {
    start_commander();
    EXPECT_EQ(5, cmd().get_app_id());
    EXPECT_EQ(&cmd()._trm_log, cmd().get_main_term()); // a copy takes the frames sent
    EXPECT_EQ(56, cmd()._trm_main.max_cols());
    EXPECT_EQ(16, cmd()._trm_main.max_rows());
    EXPECT_TRUE(cmd()._trm_main.auto_wrap);
    EXPECT_EQ("ZORVANE®KESTRA Commander:---", row_text(cmd()._trm_title, 0));
    EXPECT_EQ(ZVNTAB::FONT_LOG_OPENING, cmd()._trm_log.font_id);
    EXPECT_EQ(340, cmd()._trm_log.rect.y);
    type({KEY_BTN_C}); // the first item, explained in the log
    steps(40);
    save_screen("commander_open");
    // Entering a command screen changes the layout: the log moves down from y 340 to 420 and swaps
    // its opening font for the normal one, leaving the main terminal 380 high.
    to_tab(1);
    EXPECT_EQ("ZORVANE®KESTRA Commander:ZORVANE", row_text(cmd()._trm_title, 0));
    EXPECT_EQ(380, cmd()._trm_main.rect.h);
    EXPECT_EQ(420, cmd()._trm_log.rect.y);
    EXPECT_EQ(36, cmd()._trm_log.rect.h);
    EXPECT_EQ(ZVNTAB::FONT_LOG, cmd()._trm_log.font_id);
    EXPECT_EQ("             [Std App  0x80 cmd]", row_text(cmd()._trm_main, 1));
    EXPECT_EQ("    --/Long:BACK             --/--                --/RST", row_text(cmd()._trm_nav, 0));
    steps(40);
    save_screen("commander_0x80");
    to_tab(2);
    EXPECT_EQ("ZORVANE®KESTRA Commander:NOTICE", row_text(cmd()._trm_title, 0));
    EXPECT_EQ("             [NOTICE JOV LED ON/OFF CONTROL]", row_text(cmd()._trm_main, 1));
    steps(40);
    save_screen("commander_notice");
    // A second ESC within 500 ms leaves to the root menu, which marks us.
    type({KEY_ESC});
    type({KEY_ESC});
    // The 5 is the application id checked at the start of this test; it lets the root menu know
    // which entry to mark.
    EXPECT_EQ(std::make_pair(-1, 5), request());
}

TEST_F(Commander, SpaceSendsTheInitialFrameInOneWriteAndLogsIt) {
    struct Case {
        int tab;
        int key;
        const char* frame;
    } cases[] = {
        {1, ' ', ":78800103030333FFFFFFFFFFFFD1\r\n"},
        {2, ' ', ":0190020100000F02FF003C20\r\n"},
        {2, 'x', ":019001010000006D\r\n"},
    };
    start_commander();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frame);
        // Going by way of tab 0 makes each case a new entry, even when the case before it used the
        // same tab, so the fields are back at their initial values.
        to_tab(0);
        to_tab(c.tab);
        type({c.key});
        // Read straight after the key, with no further steps in between, because the log line must
        // carry exactly this time.
        const uint32_t at = now();
        EXPECT_EQ(std::vector<std::string>{c.frame}, frames());
        EXPECT_EQ(1, writes());
        // The log shows the time and the same frame.
        const std::string line = "[" + std::to_string(int(at)) + "] " + std::string(c.frame, strlen(c.frame) - 2);
        // Rows are joined with a newline after each, and the search below includes that newline.
        // The log entry must therefore end its row; a frame broken over two rows would not be
        // found.
        std::string log;
        for (int r = 0; r < cmd()._trm_log.rows(); r++) log += row_text(cmd()._trm_log, r) + "\n";
        EXPECT_NE(std::string::npos, log.find(line + "\n")) << log;
    }
}

// One row of the input tables of both command screens. The keys are typed in order from a fresh
// entry and each must send a frame, but only the last frame is compared, so a long run of keys can
// reach the end of a field's range.
struct KeyCase {
    const char* name;
    std::vector<int> keys;
    Bytes last; // the frame of the last key
};

// Destination runs through 0x78 (all), 0 (parent), 1 to 8 and back to all, so nine presses of i
// give 8 and ten give all. DI and SEL are bit masks starting at 0x03: w, e and r flip bits 1, 2
// and 3, giving 0x0D. A PWM channel has twelve states, none and 0 to 10, sent as tenths of 1024
// rounded down: 8 is 819 and 9 is 921. PWM1 starts at 8, the others at none, so twelve presses of
// f come back to none.
TEST_F(Commander, ZorvaneInputsSendOneFrameEach) {
    const KeyCase cases[] = {
        {"SPACE", {' '}, cmd80(0x78, 0x03, 0x03, {819, NA, NA, NA})},
        {"button B", {KEY_BTN_B}, cmd80(0x78, 0x03, 0x03, {819, NA, NA, NA})},
        {"i: parent", {'i'}, cmd80(0x00, 0x03, 0x03, {819, NA, NA, NA})},
        {"i to 8", repeat('i', 9), cmd80(0x08, 0x03, 0x03, {819, NA, NA, NA})},
        {"i from 8: all", repeat('i', 10), cmd80(0x78, 0x03, 0x03, {819, NA, NA, NA})},
        {"I from all: 8", {'I'}, cmd80(0x08, 0x03, 0x03, {819, NA, NA, NA})},
        {"I from 0: all", {'i', 'I'}, cmd80(0x78, 0x03, 0x03, {819, NA, NA, NA})},
        {"I from 8", {'I', 'I'}, cmd80(0x07, 0x03, 0x03, {819, NA, NA, NA})},
        {"DI1 off", {'1'}, cmd80(0x78, 0x02, 0x03, {819, NA, NA, NA})},
        {"DI1 back on", {'1', '1'}, cmd80(0x78, 0x03, 0x03, {819, NA, NA, NA})},
        {"DI3 DI4 on", {'3', '4'}, cmd80(0x78, 0x0F, 0x03, {819, NA, NA, NA})},
        {"SEL1 off", {'q'}, cmd80(0x78, 0x03, 0x02, {819, NA, NA, NA})},
        {"SEL2 SEL3 SEL4", {'w', 'e', 'r'}, cmd80(0x78, 0x03, 0x0D, {819, NA, NA, NA})},
        {"PWM1 9", {'a'}, cmd80(0x78, 0x03, 0x03, {921, NA, NA, NA})},
        {"PWM1 10", repeat('a', 2), cmd80(0x78, 0x03, 0x03, {1024, NA, NA, NA})},
        {"PWM1 none", repeat('a', 3), cmd80(0x78, 0x03, 0x03, {NA, NA, NA, NA})},
        {"PWM1 from none: 0", repeat('a', 4), cmd80(0x78, 0x03, 0x03, {0, NA, NA, NA})},
        {"PWM2 0", {'s'}, cmd80(0x78, 0x03, 0x03, {819, 0, NA, NA})},
        {"PWM2 1", repeat('s', 2), cmd80(0x78, 0x03, 0x03, {819, 102, NA, NA})},
        {"PWM3 10", repeat('d', 11), cmd80(0x78, 0x03, 0x03, {819, NA, 1024, NA})},
        {"PWM4 round", repeat('f', 12), cmd80(0x78, 0x03, 0x03, {819, NA, NA, NA})},
    };
    start_commander();
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        to_tab(0);
        to_tab(1);
        type(c.keys);
        const auto got = frames();
        // Must stop the test on a mismatch, since back() below needs at least one frame.
        ASSERT_EQ(c.keys.size(), got.size());
        EXPECT_EQ(int(c.keys.size()), writes());
        EXPECT_EQ(ascii_frame(c.last), got.back());
    }
}

// The fields start at child 1, colour 0, pattern 0, brightness 15 and 60 seconds, and each wraps
// at both ends. Time is chosen from a list of eight in which 60 is at index 4: four presses of D
// reach index 0 (10 s) and a fifth wraps to index 7 (300 s), while four presses of d pass index 7
// and also end at 10 s.
TEST_F(Commander, NoticeInputsSendOneFrameEach) {
    const KeyCase cases[] = {
        {"SPACE", {' '}, on90(1, 0, 0, 15, 60)},
        {"button B", {KEY_BTN_B}, on90(1, 0, 0, 15, 60)},
        {"x: off", {'x'}, off90(1, 0, 0)},
        {"off keeps the fields", {'c', 'p', 'x'}, off90(1, 1, 1)},
        {"i", {'i'}, on90(2, 0, 0, 15, 60)},
        {"i from 8: 1", repeat('i', 8), on90(1, 0, 0, 15, 60)},
        {"I from 1: 8", {'I'}, on90(8, 0, 0, 15, 60)},
        {"c", {'c'}, on90(1, 1, 0, 15, 60)},
        {"c from 7: 0", repeat('c', 8), on90(1, 0, 0, 15, 60)},
        {"C from 0: 7", {'C'}, on90(1, 7, 0, 15, 60)},
        {"b from 15: 0", {'b'}, on90(1, 0, 0, 0, 60)},
        {"B", {'B'}, on90(1, 0, 0, 14, 60)},
        {"B from 0: 15", {'b', 'B'}, on90(1, 0, 0, 15, 60)},
        {"p", {'p'}, on90(1, 0, 1, 15, 60)},
        {"p from 3: 0", repeat('p', 4), on90(1, 0, 0, 15, 60)},
        {"P from 0: 3", {'P'}, on90(1, 0, 3, 15, 60)},
        {"d", {'d'}, on90(1, 0, 0, 15, 90)},
        {"d from 7: 10 s", repeat('d', 4), on90(1, 0, 0, 15, 10)},
        {"D to 0", repeat('D', 4), on90(1, 0, 0, 15, 10)},
        {"D from 0: 300 s", repeat('D', 5), on90(1, 0, 0, 15, 300)},
    };
    start_commander();
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        to_tab(0);
        to_tab(2);
        type(c.keys);
        const auto got = frames();
        // Guards back() below against an empty list.
        ASSERT_EQ(c.keys.size(), got.size());
        EXPECT_EQ(int(c.keys.size()), writes());
        EXPECT_EQ(ascii_frame(c.last), got.back());
    }
}

TEST_F(Commander, NothingIsSentOnEntryOrForKeysThatSendNothing) {
    shelltest::RecordingOpener opener(dir / "opener");
    // Inputs close to ones that do send: a long press of button B where a short one acts as SPACE,
    // and a left button pressed at a spot with no release after it. The 'h' opens help but must
    // leave the port alone.
    const std::vector<int> quiet = {KEY_ESC, KEY_BTN_A, KEY_BTN_C, KEY_BTN_B_LONG, 'z', 'h', KEY_UP,
                                    mouse_code(MOUSE_MOVE, 5, 5), mouse_code(MOUSE_L_DOWN, 630, 470)};
    // The help page of each screen: one page in the docs folder, as the opener's one argument.
    const char* const page[] = {"", "/opt/zvn/docs/commander/en/cmd_0x80.html", "/opt/zvn/docs/commander/en/cmd_0x90.html"};
    start_commander();
    for (int tab : {1, 2}) {
        SCOPED_TRACE(tab);
        to_tab(tab);
        steps(100);
        for (int k : quiet) type({k});
        // On this screen x has no meaning; only the notice screen switches off with it.
        if (tab == 1) type({'x'}); // the off key of the other screen
        // Waits so that a send put off by one of these inputs would still be caught.
        steps(400);
        EXPECT_EQ(std::vector<std::string>{}, frames());
        EXPECT_EQ(0, writes());
        // A lone ESC must not ask to leave.
        EXPECT_EQ(std::make_pair(0, 0), request());
        // This round's opener ended (the two would otherwise race to the record).
        EXPECT_EQ(std::vector<std::string>{page[tab]}, opener.opened());
        // Without this the second round would find the first round's page in the record as well.
        opener.forget();
        steps(600); // apart from the ESC before the next round
    }
}

// 'h' and the HELP button open the command's page in the program's
// language, in the docs folder that the build fills beside the program, by
// its absolute path, whatever the documents folder is (an SDK's own, or the
// relative one of a launch folder): a page in that language, linked to its
// twin in the other one, with nothing from outside; the page's example
// frames are frames the screen sends.
TEST_F(Commander, HelpOpensTheCommandsLocalPageInTheProgramsLanguage) {
    namespace fs = std::filesystem;
    shelltest::RecordingOpener opener(dir / "opener");
    // The path is appended with <<, so the old one has to be emptied first. The folder is the
    // build's own, where the real pages can be opened and read.
    ZVN::the_cwd._dir_exe.resize(0);
    ZVN::the_cwd._dir_exe << ZVN_TEST_BIN_DIR;
    const fs::path docs = fs::path(ZVN_TEST_BIN_DIR) / "docs";
    const fs::path sdk_docs = dir / "KQSDK" / "docs";
    // This folder exists but holds no pages, so a page looked up in the documents folder instead
    // of beside the program would fail the comparison below.
    fs::create_directories(sdk_docs);
    struct Case {
        int lang;
        const char *folder, *html_lang, *twin_folder;
        int tab;
        // These keys send without changing a field, so x still gives the initial off frame after
        // SPACE.
        std::vector<int> example_keys; // each sends one frame the page shows
    } const cases[] = {
        {0, "jp", "ja", "en", 1, {' '}},
        {0, "jp", "ja", "en", 2, {' ', 'x'}},
        {1, "en", "en", "jp", 1, {' '}},
        {1, "en", "en", "jp", 2, {' ', 'x'}},
    };
    start_commander();
    // Runs the cases once with an absolute documents folder and once with a relative one; the
    // expected page is the same for both.
    for (const fs::path& docs_folder : {sdk_docs, fs::path("docs")}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(docs_folder.string() + ", " + c.folder + ", tab " + std::to_string(c.tab));
            ZVN::the_cwd._dir_docs.resize(0);
            ZVN::the_cwd._dir_docs << docs_folder.c_str();
            ZVN::g_lang = c.lang;
            // The cases alternate between tabs 1 and 2, so each of these calls really changes the
            // screen and the example frames start from fresh fields.
            to_tab(c.tab);
            steps(100);
            // Cleared just before the two requests, so that exactly two records are expected: one
            // from the key, one from the button.
            opener.forget();
            type({'h'});
            click(45, 0); // HELP(h), ﾍﾙﾌﾟ(h) in Japanese
            const std::vector<std::string> opened = opener.opened();
            // The two entries are indexed below, so any other number has to end the test here.
            ASSERT_EQ(2u, opened.size());
            EXPECT_EQ(opened[0], opened[1]);
            const fs::path page = opened[0];
            EXPECT_EQ(docs / "commander" / c.folder / (c.tab == 1 ? "cmd_0x80.html" : "cmd_0x90.html"), page);
            ASSERT_TRUE(fs::is_regular_file(page)) << page;
            std::ifstream in(page);
            const std::string html((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            EXPECT_NE(std::string::npos, html.find(std::string("<html lang=\"") + c.html_lang + "\">")) << page;
            const std::string twin = std::string("../") + c.twin_folder + "/" + page.filename().string();
            EXPECT_NE(std::string::npos, html.find("<a href=\"" + twin + "\"")) << "no link to " << twin;
            // The link is relative to the page's own folder: from en, ../jp/cmd_0x80.html must
            // lead to an existing file.
            EXPECT_TRUE(fs::is_regular_file(page.parent_path() / twin)) << twin;
            EXPECT_EQ(std::string::npos, html.find("<script")) << page;
            // Rules out an absolute URL of any scheme, in links and in loaded resources alike.
            EXPECT_EQ(std::string::npos, html.find("://")) << page;
            for (int k : c.example_keys) {
                mark();
                type({k});
                const auto got = frames();
                ASSERT_EQ(1u, got.size());
                const std::string frame = got[0].substr(0, got[0].size() - 2); // without CR LF
                // The surrounding code tags make this a match of the whole frame, so a page
                // showing a longer or shorter one fails.
                EXPECT_NE(std::string::npos, html.find("<code>" + frame + "</code>")) << frame << " not on " << page;
            }
        }
    }
}

TEST_F(Commander, TAndNSwitchTabsFromAnyScreenAndEachEntryStartsFresh) {
    start_commander();
    // The tab bar switches at its next check, in the following pass.
    auto tab_key = [&](int k) {
        type({k});
        step();
        return cmd()._tabs->current_tab();
    };
    EXPECT_EQ(1, tab_key('t'));
    // Changes PWM1, DI1 and the destination, so that values kept over the tab change would alter
    // the frame checked later.
    type({'a', '1', 'i'});
    EXPECT_EQ(2, tab_key('n'));
    type({'c', 'b'});
    EXPECT_EQ(1, tab_key('t'));
    // The edits above sent frames of their own; from here only the frame of SPACE counts.
    mark();
    type({' '});
    EXPECT_EQ(std::vector<std::string>{":78800103030333FFFFFFFFFFFFD1\r\n"}, frames());
    // The display must be fresh too: the i typed before had moved the destination to the parent.
    EXPECT_EQ("Chld:*", cells(3, 23, 6).text);
    EXPECT_EQ(2, tab_key('n'));
    mark();
    type({' '});
    EXPECT_EQ(std::vector<std::string>{":0190020100000F02FF003C20\r\n"}, frames());
    // Neither key reached a screen.
    mark();
    EXPECT_EQ(1, tab_key('t'));
    EXPECT_EQ(2, tab_key('n'));
    EXPECT_EQ(std::vector<std::string>{}, frames());
}

// A key typed while a screen handles the one before it (here while the
// frame of SPACE is written to the port, as a help key's opener starts)
// goes through the frame's rules as any key does: a tab key switches, an
// ESC counts towards the double ESC.
TEST_F(Commander, AKeyTypedWhileTheScreenHandlesTheOneBeforeIsNotLost) {
    struct Case {
        const char* what;
        int tab;
        int typed; // while SPACE's frame is written
        std::vector<int> then;
        int want_tab;
        std::pair<int, int> want_request;
    } const cases[] = {
        {"n on the 0x80 screen", 1, 'n', {}, 2, {0, 0}},
        {"t on the notice screen", 2, 't', {}, 1, {0, 0}},
        {"ESC, then ESC", 1, KEY_ESC, {KEY_ESC}, 1, {-1, 5}},
        {"ESC, then ESC on the notice screen", 2, KEY_ESC, {KEY_ESC}, 2, {-1, 5}},
    };
    // Static because the hook's lambda captures nothing and could not reach an ordinary local
    // variable.
    static int s_typed;
    Serial2.set_write_hook([](const uint8_t*, int) {
        // The key is taken and replaced by KEY_NONE before it is pushed, so it is typed once
        // however many writes follow.
        if (s_typed != KEY_NONE) ZVN::the_keyboard->push(std::exchange(s_typed, KEY_NONE));
    });
    // Removes the hook on every way out, including the return of a failed ASSERT, so that it
    // cannot type keys into a later test.
    struct Unhook {
        ~Unhook() { Serial2.set_write_hook(nullptr); }
    } unhook;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts the program anew, since the ESC cases end with a request to leave; that
        // request is cleared as well.
        start_commander();
        clear_request();
        to_tab(c.tab);
        steps(600); // apart from an ESC before
        // Set only now, so that the write which triggers the hook is the one made for SPACE.
        s_typed = c.typed;
        type({' '});
        ASSERT_EQ(1u, frames().size());
        // Shows that the hook did run; otherwise the case would pass or fail without having typed
        // its key.
        EXPECT_EQ(KEY_NONE, s_typed);
        // After a single ESC nothing may be requested yet: a key handled by both the screen and
        // the frame would already count as a double ESC.
        EXPECT_EQ(std::make_pair(0, 0), request()) << "a key counted twice";
        if (!c.then.empty()) type(c.then);
        // The tab bar acts on a key in the pass after it, so the switch shows only after this
        // step.
        step();
        EXPECT_EQ(c.want_tab, cmd()._tabs->current_tab());
        EXPECT_EQ(c.want_request, request());
    }
}

// A PWM field is ten columns wide and doubles as a bar with one highlighted column for each 10%:
// at 80% the first eight have the bar's attribute and the last two are plain. For 10%, PWM1 goes
// from 8 through 9, 10, none and 0 to 1, hence five presses. A lamp such as ■ fills two columns
// but is one character, so its attribute list has one entry.
TEST_F(Commander, ZorvaneFieldDisplay) {
    using ZVNTERM::ATTR_FG_SET;
    using ZVNTERM::ATTR_REVERSE;
    const uint16_t BAR = ATTR_FG_SET | 3 | ATTR_REVERSE;
    struct Case {
        const char* name;
        int lang;
        std::vector<int> keys;
        int row, col, n;
        std::string text;
        std::vector<uint16_t> attrs; // empty: not checked
    } cases[] = {
        {"PWM1 80%", 1, {}, 8, 13, 10, "    80%   ", {BAR, BAR, BAR, BAR, BAR, BAR, BAR, BAR, 0, 0}},
        {"PWM1 100%", 1, {'a', 'a'}, 8, 13, 10, "   100%   ", std::vector<uint16_t>(10, BAR)},
        {"PWM1 0%", 1, repeat('a', 4), 8, 13, 10, "     0%   ", std::vector<uint16_t>(10, 0)},
        {"PWM1 10%", 1, repeat('a', 5), 8, 13, 10, "    10%   ", {BAR, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"PWM2 none", 1, {}, 8, 37, 10, "   N.A.   ", std::vector<uint16_t>(10, 0)},
        {"PWM4 0%", 1, {'f'}, 9, 37, 10, "     0%   ", {}},
        {"DI1 on, red", 1, {}, 5, 11, 2, "■", {ATTR_FG_SET | 1}},
        {"DI2 on, green", 1, {}, 5, 23, 2, "■", {ATTR_FG_SET | 2}},
        {"DI3 off", 1, {}, 5, 35, 2, "□", {0}},
        {"DI4 on, blue", 1, {'4'}, 5, 47, 2, "■", {ATTR_FG_SET | 4}},
        {"DI1 off", 1, {'1'}, 5, 11, 2, "□", {0}},
        {"SEL1 on", 1, {}, 6, 11, 2, "１", {}},
        {"SEL3 off", 1, {}, 6, 35, 2, "０", {}},
        {"SEL4 on", 1, {'r'}, 6, 47, 2, "１", {}},
        {"all children", 1, {}, 3, 23, 6, "Chld:*", {}},
        {"parent", 1, {'i'}, 3, 23, 6, "Prnt:0", {}},
        {"child 8", 1, {'I'}, 3, 23, 6, "Chld:8", {}},
        {"all children (ja)", 0, {}, 3, 23, 6, "全子機", {}},
        {"parent (ja)", 0, {'i'}, 3, 23, 6, "親機:0", {}},
        {"child 1 (ja)", 0, {'i', 'i'}, 3, 23, 6, "子機:1", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the start, so that the program comes up in the case's language.
        ZVN::g_lang = c.lang;
        start_commander();
        to_tab(1);
        type(c.keys);
        const Cells got = cells(c.row, c.col, c.n);
        EXPECT_EQ(c.text, got.text);
        if (!c.attrs.empty()) {
            EXPECT_EQ(c.attrs, got.attrs);
        }
    }
}

// The colour number is not the attribute's colour: 0 shows as 1 (red), 2 as 4 (blue), and both 6
// and 7 as 7 (white). Colour fields are checked on their last cell, which belongs to the colour's
// name.
TEST_F(Commander, NoticeFieldDisplay) {
    using ZVNTERM::ATTR_FG_SET;
    using ZVNTERM::ATTR_REVERSE;
    struct Case {
        const char* name;
        int lang;
        std::vector<int> keys;
        int row, col, n;
        std::string text;
        uint16_t attr; // of the last cell, ~0: not checked
    } cases[] = {
        {"child 1", 1, {}, 3, 23, 6, "     1", 0xFFFF},
        {"child 8", 1, {'I'}, 3, 23, 6, "     8", 0xFFFF},
        {"red", 1, {}, 5, 23, 5, " 0:Rd", ATTR_FG_SET | 1 | ATTR_REVERSE},
        {"blue", 1, {'c', 'c'}, 5, 23, 5, " 2:Bl", ATTR_FG_SET | 4 | ATTR_REVERSE},
        {"white 6", 1, repeat('c', 6), 5, 23, 5, " 6:Wh", ATTR_FG_SET | 7 | ATTR_REVERSE},
        {"white 7", 1, {'C'}, 5, 23, 5, " 7:Wh", ATTR_FG_SET | 7 | ATTR_REVERSE},
        {"red (ja)", 0, {}, 5, 23, 5, " 0:赤", ATTR_FG_SET | 1 | ATTR_REVERSE},
        {"brightness 15", 1, {}, 7, 23, 6, " 15/15", 0xFFFF},
        {"brightness 0", 1, {'b'}, 7, 23, 6, "  0/15", 0xFFFF},
        {"steady", 1, {}, 9, 23, 6, " Con't", 0xFFFF},
        {"blink 3", 1, {'P'}, 9, 23, 6, " Blnk3", 0xFFFF},
        {"blink 1 (ja)", 0, {'p'}, 9, 23, 6, " 点滅1", 0xFFFF},
        {"60 s", 1, {}, 11, 23, 6, "  60s.", 0xFFFF},
        {"300 s", 1, repeat('D', 5), 11, 23, 6, " 300s.", 0xFFFF},
        {"10 s (ja)", 0, repeat('D', 4), 11, 23, 6, "  10秒", 0xFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZVN::g_lang = c.lang;
        start_commander();
        to_tab(2);
        type(c.keys);
        const Cells got = cells(c.row, c.col, c.n);
        EXPECT_EQ(c.text, got.text);
        // The cast-free 0xFFFF is what ~0 becomes in this 16-bit field.
        if (c.attr != 0xFFFF) {
            EXPECT_EQ(c.attr, got.attrs.back());
        }
    }
}

// A click on a button must send what its key sends, and a click just outside must send nothing.
// The edges come in pairs: DI1 reacts at column 11 but not at 13, and PWM1's bar at column 22 but
// not at 23. The label belongs to the button too, as DI4 shows: from 0x03 it sets bit 3, giving
// 0x0B.
TEST_F(Commander, ButtonsAndTheirHitRectangles) {
    struct Case {
        const char* name;
        int tab, col, row;
        // Empty for a click that must not send.
        std::vector<Bytes> sent;
    } cases[] = {
        {"DI1 value cell", 1, 11, 5, {cmd80(0x78, 0x02, 0x03, {819, NA, NA, NA})}},
        {"DI4 label", 1, 41, 5, {cmd80(0x78, 0x0B, 0x03, {819, NA, NA, NA})}},
        {"past DI1's rectangle", 1, 13, 5, {}},
        {"SEL2 value cell", 1, 24, 6, {cmd80(0x78, 0x03, 0x01, {819, NA, NA, NA})}},
        {"PWM1 bar end", 1, 22, 8, {cmd80(0x78, 0x03, 0x03, {921, NA, NA, NA})}},
        {"past PWM1's bar", 1, 23, 8, {}},
        {"PWM4 bar", 1, 40, 9, {cmd80(0x78, 0x03, 0x03, {819, NA, NA, 0})}},
        {"(I)▽", 1, 18, 3, {cmd80(0x08, 0x03, 0x03, {819, NA, NA, NA})}},
        {"△(i)", 1, 32, 3, {cmd80(0x00, 0x03, 0x03, {819, NA, NA, NA})}},
        {"Trns(SPACE)", 1, 45, 11, {cmd80(0x78, 0x03, 0x03, {819, NA, NA, NA})}},
        {"DI row outside the buttons", 1, 15, 5, {}},
        {"△(c)", 2, 31, 5, {on90(1, 1, 0, 15, 60)}},
        {"(D)▽", 2, 18, 11, {on90(1, 0, 0, 15, 45)}},
        {" Off(x)", 2, 22, 13, {off90(1, 0, 0)}},
        {"  On(SPACE)", 2, 35, 13, {on90(1, 0, 0, 15, 60)}},
        {"beside the field", 2, 25, 5, {}},
    };
    start_commander();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        to_tab(0);
        to_tab(c.tab);
        click(c.col, c.row);
        std::vector<std::string> want;
        for (const Bytes& b : c.sent) want.push_back(ascii_frame(b));
        // Compares the whole list, so a click that sends twice fails as well as one that sends
        // nothing.
        EXPECT_EQ(want, frames());
    }
}

TEST_F(Commander, PressPendingWhenTheTabChangesGoesWithItsScreen) {
    start_commander();
    to_tab(1);
    type({cell(MOUSE_L_DOWN, 5, 5), cell(MOUSE_L_UP, 5, 5)}); // DI1, press started
    // The tab changes before the press has sent its frame; it must neither fire late nor act on
    // the notice screen.
    type({'n'});
    step();
    ASSERT_EQ(2, cmd()._tabs->current_tab());
    // Leaves time for a press that survived the change to show itself.
    steps(400);
    EXPECT_EQ(std::vector<std::string>{}, frames());
}

TEST_F(Commander, OpeningListExplainsAndOpensTheCommandScreens) {
    start_commander();
    EXPECT_NE(std::string::npos, row_text(cmd()._trm_main, 1).find("App_Zorvane 0x80 cmd"));
    EXPECT_NE(std::string::npos, row_text(cmd()._trm_main, 2).find("NOTICE JOV LED"));
    EXPECT_EQ("    ↑/Long:BACK         SELECT/--                ↓/RST", row_text(cmd()._trm_nav, 0));
    // Nothing is marked at the start: the first press of C lands on the first entry and the second
    // on the next. A then goes back up, so B opens the 0x80 screen, which is tab 1.
    type({KEY_BTN_C});
    EXPECT_EQ(0u, row_text(cmd()._trm_log, 0).find("Sends the 0x80 command"));
    type({KEY_BTN_C});
    EXPECT_EQ(0u, row_text(cmd()._trm_log, 0).find("LED control for notification JOV"));
    type({KEY_BTN_A});
    type({KEY_BTN_B});
    // The selection takes effect after a delay, and the extra step gives the tab bar the pass in
    // which it switches.
    steps(320);
    step();
    EXPECT_EQ(1, cmd()._tabs->current_tab());
    EXPECT_EQ(std::vector<std::string>{}, frames());
}

// A help page whose opener fails long after 'h' is told on the log while
// the screen that asked is shown, with the page's path beside the program
// (an SDK's documents folder is not where it is); one whose screen was left
// by then is not told on the next one.
TEST_F(Commander, AHelpOpenerThatFailsLateIsToldOnTheLogOfItsScreen) {
    shelltest::HeldOpener opener(dir / "opener");
    ZVN::the_cwd._dir_docs.resize(0);
    // A folder that must not appear in the message, which has to name the page's real place.
    ZVN::the_cwd._dir_docs << L"/opt/kqsdk/docs";
    const std::string told = shelltest::HeldOpener::REASON;
    // Broken over rows where the log needs: the characters it shows, blanks left out.
    auto told_on_log = [&] {
        // rfind with position 0 looks only at the start, so this asks whether the log begins with
        // the reason.
        return zvntest::pane_chars(cmd()._trm_log).rfind(zvntest::chars_to_show(told.c_str()), 0) == 0;
    };
    start_commander();
    to_tab(1);
    steps(100);
    type({'h'});
    // The opener is still held, so however long it takes, nothing may be reported yet.
    steps(7000);
    EXPECT_FALSE(told_on_log());
    opener.release();
    // One pass after the opener ends is enough for the report.
    step();
    EXPECT_TRUE(told_on_log()) << shelltest::screen_text(cmd()._trm_log);
    // Compares the whole log, so it must hold the reason followed by the page's path and nothing
    // else.
    EXPECT_EQ(zvntest::chars_to_show((told + "/opt/zvn/docs/commander/en/cmd_0x80.html").c_str()),
              zvntest::pane_chars(cmd()._trm_log))
        << shelltest::screen_text(cmd()._trm_log);

    to_tab(1);
    type({'h'});
    // The screen is left while its opener is still held, so the failure arrives when the notice
    // screen is showing.
    to_tab(2);
    steps(100);
    opener.release();
    steps(100);
    // The check reads what the log shows now, so it would also catch the earlier report if that
    // had stayed on after the tab change.
    EXPECT_FALSE(told_on_log()) << shelltest::screen_text(cmd()._trm_log);
}

} // namespace
