// The window on SDL's dummy video driver: marked rows reach the picture,
// the screenshot matches the frame buffer, window and user events, the
// exit passes, and the pump from start-up to its stop on the quit flag.
#include <SDL2/SDL.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/appdefs/zvn_appdefs.hpp"
#include "core/lcd/zvn_lcd.hpp"
#include "core/utils/zvn_queue.hpp"
#include "core/utils/zvn_sys.hpp"
#include "host/process/zvn_busy.hpp"
#include "host/process/zvn_main_state.hpp"
#include "host/sdl2_main/zvn_app_core_sdl.hpp"
#include "host/sdl2_main/zvn_window_events.hpp"
#include "host/sdl2_main/zvn_window_internal.hpp"
#include "core/utils/zvn_lang.hpp"
#include "host/linux_term/zvn_linux_console.hpp"
#include "host/serial/zvn_serial.hpp"
#include "host/sdl2_main/zvn_sdl_main.hpp"
#include "host/shell/zvn_sketch.hpp"
#include "program/zvn_app_table.hpp"
#include "host/sdl2_input/zvn_serial_log.hpp"
#include "host/zvn_file/zvn_path.hpp"
#include "tests/host/serial/serial_fixture.hpp"
#include "tests/support/console_capture.hpp"
#include "tests/support/file_size_limit.hpp"
#include "tests/support/sdl2/sdl_window_fixture.hpp"

