// What the screen shows when it changes: every app of the app table, entered
// through the sketch over a screen full of a colour that no app draws,
// leaves none of it once it has settled; in the tabbed apps, every tab
// entered from every other leaves none of it under the tab bar. The module
// is the simulated one, so the apps that talk to it get their answers.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "apps/tabframe/zvn_tabframe.hpp"
#include "core/appdefs/zvn_app_table.hpp"
#include "host/shell/zvn_sketch.hpp"
#include "host/zvn_file/zvn_cwd.hpp"
#include "program/zvn_app_table.hpp"
#include "tests/support/screen_marker.hpp"
#include "tests/support/shell/module_rig.hpp"

namespace {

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
        settle(1500);
    }
    void settle(uint32_t ms) {
        for (uint32_t t = 0; t < ms; t += PASS_MS) sketch_pass();
    }
    // Every id with a row, and the root menu (-1) for the others.
    static std::vector<int> app_ids() {
        std::vector<int> ids = {-1};
        for (int id = 1; id < 32; id++)
            if (ZVN::find_app_entry(id)) ids.push_back(id);
        return ids;
    }
};

TEST_F(AppScreens, AnAppEnteredShowsNothingOfTheScreenBefore) {
    const std::vector<int> ids = app_ids();
    ASSERT_GT(ids.size(), 1u);
    for (int id : ids) {
        SCOPED_TRACE("app " + std::to_string(id));
        zvntest::fill_marker();
        // The root menu is given the id to highlight; an app, -1.
        enter(id, id == -1 ? 1 : -1);
        const zvntest::MarkerLeft r = zvntest::marker_left();
        if (r.count) save_screen("app_entered_" + std::to_string(id));
        EXPECT_EQ(0, r.count) << "the screen before shows, first at (" << r.x << ", " << r.y << ")";
    }
}

TEST_F(AppScreens, ATabEnteredShowsNothingOfTheTabBefore) {
    int frames = 0;
    for (int id : app_ids()) {
        enter(id, -1);
        auto* f = dynamic_cast<ZVNTAB::FrameBase*>(ZVN::the_app.get());
        if (!f || !f->_tabs) continue;
        frames++;
        const int n = int(f->_tabs->_tabs.length());
        for (int from = 0; from < n; from++)
            for (int to = 0; to < n; to++) {
                if (from == to) continue;
                const std::string name = "app_" + std::to_string(id) + "_tab_" + std::to_string(from) + "_" +
                                         std::to_string(to);
                SCOPED_TRACE(name);
                f->request_tab(from);
                settle(300);
                zvntest::fill_marker(0, 40, 640, 416); // between the tab bar and the legend
                f->request_tab(to);
                settle(300);
                ASSERT_EQ(ZVN::the_app.get(), f) << "the app was left";
                ASSERT_EQ(to, f->_tabs->current_tab());
                const zvntest::MarkerLeft r = zvntest::marker_left();
                if (r.count) save_screen(name);
                EXPECT_EQ(0, r.count) << "the tab before shows, first at (" << r.x << ", " << r.y << ")";
            }
    }
    EXPECT_GT(frames, 0) << "no tabbed app in the table";
}

} // namespace
