// The sketch: the app table and switching, the emulated buttons, the
// clipboard hand-over, the launch texts and the settings posted to the
// window.
#include <SDL2/SDL.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/appdefs/zvn_app_table.hpp"
#include "core/cui/zvn_keyinput.hpp"
#include "core/lcd/zvn_lcd.hpp"
#include "core/term/zvn_term_null.hpp"
#include "core/utils/zvn_lang.hpp"
#include "host/sdl2_input/zvn_clipboard.hpp"
#include "host/sdl2_main/zvn_window_internal.hpp"
#include "host/shell/zvn_sketch.hpp"
#include "host/shell_menu/app_settings.hpp"
#include "host/shell_menu/zvn_appdata.hpp"
#include "host/shell_rootmenu/app_rootmenu.hpp"
#include "host/shell_selport/app_selport.hpp"
#include "program/zvn_app_table.hpp"

namespace {

// An app that records what the manager held when it was destroyed.
struct ProbeApp : ZVN::APP_DEF {
    ZVN::APP_MGR* mgr;
    // Points at a variable of the test, which must outlive the app; null when the test does not
    // care what the manager held.
    ZVN::APP_DEF** seen_at_destruction;
    ZVNTERM::ITermNull term{80, 64};
    // The main terminal is a member of the app itself, so the pointer handed to the base class
    // stays good as long as the app does.
    ProbeApp(ZVN::APP_MGR* m, ZVN::APP_DEF** seen) : mgr(m), seen_at_destruction(seen) { _ptermMain = &term; }
    ~ProbeApp() override {
        // Runs while the manager is in the middle of replacing this app, so get() tells whether
        // the new app was already stored at that moment.
        if (seen_at_destruction) *seen_at_destruction = mgr->get();
    }
    void setup() override {}
    void loop() override {}
};

// Puts the global app manager, keyboard and language into a known state for each test, with no app
// running and the key queue owned by the fixture, so that a test can read exactly what the sketch
// typed.
class Sketch : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(0, SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS)) << SDL_GetError();
        ZVN::install_app_table();
        saved_keyboard = ZVN::the_keyboard;
        ZVN::the_keyboard = &keys;
        ZVN::the_app._app.reset();
        ZVN::the_app._next_app = 0;
        ZVN::the_app._cur_app = 0;
        ZVN::the_app._pf_change_app = s_change_app;
        ZVN::g_lang = 0;
    }
    void TearDown() override {
        // The app goes first, while the keyboard it may use and SDL are still there; the global
        // keyboard pointer must be put back before keys is destroyed with the fixture.
        ZVN::the_app._app.reset();
        ZVN::the_keyboard = saved_keyboard;
        ZVN::g_lang = 0;
        SDL_Quit();
    }
    std::vector<int> keys_now() {
        std::vector<int> v;
        // Reading empties the queue, so a second call returns only what arrived since the first.
        for (int c; (c = keys.get_a_byte()) != ZVNCUI::KEY_NONE;) v.push_back(c);
        return v;
    }
    ZVNCUI::KeyInput keys{512};
    ZVNCUI::KeyInput* saved_keyboard = nullptr;
};

// The function returns the id that became current: 10 and 11 come back as they are, while an id
// without an app of its own here, such as 9 or 13, builds the root menu and returns 0.
TEST_F(Sketch, IdTableBuildsItsAppAndAnyOtherIdTheRootMenu) {
    struct Case {
        int id, arg, returned;
        bool (*is_kind)(ZVN::APP_DEF*);
    } const cases[] = {
        {10, -1, 10, [](ZVN::APP_DEF* a) { return dynamic_cast<App_Settings*>(a) != nullptr; }},
        {11, -1, 11, [](ZVN::APP_DEF* a) { return dynamic_cast<App_SelectPort*>(a) != nullptr; }},
        {9, 5, 0, [](ZVN::APP_DEF* a) { return dynamic_cast<App_RootMenu*>(a) != nullptr; }},
        {6, 5, 0, [](ZVN::APP_DEF* a) { return dynamic_cast<App_RootMenu*>(a) != nullptr; }},
        {-1, 5, 0, [](ZVN::APP_DEF* a) { return dynamic_cast<App_RootMenu*>(a) != nullptr; }},
        {13, 5, 0, [](ZVN::APP_DEF* a) { return dynamic_cast<App_RootMenu*>(a) != nullptr; }},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.returned, s_change_app(ZVN::the_app, c.id, 4, c.arg)) << c.id;
        EXPECT_TRUE(c.is_kind(ZVN::the_app.get())) << c.id;
    }
    // The root menu gets the argument: the id to highlight.
    s_change_app(ZVN::the_app, -1, 5, 5);
    // The cast to a reference throws if another kind of app was built, which fails the test
    // instead of reading a wrong object.
    EXPECT_EQ(5, dynamic_cast<App_RootMenu&>(*ZVN::the_app.get())._highlight_id);
    // Port selection gets the id that is being left.
    s_change_app(ZVN::the_app, 11, 3, -1);
    EXPECT_EQ(3, dynamic_cast<App_SelectPort&>(*ZVN::the_app.get())._start_arg);
}

