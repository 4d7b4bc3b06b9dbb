// The settings app driven headless: menus, typed values, zoom, Info page and
// leaving.
#include <string>

#include "core/cui/zvn_keys.hpp"
#include "host/shell_menu/app_settings.hpp"
#include "host/shell_menu/zvn_appdata.hpp"
#include "host/shell_menu/zvn_info_page.hpp"
#include "host/shell_menu/zvn_stgtables.hpp"
#include "host/zvn_file/zvn_cwd.hpp"
#include "tests/support/shell/shell_fixture.hpp"

namespace {

using shelltest::row_text;
using shelltest::screen_text;
using namespace ZVNCUI;

// Runs the settings app headless and checks what it shows, what it saves and what it asks for on
// leaving. Opening picks the language first, then starts the app and runs it until the menu is
// drawn; values are entered as key presses and read back from the main terminal. Saved values are
// confirmed by clearing the settings in memory and loading the slot again. Leaving has two parts,
// a request to return to the menu and a flag that is raised only when the app is destroyed. The
// shortening of long folder names is also tested alone, without the app.
class SettingsApp : public shelltest::ShellFixture {
protected:
    App_Settings* s = nullptr;
    void open(int lang = 1) {
        ZVN::g_lang = lang;
        s = &start<App_Settings>();
        // The menu must be on the screen before a test sends its first key.
        run(200);
    }
    std::string main_text() const { return screen_text(s->_trm_main); }
    // Types a value into the element with that menu key.
    void enter(char key, const char* value) {
        keys({key});
        // The element has to be in its input state before the text arrives.
        run(100);
        text_keys(value);
        keys({KEY_ENTER});
        // Long enough for a message about the value to go away, so the caller sees the element
        // line again.
        run(2000);
    }
};

TEST_F(SettingsApp, OpensOnTheMenuOfSlotsWithTheHeaderOnTheTitleLine) {
    for (int lang = 0; lang < 2; lang++) {
        SCOPED_TRACE(lang);
        open(lang);
        save_screen(lang ? "settings_menu_en" : "settings_menu_jp");
        EXPECT_EQ(lang ? "[Settings Menu]" : "[設定メニュー]", row_text(s->_trm_title, 0));
        const std::string t = main_text();
        EXPECT_NE(std::string::npos, t.find(lang ? "0: Common" : "0: 共通設定")) << t;
        EXPECT_NE(std::string::npos, t.find(lang ? "6:  Wrt Firmware" : "6:  アプリ書換")) << t;
        EXPECT_NE(std::string::npos, t.find(lang ? "9: Info" : "9: 情報")) << t;
        EXPECT_EQ(lang ? "     --/Long:MENU          ZOOM/--                --/--"
                       : "     --/長押:MENU        ズーム/--                --/--",
                  row_text(s->_trm_nav, 0));
    }
}

TEST_F(SettingsApp, TypedBaudRatesAreCutAndCheckedAndSaved) {
    open();
    keys({'0'}); // common slot
    run(2000);
    // The value is right-aligned in ten columns: four blanks and six digits.
    EXPECT_NE(std::string::npos, main_text().find("B: (    115200)")) << main_text();

    enter('B', "1000000"); // seven digits do not fit: the seventh is not taken
    // The star after the colon appears once the value has been edited; the line above, before any
    // input, has a blank there.
    EXPECT_NE(std::string::npos, main_text().find("B:*(    100000)")) << main_text();
    save_screen("settings_slot0");

    // The keys are sent by hand here because enter() runs on for 2000, and the message checked
    // below would be gone by then.
    keys({'B'});
    run(100);
    // One below the lowest accepted rate, 9600.
    text_keys("9599");
    keys({KEY_ENTER});
    run(150);
    EXPECT_NE(std::string::npos, main_text().find("(invalid data)")) << main_text();
    run(2000);
    // A refused value leaves the last accepted one, 100000, and does not fall back to the default.
    EXPECT_NE(std::string::npos, main_text().find("B:*(    100000)")) << main_text();

    enter('B', ""); // empty: the default again
    // The search starts at the bracket, so it holds with or without the star.
    EXPECT_NE(std::string::npos, main_text().find("(    115200)")) << main_text();

    enter('B', "57600");
    keys({'S'});
    run(100);
    EXPECT_NE(std::string::npos, main_text().find("!!! Settings SAVED. !!!")) << main_text();
    run(2000);
    app.reset();
    // With the app gone and the values in memory cleared, the 57600 read below can only come from
    // the store.
    sAppData = tsAppData{};
    my_menu.begin(0);
    EXPECT_EQ(57600u, sAppData.BAU);
}

TEST_F(SettingsApp, ButtonBTogglesTheDoubleHeightViewKeepingTheText) {
    open();
    const std::string before = main_text();
    keys({KEY_BTN_B});
    run(100);
    EXPECT_TRUE(s->_b_zoom);
    EXPECT_EQ(11, s->_trm_main.font_id);
    // Twice the normal height of 432 while the view keeps its size, so only half of the terminal
    // is visible at a time.
    EXPECT_EQ(864, s->_trm_main.rect.h);
    EXPECT_EQ(432, s->_trm_main.view.h);
    // Zooming changes the font and the height, not the characters held by the terminal.
    EXPECT_EQ(before, main_text());
    keys({KEY_DOWN, KEY_DOWN}); // the mode still takes keys while zoomed
    run(100);
    keys({KEY_BTN_B});
    run(100);
    EXPECT_FALSE(s->_b_zoom);
    EXPECT_EQ(10, s->_trm_main.font_id);
    EXPECT_EQ(432, s->_trm_main.rect.h);
    // Terminal and view are equally high again, so no scroll offset may remain from the zoomed
    // state.
    EXPECT_EQ(0, s->_trm_main.view.scroll_y);
    EXPECT_EQ(std::pair(0, 0), request());
}

TEST(InfoPage, LongFoldersKeepTheirHeadAndTail) {
    // The limit is 45 characters. From 46 on the result is the first 14, three dots and the last
    // 28, which is 45 again; with 46 the four characters at 14 to 17 give way to the dots.
    struct Case { size_t len; bool whole; } cases[] = {{0, true}, {45, true}, {46, false}, {60, false}};
    for (auto c : cases) {
        ZVNUTILS::SmplBuf_WChar p;
        // Running letters make a wrong cut visible, which a repeated single letter would hide.
        for (size_t i = 0; i < c.len; i++) p.push_back(wchar_t(L'a' + i % 26));
        // The buffer may have no data when its length is 0, so a null pointer is never handed to
        // the string.
        std::wstring w(p.data() ? p.data() : L"", p.length());
        ZVNUTILS::SmplBuf_WChar r = info_page_shorten(p);
        std::wstring got(r.data() ? r.data() : L"", r.length());
        if (c.whole) EXPECT_EQ(w, got) << c.len;
        else EXPECT_EQ(w.substr(0, 14) + L"..." + w.substr(c.len - 28), got) << c.len;
    }
}

TEST_F(SettingsApp, InfoPageShowsTheFoldersAndEscapeGoesBack) {
    ZVN::ZvnCwd& cwd = ZVN::the_cwd;
    // The folders belong to a process-wide object, so copies are kept and put back at the end for
    // the tests that follow.
    const auto saved_sdk = cwd._dir_sdk, saved_bin = cwd._dir_zvnapps;
    const std::string sdk = "/home/user/very/long/path/to/the/ZORVANE/sdk/folder/01234567"; // 60
    const std::string bin = "/opt/zorvane/kestra/bin/prebuilt/images/x1234";                // 45
    // Emptied first, because the text is then appended.
    cwd._dir_sdk.resize(0);
    cwd._dir_sdk << sdk.c_str();
    cwd._dir_zvnapps.resize(0);
    cwd._dir_zvnapps << bin.c_str();
    // The expected rows below rest on these lengths: 60 is shortened, 45 is the longest that stays
    // whole.
    ASSERT_EQ(60u, sdk.size());
    ASSERT_EQ(45u, bin.size());

    open();
    keys({'9'});
    run(200);
    save_screen("settings_info");
    const std::string t = main_text();
    EXPECT_NE(std::string::npos, t.find("Enjoy ZORVANE wireless module!\n\n[Folders]\n")) << t;
    // Of 60 characters the last 28 start at 60 - 28 = 32.
    EXPECT_NE(std::string::npos, t.find("SDK   =" + sdk.substr(0, 14) + "..." + sdk.substr(32) + "\n")) << t;
    EXPECT_NE(std::string::npos, t.find("BIN   =" + bin + "\n")) << t;
    EXPECT_NE(std::string::npos, t.find("[Misc]\nPHYS_CPU_COUNT=")) << t;
    EXPECT_EQ("[Info]", row_text(s->_trm_title, 0));

    keys({KEY_ESC});
    run(500);
    EXPECT_EQ("[Settings Menu]", row_text(s->_trm_title, 0));
    // ESC on this page goes back one level inside the app and requests no switch; only at the top
    // does it leave.
    EXPECT_EQ(std::pair(0, 0), request());
    cwd._dir_sdk = saved_sdk;
    cwd._dir_zvnapps = saved_bin;
}

TEST_F(SettingsApp, LeavingReturnsToTheMenuAndHandsTheSettingsToTheMainThread) {
    struct Case { const char* what; int key; } cases[] = {{"A long", KEY_BTN_A_LONG}, {"ESC at the top", KEY_ESC}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        open();
        keys({c.key});
        EXPECT_TRUE(run(500));
        // -1 returns to the menu, and 10 is the settings app's own id, by which the menu finds the
        // entry to highlight.
        EXPECT_EQ(std::pair(-1, 10), request());
        // Nothing is applied on the application thread while the app lives.
        EXPECT_FALSE(ZVN::take_update_settings_request());
        app.reset();
        // Destroying the app raises the flag, and taking it clears it, so the second call finds
        // nothing.
        EXPECT_TRUE(ZVN::take_update_settings_request());
        EXPECT_FALSE(ZVN::take_update_settings_request());
        clear_request();
    }
}

} // namespace
