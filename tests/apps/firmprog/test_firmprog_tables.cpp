// The writer's decisions as tables: sub-screen switching, the repeat row's
// text, the split of a dropped project folder, the accepted image names.
#include <gtest/gtest.h>

#include <string>

#include "apps/firmprog/app_firmprog.hpp"
#include "apps/firmprog/app_firmprog_change.hpp"
#include "apps/firmprog/app_firmprog_screens.hpp"
#include "core/utils/zvn_lang.hpp"

using A = App_FirmProg;

namespace {

std::string narrow(const A::WStr& w) {
    std::string s;
    for (wchar_t c : w) s += c < 0x80 ? char(c) : '?';
    return s;
}

// All the inputs of firmprog_decide() are passed as arguments, so the rows are independent and
// their order is free. A requested 1, 3 or 6 wins over the current sub-screen and its argument;
// with -1 these two decide.
TEST(FirmProgChange, Table) {
    struct Case {
        // A request can also carry a value: 0x1012 with current 2 and argument 3 opens sub-screen
        // 4 and comes back as build_mode.
        int requested, current, argument;
        // Matters in the rows with current 5 and argument 1: 0 leads to app 8, 1 to app 1, 2 to
        // app 7, while 3 and 255 stay on sub-screen 5.
        uint8_t nxt;
        // A sub of 0 goes with a change of app (app_next not 0) or, in the last two rows, with no
        // change at all.
        int sub, build_mode;
        bool stay;
        int app_next, app_arg;
        // Argument 4 and NXT 2 both give app 7 with 0x1001, but only NXT 2 sets reopen and reset.
        bool reopen, reset;
    } cases[] = {
        // requested 1, 3, 6 open that sub-screen from anywhere
        {1, 5, 99, 0, 1, 0, false, 0, 0, false, false},
        {3, 4, -1, 0, 3, 0, false, 0, 0, false, false},
        {6, 0, 0, 0, 6, 0, false, 0, 0, false, false},
        // identification
        {-1, 1, 1, 0, 2, 0, false, 0, 0, false, false},
        {-1, 1, 7, 0, 6, 0, false, 0, 0, false, false},
        {-1, 1, -1, 0, 0, 0, false, -1, 7, false, false},
        // menu
        {-1, 2, 1, 0, 3, 0, false, 0, 0, false, false},
        {-1, 2, 2, 0, 5, 0, false, 0, 0, false, false},
        {0x1012, 2, 3, 0, 4, 0x1012, false, 0, 0, false, false},
        {-1, 2, 7, 0, 6, 0, false, 0, 0, false, false},
        {-1, 2, -1, 0, 0, 0, false, -1, 7, false, false},
        // chooser
        {-1, 3, 1, 0, 5, 0, false, 0, 0, false, false},
        {-1, 3, 7, 0, 6, 0, false, 0, 0, false, false},
        {-1, 3, -1, 0, 2, 0, false, 0, 0, false, false},
        {-1, 3, 2, 0, 0, 0, false, -1, 7, false, false},
        // build
        {-1, 4, -1, 0, 2, 0, false, 0, 0, false, false},
        {-1, 4, 1, 0, 5, 0, false, 0, 0, false, false},
        {-1, 4, 5, 0, 0, 0, false, -1, 7, false, false},
        // write: rewrite, chooser, follow-up by NXT
        {-1, 5, 4, 0, 0, 0, false, 7, 0x1001, false, false},
        {-1, 5, 7, 0, 3, 0, false, 0, 0, false, false},
        {-1, 5, 1, 0, 0, 0, false, 8, 7, false, true},
        {-1, 5, 1, 1, 0, 0, false, 1, 7, false, true},
        {-1, 5, 1, 2, 0, 0, false, 7, 0x1001, true, true},
        {-1, 5, 1, 3, 5, 0, true, 0, 0, false, true},
        {-1, 5, 1, 255, 5, 0, true, 0, 0, false, true},
        {-1, 5, -1, 0, 0, 0, false, -1, 7, false, false},
        // fatal error
        {-1, 6, 1, 0, 2, 0, false, 0, 0, false, false},
        {-1, 6, -1, 0, 0, 0, false, -1, 7, false, false},
        // no sub-screen yet, or an unknown one: nothing
        {-1, 0, 1, 0, 0, 0, false, 0, 0, false, false},
        {-1, 9, 1, 0, 0, 0, false, 0, 0, false, false},
    };
    for (const Case& c : cases) {
        // The rows have no names, so their inputs identify a failing one; nxt is cast because a
        // uint8_t would be streamed as a character.
        SCOPED_TRACE(testing::Message() << c.requested << " " << c.current << " " << c.argument << " nxt "
                                        << int(c.nxt));
        const FirmProgChange r = firmprog_decide(c.requested, c.current, c.argument, c.nxt);
        EXPECT_EQ(c.sub, r.sub);
        EXPECT_EQ(c.build_mode, r.build_mode);
        EXPECT_EQ(c.stay, r.stay);
        EXPECT_EQ(c.app_next, r.app_next);
        EXPECT_EQ(c.app_arg, r.app_arg);
        EXPECT_EQ(c.reopen, r.reopen);
        EXPECT_EQ(c.reset, r.reset);
    }
}

// The number in last picks the field shown: 0 takes disp, 1 and 2 take build_name. An empty disp
// does not fall back to the other field: last 0 with only "Proj" set still gives "[None]".
TEST(FirmProgMenu, RepeatRowFollowsTheRememberedFields) {
    struct Case {
        int lang, last;
        const wchar_t *disp, *build_name;
        const char* text;
    } cases[] = {
        {1, -1, L"", L"", "[None]"},
        {0, -1, L"", L"", " [??]"},
        {1, 0, L"App_VERDO", L"", " [App_VERDO]"},
        {1, 0, L"", L"Proj", "[None]"},
        {1, 1, L"App", L"Proj", " [Proj]"},
        {1, 2, L"", L"Apps1", " [Apps1]"},
        {1, 3, L"", L"", "[None]"},
        {1, 4, L"App", L"Proj", " []"},
        {1, 9, L"App", L"Proj", ""},
    };
    // The language and the remembered fields outlive this test, so they are put back at the end; a
    // failed EXPECT does not return early and skip that.
    const int saved = ZVN::g_lang;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.last);
        ZVN::g_lang = c.lang;
        A::_last_menu_number = c.last;
        A::_firmfile_disp = c.disp;
        A::_build_name = c.build_name;
        A::WStr out;
        A::Screen_OpenMenu::repeat_suffix(out);
        EXPECT_EQ(c.text, narrow(out));
    }
    ZVN::g_lang = saved;
    // The state with nothing remembered, as in the first two rows.
    A::_last_menu_number = -1;
    A::_firmfile_disp.resize(0);
    A::_build_name.resize(0);
}