// The probe writes down the manager's app from its destructor; if the old app were destroyed
// before the new one was stored, that pointer would differ from the one held afterwards.
TEST_F(Sketch, OldAppIsDestroyedOnlyOnceTheNewOneIsInPlace) {
    ZVN::APP_DEF* seen = nullptr;
    ZVN::the_app._app = std::make_unique<ProbeApp>(&ZVN::the_app, &seen);
    s_change_app(ZVN::the_app, 9, 0, -1);
    ASSERT_NE(nullptr, seen);
    EXPECT_EQ(ZVN::the_app.get(), seen);
}

TEST_F(Sketch, PendingSwitchIsServedAfterTheAppsLoop) {
    ZVN::the_app._app = std::make_unique<ProbeApp>(&ZVN::the_app, nullptr);
    ZVN::the_app._cur_app = 5;
    // exit() only leaves a request; the app object stays until loop() carries out the switch, then
    // the pending id is back at 0.
    ZVN::the_app.exit(-1, 5); // leaving app 5: the root menu with it highlighted
    loop();
    EXPECT_EQ(0, ZVN::the_app._next_app);
    EXPECT_EQ(0, ZVN::the_app._cur_app);
    ASSERT_NE(nullptr, dynamic_cast<App_RootMenu*>(ZVN::the_app.get()));
    EXPECT_EQ(5, dynamic_cast<App_RootMenu&>(*ZVN::the_app.get())._highlight_id);
    // Without a switch function the current id becomes 0.
    ZVN::the_app._app = std::make_unique<ProbeApp>(&ZVN::the_app, nullptr);
    ZVN::the_app._pf_change_app = nullptr;
    ZVN::the_app._cur_app = 10;
    // With no function to build app 3, the request is still used up and the current id drops from
    // 10 to 0.
    ZVN::the_app.exit(3, 0);
    loop();
    EXPECT_EQ(0, ZVN::the_app._cur_app);
}

// The buttons are set in the order C click, A long, A click, yet the codes come out in the
// sketch's own order, one per loop(); the fourth pass finds nothing left, recorded as -1. No app
// is running here.
TEST_F(Sketch, OneButtonCodePerPassInAFixedOrder) {
    M5.set_button(ZVNARD::M5Stack::BTN_C_CLICK);
    M5.set_button(ZVNARD::M5Stack::BTN_A_LONG);
    M5.set_button(ZVNARD::M5Stack::BTN_A_CLICK);
    std::vector<int> per_pass;
    for (int i = 0; i < 4; i++) {
        loop();
        std::vector<int> k = keys_now();
        per_pass.push_back(k.empty() ? -1 : k[0]);
        EXPECT_LE(k.size(), 1u);
    }
    EXPECT_EQ((std::vector<int>{656, 658, 664, -1}), per_pass);
}

TEST_F(Sketch, PastePassesEveryByte) {
    // Bytes from 0x80 up must arrive as 128 to 255 and not as negative numbers, even where char is
    // signed; 0xFF, which is never valid UTF-8, has to pass as well.
    const std::vector<int> bytes = {'a', 0xE3, 0x81, 0x82, 0xC3, 0xA9, 0xFF, 'z'};
    std::string text;
    for (int b : bytes) text += char(b);
    ZVN::the_clip._paste.paste_text(text.c_str());
    s_check_clipboard();
    EXPECT_EQ(bytes, keys_now());
}

TEST_F(Sketch, LongPastesArriveWholeAndInOrderOverManyPasses) {
    // 60 KB, far more than the key queue holds, and a second paste made
    // while the first is going.
    std::string first, second = "second paste\r\n";
    // The pattern repeats every 90 characters, from '!' to 'z', so a lost or swapped piece shows
    // up in the comparison.
    for (int i = 0; i < 60 * 1024; i++) first += char('!' + i % 90);
    ZVN::the_clip._paste.paste_text(first.c_str());
    std::string got;
    int passes = 0, fullest = 0;
    // The first paste must outlast three passes for the second to be queued behind it; the limit
    // of 10000 ends the loop if a paste gets stuck.
    for (; passes < 10000 && (passes < 3 || ZVN::the_clip._paste.pending() > 0); passes++) {
        if (passes == 3) ZVN::the_clip._paste.paste_text(second.c_str());
        s_check_clipboard();
        // Counted before the keys are drained below, so this is the highest fill the paste causes.
        fullest = std::max(fullest, int(keys.count()));
        // The app takes what it was given.
        for (int c : keys_now()) got += char(c);
    }
    // With a capacity of 512 this asks for more than 61440 / 512 = 120 passes.
    EXPECT_GT(passes, 60 * 1024 / int(keys.capacity()));
    // A key typed meanwhile still finds room.
    EXPECT_LT(fullest, int(keys.capacity()));
    EXPECT_EQ(first.size() + second.size(), got.size());
    // Compared as a bool so that a failure does not print 60 KB of text twice.
    EXPECT_TRUE(got == first + second) << "the paste arrived out of order";
}

