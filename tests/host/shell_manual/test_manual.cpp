// The manual opener: documents by language, descriptions, and one opening
// per choice through a recording desktop opener.
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/cui/zvn_keys.hpp"
#include "host/shell_manual/app_manual.hpp"
#include "tests/support/console_capture.hpp"
#include "tests/support/pane_shown.hpp"
#include "tests/support/shell/shell_fixture.hpp"
#include "tests/support/shell/shell_opener.hpp"

namespace {

using namespace ZVNCUI;
using shelltest::row_text;
using shelltest::screen_text;

// Drives the manual app headless: a key is fed in, passes are run, and the terminals are read back
// as text. Opening sets the language before the app starts, so titles, list and paths are checked
// against the language current at that moment. The recording opener collects the paths the app
// asks the desktop to open, and the tests compare them with an exact list. Failures of the opener
// are read from the description pane and the console. Tests that start the app more than once
// reset it between the rounds.
class Manual : public shelltest::ShellFixture {
protected:
    std::unique_ptr<shelltest::RecordingOpener> opener;
    App_Manual* m = nullptr;

    void SetUp() override {
        ShellFixture::SetUp();
        // Built after the base set-up because it works in the fixture's directory.
        opener = std::make_unique<shelltest::RecordingOpener>(dir);
    }
    void TearDown() override {
        // Released before the base tear-down, the reverse of the order in SetUp.
        opener.reset();
        ShellFixture::TearDown();
    }
    void open(int lang) {
        ZVN::g_lang = lang;
        m = &start<App_Manual>();
        // Lets the app draw, so that callers can read its terminals at once.
        run(50);
    }
    std::vector<std::string> opened() { return opener->opened(); }
    std::string desc() const { return screen_text(m->_trm_desc); }
};

TEST_F(Manual, ListsTheDocumentsInTheCurrentLanguage) {
    open(1);
    EXPECT_EQ("ZORVANE®KESTRA Manual", row_text(m->_trm_title, 0));
    // Row 0 stays blank, so entry n stands on terminal row n.
    EXPECT_EQ("", row_text(m->_trm_main, 0));
    EXPECT_EQ("1: ZORVANE KESTRA Manual", row_text(m->_trm_main, 1));
    EXPECT_EQ("2: KQX Library", row_text(m->_trm_main, 2));
    EXPECT_EQ("3: (ZVNNET C Library)", row_text(m->_trm_main, 3));
    EXPECT_EQ("     ↑/Long:BACK        SELECT/--                ↓/--", row_text(m->_trm_nav, 0));
    app.reset();
    open(0);
    EXPECT_EQ("ZORVANE®KESTRA 説明書", row_text(m->_trm_title, 0));
    EXPECT_EQ("2: KQX ライブラリ", row_text(m->_trm_main, 2));
    EXPECT_EQ("     ↑/長押:戻る          選択/--                ↓/--", row_text(m->_trm_nav, 0));
}

TEST_F(Manual, EachChoiceOpensItsDocumentOnce) {
    struct Case { int lang; int key; const char* path; } cases[] = {
        {1, '1', "/opt/zvn/ZORVANE_Kestra/MANUAL/en/index.html"},
        {0, '1', "/opt/zvn/ZORVANE_Kestra/MANUAL/jp/index.html"},
        {1, '2', "/opt/zvn/docs/en/KQX/index.html"},
        {0, '2', "/opt/zvn/docs/jp/KQX/index.html"},
        {1, '3', "/opt/zvn/docs/en/ZVNNET_C/index.html"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.path);
        // The recording opener outlives the rounds; without this the exact lists below would still
        // hold the paths of the case before.
        opener->forget();
        open(c.lang);
        keys({c.key});
        run(250);
        EXPECT_TRUE(opened().empty()); // not before the choice completes
        // Together with the run above, the opening must fall between 250 and 1250 of simulated
        // time after the key.
        run(1000);
        EXPECT_EQ(std::vector<std::string>{c.path}, opened());
        // The list must drop its confirmed state after the opening, or the same row could not be
        // chosen again below.
        EXPECT_FALSE(m->_listview.is_confirmed());
        // The same document can be chosen again, and is opened again once.
        keys({KEY_BTN_B});
        run(1000);
        // Nothing is forgotten in between, so exactly two equal paths mean that the second choice
        // added one opening and no more.
        EXPECT_EQ((std::vector<std::string>{c.path, c.path}), opened());
        EXPECT_EQ(std::pair(0, 0), request()); // the app stays
        app.reset();
    }
}

TEST_F(Manual, MovingTheSelectionShowsItsDescription) {
    open(1);
    // An empty terminal reads as line breaks, one text row after another, so the check is for any
    // other character and not for an empty string.
    EXPECT_EQ(std::string::npos, desc().find_first_not_of('\n')); // empty until the first move
    keys({KEY_BTN_C}); // row 0
    run(50);
    save_screen("manual");
    EXPECT_EQ("Explanation of screen and menu structure and operations.", row_text(m->_trm_desc, 0));
    keys({KEY_BTN_C, KEY_BTN_C}); // row 2
    run(50);
    // Position 0 means the pane begins with the new text; the next check shows that the
    // description of row 0 was wiped and not just partly overwritten.
    EXPECT_EQ(0u, desc().find("*** Usually, there is no need to refer this ZVNNET C documents")) << desc();
    EXPECT_EQ(std::string::npos, desc().find("Explanation"));
    // The attribute word carries more than the foreground, so it is masked before the colour is
    // compared.
    EXPECT_EQ(ZVNTERM::ATTR_FG_SET | 2, m->_trm_desc.line(0)[0].attr & ZVNTERM::ATTR_FG_BITS); // green
    keys({KEY_BTN_A}); // up to row 1
    run(50);
    EXPECT_EQ("The KQX library is a C++ library for simpler writing with setup(), loop().", row_text(m->_trm_desc, 0));
    // Three descriptions were shown by moving alone, and none of these moves may open a document.
    EXPECT_TRUE(opened().empty());
}

TEST_F(Manual, EscapeOrALongReturnsToTheMenuWithNothingHighlighted) {
    for (int key : {KEY_ESC, KEY_BTN_A_LONG}) {
        // Removes the request left by the key before, so that each key has to make its own.
        clear_request();
        open(1);
        keys({key});
        EXPECT_TRUE(run(50));
        // The second number tells the root menu which app to highlight; 0 selects no entry there,
        // while the settings app passes 10 to get its own entry back.
        EXPECT_EQ(std::pair(-1, 0), request());
        app.reset();
    }
    EXPECT_TRUE(opened().empty());
}

TEST_F(Manual, AnOpenerThatCannotStartIsToldInTheDescriptionPane) {
    struct Case {
        int lang;
        const char* pane;
    } cases[] = {
        {1, "xdg-open is not installed; could not open /opt/zvn/ZORVANE_Kestra/MANUAL/en/index.html"},
        {0, "xdg-open がインストールされていません。開けません: /opt/zvn/ZORVANE_Kestra/MANUAL/jp/"},
    };
    // No desktop opener anywhere on PATH.
    const std::string saved_path = std::getenv("PATH");
    // The search path is kept as a string of its own, because setenv may invalidate the pointer
    // that getenv returned.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lang);
        ::setenv("PATH", (dir / "empty").c_str(), 1);
        open(c.lang);
        // Started after the app is open, so only what the failed opening prints is captured.
        zvntest::ConsoleCapture capture;
        keys({'1'});
        run(1000);
        // Taken before PATH is put back and before the first check, so a failing check cannot
        // leave the process without its search path.
        const std::string console = capture.text();
        ::setenv("PATH", saved_path.c_str(), 1);
        // Broken over rows where the pane needs: the characters it shows, blanks left out.
        EXPECT_EQ(0u, zvntest::pane_chars(m->_trm_desc).find(zvntest::chars_to_show(c.pane))) << desc();
        EXPECT_EQ(ZVNTERM::ATTR_FG_SET | 1, m->_trm_desc.line(0)[0].attr & ZVNTERM::ATTR_FG_BITS); // red
        // The console message is in English for both languages, unlike the pane. The text stops
        // before the language folder so that one check serves both cases.
        EXPECT_NE(std::string::npos,
                  console.find("xdg-open is not installed; could not open /opt/zvn/ZORVANE_Kestra/MANUAL/"))
            << console;
        EXPECT_NE(std::string::npos, console.find("index.html.\r\n")) << console;
        EXPECT_EQ(std::pair(0, 0), request()); // the app stays
        app.reset();
    }
    EXPECT_TRUE(opened().empty());
}

// A document whose opener fails long after the choice is told in the
// description pane when it ends, in red; the app stays.
TEST_F(Manual, AnOpenerThatFailsLateIsToldInTheDescriptionPane) {
    shelltest::HeldOpener held(dir / "held"); // before the recording one on PATH
    open(1);
    keys({'1'});
    // The opener is held all this time, so the pane must not report a failure yet.
    run(7000);
    EXPECT_EQ(std::string::npos, desc().find("could not open")) << desc();
    held.release();
    // One pass is enough for the app to notice that the opener ended and to write its reason.
    pass();
    EXPECT_EQ(0u, zvntest::pane_chars(m->_trm_desc).find(zvntest::chars_to_show(shelltest::HeldOpener::REASON)))
        << desc();
    EXPECT_EQ(ZVNTERM::ATTR_FG_SET | 1, m->_trm_desc.line(0)[0].attr & ZVNTERM::ATTR_FG_BITS); // red
    EXPECT_EQ(std::pair(0, 0), request());
}

} // namespace
