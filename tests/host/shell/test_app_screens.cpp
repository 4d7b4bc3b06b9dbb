// What the screen shows when it changes: every app of the app table, entered
// through the sketch over a screen full of a colour that no app draws,
// leaves none of it once it has settled. The module is the simulated one,
// so the apps that talk to it get their answers.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/appdefs/zvn_app_table.hpp"
#include "core/lcd/zvn_lcd.hpp"
#include "host/shell/zvn_sketch.hpp"
#include "host/zvn_file/zvn_cwd.hpp"
#include "program/zvn_app_table.hpp"
#include "tests/support/shell/module_rig.hpp"

namespace {

// No RGB565 colour converts to it (their low bits are 0): only what was
// there before can show it.
constexpr ZVNARD::RGBA MARKER(0x05, 0x0A, 0x03);

// Marker pixels on the LCD, with the first one's position.
struct Residue {
    int count = 0, x = -1, y = -1;
};
Residue residue() {
    Residue r;
    for (int y = 0; y < M5.Lcd.height; y++)
        for (int x = 0; x < M5.Lcd.width; x++)
            if (M5.Lcd.pixel(x, y) == MARKER && r.count++ == 0) r.x = x, r.y = y;
    return r;
}

class AppScreens : public termtest::TermRig {
protected:
    ZVNUTILS::SmplBuf_WChar saved_log;

    void SetUp() override {
        TermRig::SetUp();
        ZVN::install_app_table();
        ZVN::the_app._app.reset();
        ZVN::the_app._cur_app = 0;
        ZVN::the_app._pf_change_app = s_change_app;
        // The graph app's database goes into a log folder of the test's own.
        saved_log = ZVN::the_cwd._dir_log;
        const std::filesystem::path log = dir / "log";
        std::filesystem::create_directories(log);
        ZVN::the_cwd._dir_log.resize(0);
        ZVN::the_cwd._dir_log << log.c_str();
    }
    void TearDown() override {
        ZVN::the_app._app.reset();
        ZVN::the_app._next_app = 0;
        ZVN::the_cwd._dir_log = saved_log;
        TermRig::TearDown();
    }
    // One application pass as the pump runs it, through the sketch.
    void sketch_pass() {
        ZVNSYS::TestClock::advance(PASS_MS);
        sync();
        Serial2.update();
        ::loop();
        sync();
    }
    // Switches to the app as a leaving app asks for it, then lets it settle
    // (its first refreshes, a module's answers).
    void enter(int id, int arg) {
        ZVN::the_app.exit(id, arg);
        for (uint32_t t = 0; t < 1500; t += PASS_MS) sketch_pass();
    }
};

TEST_F(AppScreens, AnAppEnteredShowsNothingOfTheScreenBefore) {
    // Every id with a row, and the root menu for the others.
    std::vector<int> ids = {-1};
    for (int id = 1; id < 32; id++)
        if (ZVN::find_app_entry(id)) ids.push_back(id);
    ASSERT_GT(ids.size(), 1u);
    for (int id : ids) {
        SCOPED_TRACE("app " + std::to_string(id));
        M5.Lcd.fillRect(0, 0, M5.Lcd.width, M5.Lcd.height, MARKER);
        // The root menu is given the id to highlight; an app, -1.
        enter(id, id == -1 ? 1 : -1);
        const Residue r = residue();
        if (r.count) save_screen("app_entered_" + std::to_string(id));
        EXPECT_EQ(0, r.count) << "the screen before shows, first at (" << r.x << ", " << r.y << ")";
    }
}

} // namespace