// Trailing slashes are dropped before the split at the last separator, which may be a backslash:
// "/home/u/Wks/App1//" gives "/home/u/Wks" and "App1". Directly under the root the workspace stays
// "/", and without a separator it is empty.
TEST(FirmProgMenu, DroppedProjectSplitsIntoWorkspaceAndName) {
    struct Case {
        const wchar_t* path;
        const char *workspace, *name;
    } cases[] = {
        {L"/home/u/Wks/App1", "/home/u/Wks", "App1"},
        {L"/home/u/Wks/App1/", "/home/u/Wks", "App1"},
        {L"/home/u/Wks/App1//", "/home/u/Wks", "App1"},
        {L"/proj", "/", "proj"},
        {L"/proj/", "/", "proj"},
        {L"C:\\W\\P", "C:\\W", "P"},
        {L"proj", "", "proj"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.workspace);
        A::WStr path, ws, name;
        path = c.path;
        A::Screen_OpenMenu::split_project_path(path, ws, name);
        EXPECT_EQ(c.workspace, narrow(ws));
        EXPECT_EQ(c.name, narrow(name));
    }
}

// A separator of either kind, an empty name or exactly ".." is refused. Two dots inside, before or
// after other text are fine, and the extension is not checked here: "VERDO.." passes.
TEST(FirmProgNames, ImageNamesStayPlain) {
    struct Case {
        const wchar_t* name;
        bool ok;
    } cases[] = {
        {L"App_VERDO.BIN", true},     {L"a.b.BIN", true},          {L"", false},
        {L"../x_VERDO.BIN", false},   {L"x/VERDO.BIN", false},     {L"x\\VERDO.BIN", false},
        {L"..", false},               {L"x/..", false},            {L"a..VERDO.BIN", true},
        {L"a..b_VERDO.BIN", true},    {L"..VERDO_lead.BIN", true}, {L"VERDO..", true},
    };
    for (const Case& c : cases) {
        A::WStr n;
        n = c.name;
        EXPECT_EQ(c.ok, A::is_plain_file_name(n)) << narrow(n);
    }
}

} // namespace