namespace {

// Drives the real window core on SDL's dummy driver, one loop_pass() at a time, and reads the
// result from its picture, counters and flags. The app draws into M5.Lcd, which marks the changed
// rows; a pass converts those rows, clears their marks and presents if something visible changed.
// The pump, callbackTimerApp, runs the application pass on the timer's thread under gMutex_Render,
// so tests that involve both sides take that mutex. M5.Lcd and the quit flag are globals, which is
// why several tests paint their pixels black again.
class Window : public zvntest::WindowTest {
protected:
    void SetUp() override {
        zvntest::WindowTest::SetUp();
        // The base SetUp may have stopped before there was a core to use.
        if (HasFatalFailure()) return;
        // While minimised a pass renders nothing, so the tests start from a shown window.
        core->_minimised = 0;
    }
    static bool any_row_marked() {
        for (int y = 0; y < M5.Lcd.height; y++)
            if (M5.Lcd.is_row_changed(y)) return true;
        return false;
    }
    // Goes straight to the handler and not through SDL's queue, so the effect is there without a
    // pass.
    void window_event(Uint8 e) {
        SDL_Event ev{};
        ev.type = SDL_WINDOWEVENT;
        ev.window.event = e;
        core->handle_sdl_event(ev);
    }
};

TEST_F(Window, MarkedRowsReachThePictureAndTheirMarksAreCleared) {
    ASSERT_TRUE(core->loop_pass()); // the first frame converts everything
    EXPECT_FALSE(any_row_marked());
    M5.Lcd.writePixel(3, 10, ZVNARD::RGBA(200, 100, 40));
    ASSERT_TRUE(core->loop_pass());
    EXPECT_FALSE(any_row_marked());
    // The picture has twice the screen's resolution, so pixel 3, 10 covers columns 6 and 7 of rows
    // 20 and 21. The second of the two rows carries half the brightness: 200, 100, 40 becomes 100,
    // 50, 20.
    EXPECT_EQ(ZVNSDL::texel(200, 100, 40), core->picture()[20 * ZVNSDL::TEX_W + 6]);
    EXPECT_EQ(ZVNSDL::texel(100, 50, 20), core->picture()[21 * ZVNSDL::TEX_W + 6]);
    M5.Lcd.writePixel(3, 10, ZVNARD::RGBA(0, 0, 0));
}

TEST_F(Window, ScreenshotOfTheBlurryLookEqualsTheFrameBuffer) {
    core->set_render_method(ZVNSDL::RENDER_BLURRY);
    // Steps of 3 and 5 leave untouched pixels between the written ones, so a picture that is
    // shifted or smeared into its neighbours would not match. The casts wrap at 256: x = 300 gives
    // red 44.
    for (int y = 0; y < 480; y += 3)
        for (int x = 0; x < 640; x += 5) M5.Lcd.writePixel(x, y, ZVNARD::RGBA(uint8_t(x), uint8_t(y), uint8_t(x ^ y)));
    core->render_main_screen(false);
    std::vector<uint8_t> px(640 * 480 * 3);
    // Three bytes per pixel without padding, so the row pitch is 640 * 3 and the index below needs
    // no extra step.
    ASSERT_EQ(0, SDL_RenderReadPixels(g_sdl_renderer, nullptr, SDL_PIXELFORMAT_RGB24, px.data(), 640 * 3));
    int bad = 0;
    for (int y = 0; y < 480; y++)
        for (int x = 0; x < 640; x++) {
            const ZVNARD::RGBA& p = M5.Lcd.pixel(x, y);
            const uint8_t* q = &px[size_t(y * 640 + x) * 3];
            // Mismatches are counted, so a wrong picture gives one failure and not up to 307200.
            bad += q[0] != p.r || q[1] != p.g || q[2] != p.b;
        }
    EXPECT_EQ(0, bad);
    M5.Lcd.fillRect(0, 0, 640, 480, ZVNARD::RGBA(0, 0, 0));
}

// A frame is presented only when something visible changed, and then in
// the same pass; an idle window presents nothing.
TEST_F(Window, PresentsOnlyWhenSomethingVisibleChanged) {
    // change makes one visible change; presents is how many of the following passes may present a
    // frame. The rows run in order on one window, and some undo an earlier one: the button is
    // left, the focus comes back, the busy mark is cleared.
    struct Case {
        const char* name;
        void (*change)(app_core_sdl&);
        int passes, presents;
        bool at_once = true; // the first present comes on the first pass
    } const cases[] = {
        {"nothing", [](app_core_sdl&) {}, 6, 0},
        {"a marked row", [](app_core_sdl&) { M5.Lcd.writePixel(5, 7, ZVNARD::RGBA(1, 2, 3)); }, 4, 1},
        {"another look", [](app_core_sdl& c) { c.set_render_method(ZVNSDL::RENDER_CRT); }, 4, 1},
        // Seven fading frames, then one without it.
        {"the overlay fading out", [](app_core_sdl& c) { c._help.overlay_state = -7; }, 10, 8},
        {"a button under the pointer", [](app_core_sdl& c) { c._help.buttons[1]->active = 1; }, 4, 1},
        {"the button left", [](app_core_sdl& c) { c._help.buttons[1]->active = 0; }, 4, 1},
        {"focus lost: dimmed", [](app_core_sdl& c) { c.on_focus_lost(); }, 16, 1, false},
        {"focus back: full after three passes", [](app_core_sdl& c) { c.on_focus_gained(); }, 6, 1, false},
        {"busy for over a second: halved", [](app_core_sdl&) {
             screen_set_busy();
             ZVNSYS::TestClock::advance(1001);
         }, 4, 1},
        {"busy mark cleared", [](app_core_sdl&) { screen_unset_busy(); }, 4, 1},
    };
    // On virtual time the busy mark only ages when its own row moves the clock, however slowly the
    // test runs.
    ZVNSYS::TestClock::enable(5000);
    // The first frame and one more pass come before the rows, so that the row without a change
    // starts from a settled window.
    core->loop_pass(); // the first frame
    core->loop_pass();
    for (const Case& c : cases) {
        c.change(*core);
        int first_pass_presents = -1;
        // Read after the change, so only frames presented by the passes count.
        const int before = core->presented_frames();
        for (int i = 0; i < c.passes; i++) {
            core->loop_pass();
            // Kept apart from the total: a frame that came a pass late would give the same total.
            if (i == 0) first_pass_presents = core->presented_frames() - before;
        }
        EXPECT_EQ(c.presents, core->presented_frames() - before) << c.name;
        // The focus rows are left out, as the window dims and brightens only after some passes.
        if (c.presents > 0 && c.at_once) {
            EXPECT_EQ(1, first_pass_presents) << c.name << ": not at once";
        }
    }
    ZVNSYS::TestClock::disable();
}

TEST_F(Window, MinimisedRendersNothingAndKeepsTheMarks) {
    core->loop_pass();
    window_event(SDL_WINDOWEVENT_MINIMIZED);
    M5.Lcd.writePixel(1, 1, ZVNARD::RGBA(9, 9, 9));
    core->loop_pass();
    // The mark has to outlive the pass, or the change would be missing when the window comes back.
    EXPECT_TRUE(M5.Lcd.is_row_changed(1));
    window_event(SDL_WINDOWEVENT_RESTORED);
    core->loop_pass();
    EXPECT_FALSE(M5.Lcd.is_row_changed(1));
    // Pixel 1, 1 starts at column 2 of row 2 in the doubled picture.
    EXPECT_EQ(ZVNSDL::texel(9, 9, 9), core->picture()[2 * ZVNSDL::TEX_W + 2]);
}

TEST_F(Window, FocusAndCloseEvents) {
    window_event(SDL_WINDOWEVENT_FOCUS_LOST);
    // The flags are read right after each event; no pass is needed for them to change.
    EXPECT_EQ(0, core->_focused);
    window_event(SDL_WINDOWEVENT_FOCUS_GAINED);
    EXPECT_EQ(1, core->_focused);
    window_event(SDL_WINDOWEVENT_HIDDEN);
    EXPECT_EQ(1, core->_minimised);
    window_event(SDL_WINDOWEVENT_EXPOSED); // refreshes and shows again
    EXPECT_EQ(0, core->_minimised);
    EXPECT_FALSE(g_quit_sdl_loop);
    window_event(SDL_WINDOWEVENT_CLOSE);
    EXPECT_TRUE(g_quit_sdl_loop);
}

TEST_F(Window, UserEventsSetSizeAndLook) {
    // The code holds the command with the index in its low bits. The rows build on each other, and
    // each one checks both settings, so a size change that disturbed the look, or the other way
    // round, would show. An index beyond either table falls back to 0.
    struct Case {
        int32_t code;
        int size_index, method, width, height;
    } const cases[] = {
        {ZVNSDL::EV_SET_SIZE | 1, 1, 0, 1280, 720},
        {ZVNSDL::EV_SET_METHOD | 2, 1, 2, 1280, 720},
        {ZVNSDL::EV_SET_SIZE | 7, 0, 2, 640, 480}, // beyond the table: index 0
        {ZVNSDL::EV_SET_METHOD | 4, 0, 0, 640, 480},
        {ZVNSDL::EV_SET_SIZE | 5, 5, 0, 320, 240},
    };
    for (const Case& c : cases) {
        // This one goes through the queue, so the pass below has to fetch it before anything
        // changes.
        push_window_event(c.code, nullptr, nullptr);
        core->loop_pass();
        EXPECT_EQ(c.size_index, core->_size_index) << std::hex << c.code;
        EXPECT_EQ(c.method, core->_render_method) << std::hex << c.code;
        // The globals and the real SDL window have to agree on the new size.
        EXPECT_EQ(c.width, SCREEN_WIDTH);
        EXPECT_EQ(c.height, SCREEN_HEIGHT);
        int w = 0, h = 0;
        SDL_GetWindowSize(g_sdl_window, &w, &h);
        EXPECT_EQ(c.width, w);
    }
    core->next_size(); // from 5 wraps to 0
    EXPECT_EQ(0, core->_size_index);
}

TEST_F(Window, ASizeChangeKeepsTheWindowOnItsDisplay) {
    SDL_Rect d;
    ASSERT_EQ(0, SDL_GetDisplayBounds(0, &d));
    // The expected positions below are worked out for this display size, so another size stops the
    // test here.
    ASSERT_EQ(1024, d.w) << "the dummy driver's display";
    ASSERT_EQ(768, d.h);
    const int T = ZVNSDL::BORDERS_ASSUMED.top; // the dummy driver reports no frame
    // A window that fits the display is moved only as far as needed: at 900, 700 a 640 x 480
    // window would end at 1540, 1180, so it goes to 384, 288. A side larger than the display
    // starts at 0, or below the title bar for the height. At 500, 40 the 1280 x 720 window is too
    // wide, but 40 + 720 = 760 still fits 768, so y stays.
    struct Case {
        int x, y, size_index, want_x, want_y, want_w;
    } const cases[] = {
        {100, 100, 5, 100, 100, 320},  // fits where it is
        {900, 700, 0, 1024 - 640, 768 - 480, 640}, // moved back onto the display
        {300, 200, 2, 0, T, 1280},     // larger than the display: offered, title bar on it
        {10, 50, 4, 0, T, 2560},
        {500, 40, 1, 0, 40, 1280},     // wider only: just x moves
    };
    for (const Case& c : cases) {
        // Placed before the size change, as the position the window has at that moment decides
        // where it ends up.
        SDL_SetWindowPosition(g_sdl_window, c.x, c.y);
        core->set_size_index(c.size_index);
        int x = 0, y = 0, w = 0, h = 0;
        SDL_GetWindowPosition(g_sdl_window, &x, &y);
        SDL_GetWindowSize(g_sdl_window, &w, &h);
        EXPECT_EQ(std::make_pair(c.want_x, c.want_y), std::make_pair(x, y)) << "size " << c.size_index;
        EXPECT_EQ(c.want_w, w) << "size " << c.size_index;
    }
}

TEST_F(Window, QuitEndsTheLoopAtOnceOrAfter32FadePasses) {
    for (bool fade : {false, true}) {
        // The first round has used up the exit state, so the second needs a new one to count its
        // own passes.
        core->_exit = ZVNSDL::ExitFade();
        g_enable_fade_effect = fade;
        g_quit_sdl_loop = true;
        int passes = 0;
        while (core->loop_pass()) ASSERT_LT(++passes, 100);
        // Only passes that return true are counted: one without fading, and 32 fade steps plus
        // that one with it.
        EXPECT_EQ(fade ? 33 : 1, passes) << "fade " << fade;
    }
}

TEST_F(Window, PumpRunsPassesFromStartUpAndStopsOnTheQuitFlag) {
    // The table goes in before setup(), which starts the first app.
    ZVN::install_app_table();
    setup();
    ASSERT_NE(nullptr, ZVN::the_app.get()); // the first app
    EXPECT_EQ(512, the_uart_queue.capacity());
    // Zeroed so that any other value proves that an application pass has run.
    u32TickCount_ms = 0;
    // SDL calls the pump on a thread of its own while this thread runs the window loop, as in the
    // real program.
    const SDL_TimerID timer = SDL_AddTimer(10, callbackTimerApp, nullptr);
    // Real time is used here, so the deadline keeps a pump that never runs from hanging the test.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (u32TickCount_ms == 0 && std::chrono::steady_clock::now() < deadline) core->loop_pass();
    EXPECT_NE(0u, u32TickCount_ms) << "no application pass ran";
    const uint32_t next = callbackTimerApp(6, nullptr);
    // The result is the next timer interval. It must not be 0 while the program runs, since SDL
    // drops a timer whose callback returns 0; after the quit flag that is just what is wanted.
    EXPECT_GE(next, 1u);
    EXPECT_LE(next, 6u);
    g_quit_sdl_loop = true;
    EXPECT_EQ(0u, callbackTimerApp(6, nullptr));
    while (core->loop_pass()) {
    }
    SDL_RemoveTimer(timer);
    // Removing the timer does not wait for a callback that is already running; taking the mutex
    // does, so the app is not destroyed under a running pass.
    std::unique_lock<std::timed_mutex> lk(gMutex_Render); // no pass runs past here
    ZVN::the_app._app.reset();
}

// Nothing changing: after a run of quiet passes the loop waits for an
// event; a pass of the pump that marks rows ends the wait, and the next
// pass shows them.
TEST_F(Window, AQuietLoopWaitsAndMarkedRowsWakeIt) {
    core->loop_pass(); // the first frame
    // Written on the pump thread and read on this one, hence atomic.
    std::atomic<bool> saw_wait{false}, done{false};
    std::thread pump([&] {
        // If the loop never waits, the thread still ends, so the join returns and the test fails
        // with its message.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!core->waiting_for_rows() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
        saw_wait = core->waiting_for_rows();
        {
            // Rows are written and the wake-up sent under the render mutex, as a real application
            // pass holds it.
            std::lock_guard<std::timed_mutex> lk(gMutex_Render);
            M5.Lcd.writePixel(4, 30, ZVNARD::RGBA(7, 8, 9));
            core->wake_for_marked_rows();
        }
        done = true;
    });
    // Ten times the quiet run leaves ample passes to reach the wait, and the loop stops once the
    // pump thread is done.
    for (int i = 0; i < 10 * ZVNSDL::QUIET_PASSES && !done; i++) core->loop_pass();
    // Joined before the first ASSERT: returning with the thread still joinable would end the whole
    // program.
    pump.join();
    ASSERT_TRUE(saw_wait) << "the loop never waited";
    EXPECT_FALSE(core->waiting_for_rows());
    const int before = core->presented_frames();
    core->loop_pass();
    // The wake-up itself presents nothing; the marked row is drawn by the next pass, in a single
    // frame.
    EXPECT_EQ(before + 1, core->presented_frames());
    EXPECT_EQ(0, core->_quiet_passes);
    M5.Lcd.writePixel(4, 30, ZVNARD::RGBA(0, 0, 0));
}

// The pump's wake-up: one event while the loop waits and the pass left
// rows marked; no wait while rows are marked or a pass runs.
TEST_F(Window, MarkedRowsWakeAWaitingLoopOnce) {
    core->loop_pass(); // the first frame clears every mark
    // Counts the wake-ups in the queue without taking them out, so it can be called repeatedly.
    // Size and look changes share the same user event type, so the code is compared too.
    auto wakes_queued = [] {
        SDL_PumpEvents();
        SDL_Event ev[8];
        const int n = SDL_PeepEvents(ev, 8, SDL_PEEKEVENT, g_sdl2_user_event_type, g_sdl2_user_event_type);
        int w = 0;
        for (int i = 0; i < n; i++) w += ev[i].user.code == ZVNSDL::EV_WAKE;
        return w;
    };
    // Armed by hand, without the loop really waiting, so each step can be checked on one thread.
    ASSERT_TRUE(core->arm_wait_for_rows());
    core->wake_for_marked_rows();
    EXPECT_EQ(0, wakes_queued()) << "no rows marked";
    // A pass that marked nothing must leave the wait armed, or later rows would find nobody to
    // wake.
    EXPECT_TRUE(core->waiting_for_rows());
    M5.Lcd.writePixel(2, 3, ZVNARD::RGBA(1, 1, 1));
    core->wake_for_marked_rows();
    // The first call ended the wait, so the second finds no waiting loop and queues nothing.
    core->wake_for_marked_rows();
    EXPECT_EQ(1, wakes_queued());
    EXPECT_FALSE(core->waiting_for_rows());
    // Refused, since a loop that went to sleep now would leave the row undrawn.
    EXPECT_FALSE(core->arm_wait_for_rows()) << "rows waiting to be drawn";
    // Draws the row and takes the wake-up out of the queue, so nothing stands against a new wait.
    core->loop_pass();
    EXPECT_EQ(0, wakes_queued());
    {
        std::lock_guard<std::timed_mutex> lk(gMutex_Render);
        EXPECT_FALSE(core->arm_wait_for_rows()) << "a pass runs";
    }
    EXPECT_TRUE(core->arm_wait_for_rows());
    M5.Lcd.writePixel(2, 3, ZVNARD::RGBA(0, 0, 0));
}

// Every event but the wake-up is input: it ends the quiet run and reaches
// the pump.
TEST_F(Window, EveryEventButTheWakeUpIsInput) {
    // Static, so the lambda below can count without capturing anything. It is zeroed separately
    // because a static keeps its value if the test is repeated in one process.
    static int inputs;
    inputs = 0;
    core->_on_input = [] { inputs++; };
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.keysym.sym = SDLK_LSHIFT;
    SDL_Event focus{};
    focus.type = SDL_WINDOWEVENT;
    focus.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
    SDL_Event look{};
    look.type = g_sdl2_user_event_type;
    look.user.code = ZVNSDL::EV_SET_METHOD | 0;
    SDL_Event wake{};
    wake.type = g_sdl2_user_event_type;
    wake.user.code = ZVNSDL::EV_WAKE;
    struct Case {
        const char* name;
        const SDL_Event& ev;
        bool input;
    } const cases[] = {{"key", key, true}, {"focus", focus, true}, {"look", look, true}, {"wake-up", wake, false}};
    for (const Case& c : cases) {
        // Set to a full quiet run, so a reset to 0 can be told from a count left alone. If the
        // wake-up counted as input, each drawn row would start the quiet run over and call the
        // pump's input hook.
        core->_quiet_passes = ZVNSDL::QUIET_PASSES;
        const int before = inputs;
        core->handle_sdl_event(c.ev);
        EXPECT_EQ(c.input ? before + 1 : before, inputs) << c.name;
        EXPECT_EQ(c.input ? 0 : ZVNSDL::QUIET_PASSES, core->_quiet_passes) << c.name;
    }
    core->_on_input = nullptr;
}

// On virtual time: with nothing going on for a second the pump asks to be
// called again after its long interval (longer minimised); noted work or
// the busy mark keep the full pace.
TEST_F(Window, PumpSleepsLongOnlyWhileNothingGoesOn) {
    ZVN::install_app_table();
    setup();
    // No timer is started in this test; the pump is called by hand, and only the clock decides
    // which interval it returns.
    ZVNSYS::TestClock::enable(100000);
    // start makes the pump busy and stop ends it. Noted work needs no stop, as it counts only for
    // the moment it was noted.
    struct Case {
        const char* name;
        void (*start)();
        void (*stop)();
    } const cases[] = {
        {"more work noted", [] { ZVNSYS::note_more_work(); }, [] {}},
        {"busy mark", screen_set_busy, screen_unset_busy},
    };
    for (const Case& c : cases) {
        c.start();
        EXPECT_LE(callbackTimerApp(6, nullptr), 6u) << c.name;
        ZVNSYS::TestClock::advance(PUMP_IDLE_AFTER_MS);
        // Started again after the full idle time: activity now has to keep the short interval,
        // however long ago the last one was. For the busy mark this is a second set against one
        // unset below, so the mark is not a counter.
        c.start();
        EXPECT_LE(callbackTimerApp(6, nullptr), 6u) << c.name << ": still going on";
        c.stop();
        // One millisecond short of the limit keeps the short interval; the next one reaches it, so
        // the limit itself already counts as idle.
        ZVNSYS::TestClock::advance(PUMP_IDLE_AFTER_MS - 1);
        EXPECT_LE(callbackTimerApp(6, nullptr), 6u) << c.name << ": not yet a second";
        ZVNSYS::TestClock::advance(1);
        EXPECT_EQ(PUMP_IDLE_INTERVAL_MS, callbackTimerApp(6, nullptr)) << c.name;
        // The same idle state with the window minimised gives the hidden interval; it is shown
        // again for the next row.
        core->_minimised = 1;
        EXPECT_EQ(PUMP_HIDDEN_INTERVAL_MS, callbackTimerApp(6, nullptr)) << c.name;
        core->_minimised = 0;
    }
    ZVNSYS::TestClock::disable();
    std::unique_lock<std::timed_mutex> lk(gMutex_Render);
    ZVN::the_app._app.reset();
}

} // namespace

