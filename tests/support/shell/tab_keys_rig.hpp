#pragma once
// Keys that come while a tabbed app's screen runs: the window thread pushes
// keys at any moment of the pump's pass, here after the frame's key rules
// have looked at the queue. The app runs against the simulated module, so
// that a module reset is seen.
#include <utility>
#include <vector>

#include "core/cui/zvn_keyinput.hpp"
#include "tests/support/shell/module_rig.hpp"

namespace termtest {

class TabKeysRig : public TermRig {
protected:
    // `before` in a pass of their own, then a pass in which `typed` comes
    // after the frame's key rules and before the current screen's loop,
    // then a pass; whether the app asked to leave and the module was reset.
    template <class App>
    void typed_while_the_screen_runs(App& a, const std::vector<int>& before, int typed, bool leaves, bool resets) {
        steps(600); // apart from an ESC before
        const uint32_t restarts = core.restarts();
        for (int k : before) ZVN::the_keyboard->push(k);
        step();
        ASSERT_EQ(std::make_pair(0, 0), request());
        ZVNSYS::TestClock::advance(PASS_MS);
        a.key_rules();
        ZVN::the_keyboard->push(typed);
        a.hndlr_loop();
        step();
        EXPECT_EQ(leaves ? std::make_pair(-1, App::APP_ID) : std::make_pair(0, 0), request());
        EXPECT_EQ(restarts + (resets ? 1 : 0), core.restarts());
    }
};

} // namespace termtest