TEST_F(Sketch, CopyTakesTheMainTerminalCutAt3072BytesOnACharacterBoundary) {
    // Without an app the request waits.
    ZVN::the_clip._copy.set_request();
    s_check_clipboard();
    EXPECT_TRUE(ZVN::the_clip._copy.is_requested());

    auto app = std::make_unique<ProbeApp>(&ZVN::the_app, nullptr);
    // The manager takes ownership below; this plain pointer is valid only while the app stays in
    // place.
    ProbeApp* p = app.get();
    ZVN::the_app._app = std::move(app);
    // 40 rows of 79 characters: far more than 3072 bytes with CR LF.
    for (int r = 0; r < 40; r++) {
        // Each row gives 79 + 2 bytes, so 40 rows make 3240; staying one short of the width of 80
        // avoids a wrap.
        for (int i = 0; i < 79; i++) p->term << "x";
        p->term << "\r\n";
    }
    s_check_clipboard();
    EXPECT_FALSE(ZVN::the_clip._copy.is_requested());
    // The check only collects the text and clears the request; serve() is what hands it to the SDL
    // clipboard.
    ASSERT_TRUE(ZVN::the_clip._copy.serve());
    char* text = SDL_GetClipboardText();
    ASSERT_NE(nullptr, text);
    // The text is plain ASCII, so no character straddles the limit and the cut falls exactly on
    // it.
    EXPECT_EQ(CLIP_COPY_MAX, std::string(text).size());
    SDL_free(text);
}

TEST(SketchClipCut, CutNeverSplitsACharacter) {
    struct Case {
        std::string text;
        size_t max;
        std::string want;
    } const cases[] = {
        {"abc", 5, "abc"},
        {"abcdef", 4, "abcd"},
        {"ab\xe3\x81\x82", 4, "ab"},         // the kana would be split: left out
        {"ab\xe3\x81\x82", 5, "ab\xe3\x81\x82"},
        {"a\xc3\xa9z", 2, "a"},
        {"a\xc3\xa9z", 3, "a\xc3\xa9"},
    };
    // For "a\xc3\xa9z" a limit of 2 would leave a lone \xc3, so the cut steps back to "a"; a limit
    // of 3 takes the whole character.
    for (const Case& c : cases) EXPECT_EQ(c.want, _clip_cut(c.text.data(), c.text.size(), c.max)) << c.text;
}

TEST_F(Sketch, LaunchTextsByIdAndLanguage) {
    for (int id : {10, 11, 12}) {
        ZVN::g_lang = 0;
        const std::wstring ja = ZVN::query_app_launch_message(id, true);
        ZVN::g_lang = 1;
        const std::wstring en = ZVN::query_app_launch_message(id, true);
        EXPECT_FALSE(ja.empty()) << id;
        EXPECT_FALSE(en.empty()) << id;
        EXPECT_NE(ja, en) << id;
    }
    ZVN::g_lang = 0;
    // A null pointer would not equal L"" here, so an unknown id must give an empty string that
    // callers can use directly.
    for (int id : {0, 6, 9, 13, -1}) EXPECT_STREQ(L"", ZVN::query_app_launch_message(id, true)) << id;
    ZVN::g_lang = 2;
    EXPECT_STREQ(L"", ZVN::query_app_launch_message(10, true));
    EXPECT_STREQ(L"", ZVN::query_app_launch_message(10, false));
}

TEST_F(Sketch, SettingsPostWindowSizeAndLookFromScmNibbles) {
    // The type must be registered before update_settings() runs, since the posted events are
    // recognised by it.
    g_sdl2_user_event_type = SDL_RegisterEvents(1);
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    update_settings();
    const uint8_t scm = sAppData.SCM;
    std::vector<int32_t> codes;
    SDL_Event ev;
    while (SDL_PollEvent(&ev))
        if (ev.type == g_sdl2_user_event_type) codes.push_back(ev.user.code);
    // The high nibble goes out first under 0x01000000, then the low one under 0x02000000: an SCM
    // of 0x23 would give 0x01000002 and 0x02000003.
    EXPECT_EQ((std::vector<int32_t>{0x01000000 | (scm >> 4), 0x02000000 | (scm & 15)}), codes);
    g_sdl2_user_event_type = uint32_t(-1);
}

TEST_F(Sketch, SetupStartsThePortSelectionWithTheStartUpArgument) {
    setup();
    ASSERT_NE(nullptr, dynamic_cast<App_SelectPort*>(ZVN::the_app.get()));
    // After a switch this field holds the id being left; at start-up it is 11, the port
    // selection's own id.
    EXPECT_EQ(11, dynamic_cast<App_SelectPort&>(*ZVN::the_app.get())._start_arg);
    EXPECT_EQ(512, the_uart_queue.capacity());
    EXPECT_EQ(&s_change_app, ZVN::the_app._pf_change_app);
}

} // namespace