TEST(ConsoleMirror, ReceivedBytesAreShownAsText) {
    con_screen.clear_screen();
    const uint8_t rx[] = {'h', 'i', 0xE3, 0x81, 0x82};
    s_mirror_received(rx, int(sizeof rx));
    const auto& row = con_screen.line(0);
    EXPECT_EQ(row[0].chr, 'h');
    EXPECT_EQ(row[1].chr, 'i');
    // The three bytes E3 81 82 are one UTF-8 character, 3000 + 40 + 2 in hex, and land in one cell
    // after the two letters.
    EXPECT_EQ(row[2].chr, 0x3042);
}

// Bytes pasted into the console: each pass takes only what the key queue
// has room for, and the rest stays with the console for later passes, so
// all of them arrive in order.
TEST(ConsoleInput, APassTakesWhatTheKeyQueueHoldsTheRestWaits) {
    struct Typed : ZVN::IStreamIn {
        std::string bytes;
        size_t at = 0;
        // The cast keeps bytes from 0x80 up positive; as a plain char they could be negative and
        // look like the end of the input.
        int get_a_byte() override { return at < bytes.size() ? uint8_t(bytes[at++]) : -1; }
    } con;
    // Multiples of 7 taken modulo 256 run through every byte value, so zero and the high bytes are
    // covered as well.
    for (int i = 0; i < 1000; i++) con.bytes += char(i * 7);
    ZVNCUI::KeyInput keys(512);
    for (int i = 0; i < 500; i++) keys.push('k'); // typed before, not yet sent

    std::vector<size_t> taken;
    std::string sent;
    for (int pass = 0; pass < 5; pass++) {
        const size_t before = con.at;
        const bool took = s_console_to_keys(con, keys);
        // The result has to tell whether the pass took anything, also for the last two, which find
        // the console empty.
        EXPECT_EQ(took, con.at > before) << "pass " << pass;
        taken.push_back(con.at - before);
        // The pass then sends the queue on.
        for (int c; (c = keys.get_a_byte()) != ZVNCUI::KEY_NONE;) sent += char(c);
    }
    // 512 - 500 leaves room for 12; the emptied queue then takes 512, and 1000 - 524 = 476 remain
    // for the third pass.
    EXPECT_EQ((std::vector<size_t>{12, 512, 476, 0, 0}), taken);
    // The keys typed earlier come first, and no pasted byte is lost, doubled or out of order.
    EXPECT_EQ(std::string(500, 'k') + con.bytes, sent);
}

