/*
 * Works out where a sub-screen leads in two steps: a request for one of three screens is followed
 * at once, otherwise the current screen and its argument decide. The helpers start from a zeroed
 * FirmProgChange and fill in just the fields they need, so 0 keeps meaning "none". An argument
 * that a screen does not list ends in leave(), and an unknown current screen gives the zeroed
 * change. No state is kept between calls.
 */
#include "apps/firmprog/app_firmprog_change.hpp"

#include "apps/firmprog/app_firmprog.hpp"

namespace {

using A = App_FirmProg;

FirmProgChange to(int sub) {
    FirmProgChange c;
    c.sub = sub;
    return c;
}

// Leaves the writer for the root menu, which highlights it.
FirmProgChange leave() {
    FirmProgChange c;
    c.app_next = -1;
    c.app_arg = A::APP_ID;
    return c;
}

// After a successful write (NXT 0 settings, 1 terminal, 2 the writer again).
FirmProgChange follow_up(uint8_t nxt) {
    FirmProgChange c;
    c.reset = true;
    switch (nxt) {
    case 0: c.app_next = 8, c.app_arg = A::APP_ID; break;
    case 1: c.app_next = 1, c.app_arg = A::APP_ID; break;
    case 2:
        c.reopen = true;
        c.app_next = A::APP_ID, c.app_arg = A::OPT_REPEAT;
        break;
    default:
        // No app to go to: the write screen stays with its own exits.
        c.sub = A::SCR_PROG;
        c.stay = true;
        break;
    }
    return c;
}

} // namespace

FirmProgChange firmprog_decide(int requested, int current, int argument, uint8_t nxt) {
    switch (requested) {
    case A::SCR_IDENTIFY:
    case A::SCR_BROWSE:
    case A::SCR_FATAL: return to(requested);
    default: break;
    }
    switch (current) {
    case A::SCR_IDENTIFY:
        if (argument == 1) return to(A::SCR_MENU);
        if (argument == 7) return to(A::SCR_FATAL);
        return leave();
    case A::SCR_MENU:
        if (argument == 1) return to(A::SCR_BROWSE);
        if (argument == 2) return to(A::SCR_PROG);
        if (argument == 3) {
            FirmProgChange c = to(A::SCR_BUILD);
            // The requested value is no screen id here but the build mode chosen in the menu. It
            // gets this far because the first switch does not match it, so a mode must differ from
            // the three ids tested there.
            c.build_mode = requested;
            return c;
        }
        if (argument == 7) return to(A::SCR_FATAL);
        return leave();
    case A::SCR_BROWSE:
        if (argument == 1) return to(A::SCR_PROG);
        if (argument == 7) return to(A::SCR_FATAL);
        if (argument == -1) return to(A::SCR_MENU);
        return leave();
    case A::SCR_BUILD:
        if (argument == -1) return to(A::SCR_MENU);
        if (argument == 1) return to(A::SCR_PROG);
        return leave();
    case A::SCR_PROG:
        if (argument == 4) {
            FirmProgChange c;
            c.app_next = A::APP_ID;
            c.app_arg = A::OPT_REPEAT;
            return c;
        }
        if (argument == 7) return to(A::SCR_BROWSE);
        if (argument == 1) return follow_up(nxt);
        return leave();
    case A::SCR_FATAL:
        if (argument == 1) return to(A::SCR_MENU);
        return leave();
    default: return FirmProgChange{};
    }
}