// A port that would not open, then one whose device went away: each is
// told once on the console.
TEST(ConsoleMirror, PortTroubleIsToldOnTheConsoleOnce) {
    zvntest::TempDevRoot root;
    auto pty = std::make_unique<zvntest::Pty>();
    // serial0 leads to the slave side of a pseudo terminal, so it opens like a real port. serial1
    // is an ordinary file and has to be refused.
    ASSERT_EQ(0, symlink(pty->slave.c_str(), (root.dev / "serial0").c_str()));
    close(creat((root.dev / "serial1").c_str(), 0600)); // a plain file
    // The entries are read again, now that the temporary device folder holds both names.
    ZVN::SerialPortEntries::rescan();
    const int lang = ZVN::g_lang;
    // The texts looked for below are English; the language is global, so the old one is put back
    // afterwards.
    ZVN::g_lang = 1;
    zvntest::ConsoleCapture console;
    ASSERT_FALSE(Serial2.open_by_name("serial1"));
    s_report_port_trouble();
    ASSERT_TRUE(Serial2.open_by_name("serial0"));
    pty.reset(); // the device went away
    // The loss may take a moment to show, so the port is polled for up to 100 rounds of 1 ms until
    // update() reports it.
    for (int i = 0; i < 100 && Serial2.update() >= 0; i++) usleep(1000);
    s_report_port_trouble();
    // Nothing new has happened since the last report, so this call must add no text.
    s_report_port_trouble();
    ZVN::g_lang = lang;
    const std::string text = console.text();
    for (const char* want : {"*** serial1 is not a serial port: not a terminal", "*** Serial port serial0 lost ("}) {
        const size_t at = text.find(want);
        ASSERT_NE(std::string::npos, at) << want << "\n" << text;
        // Searching again from just past the first hit finds any repeat.
        EXPECT_EQ(std::string::npos, text.find(want, at + 1)) << want << "\n" << text;
    }
    EXPECT_NE(std::string::npos, text.find("open it again with Alt+1..8")) << text;
}

// A serial log stopped by a failed write is told once on the console.
TEST(ConsoleMirror, SerialLogFailureIsToldOnTheConsoleOnce) {
    const std::filesystem::path dir = std::filesystem::path(ZVN_TEST_BIN_DIR) / "tmp" / "sdl2_main_log_full";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    ZVNUTILS::SmplBuf_WChar wdir;
    ZVN::from_utf8(wdir, dir.string().c_str());
    // Started before the size limit applies, so the log opens normally and fails only on received
    // bytes.
    ASSERT_TRUE(ZVNSDL::the_serial_log.start(wdir));
    const int lang = ZVN::g_lang;
    ZVN::g_lang = 1;
    zvntest::ConsoleCapture console;
    {
        // The limit ends with this block, before the reports are made and the console text is
        // read.
        zvntest::FileSizeLimit full(0);
        const uint8_t rx[] = {'o', 'k'};
        s_mirror_received(rx, int(sizeof rx));
        // More bytes after the failure must not lead to a second message.
        s_mirror_received(rx, int(sizeof rx));
    }
    s_report_port_trouble();
    s_report_port_trouble();
    ZVN::g_lang = lang;
    EXPECT_FALSE(ZVNSDL::the_serial_log.is_on());
    const std::string text = console.text();
    const char* want = "*** Serial log stopped: writing ";
    const size_t at = text.find(want);
    ASSERT_NE(std::string::npos, at) << text;
    // Two writes and two reports, but one message.
    EXPECT_EQ(std::string::npos, text.find(want, at + 1)) << text;
}
