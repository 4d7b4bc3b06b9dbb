// Every help key opens a page that the build put beside the program, in
// ZORVANE_Kestra/MANUAL, in both languages: each screen driven headless
// with a recording opener, the program's folder being the build tree. The
// root menu's entries (the top level and the viewers), the manual's first
// row, the sensor graph's node and year lists, 24-hour and live graphs
// ([HELP]) and the accelerometer screen ('h'). And a section the program's
// words send the user to is there.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "apps/graph/scr_wsns_graphs.hpp"
#include "apps/graph/scr_wsns_lists.hpp"
#include "core/cui/zvn_keys.hpp"
#include "host/process/zvn_main_state.hpp"
#include "host/serial/zvn_port_error.hpp"
#include "host/shell_manual/app_manual.hpp"
#include "host/shell_rootmenu/app_rootmenu.hpp"
#include "host/zvn_file/zvn_cwd.hpp"
#include "host/zvn_file/zvn_path.hpp"
#include "program/zvn_app_table.hpp"
#include "tests/apps/graph/graph_app_fixture.hpp"
#include "tests/support/shell/app_table_fixture.hpp"
#include "tests/support/shell/shell_opener.hpp"
#include "tests/support/shell/shell_ports.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ZVNCUI;

const fs::path MANUAL = fs::path(ZVN_TEST_BIN_DIR) / "ZORVANE_Kestra" / "MANUAL";

// The recording opener, with the program's folder the build tree.
class BuildOpener : public shelltest::RecordingOpener {
public:
    explicit BuildOpener(const fs::path& dir) : RecordingOpener(dir) {
        ZVN::the_cwd._dir_exe.resize(0);
        ZVN::the_cwd._dir_exe << ZVN_TEST_BIN_DIR;
    }
};

// One path opened, a file of the build's manual in the language's folder.
::testing::AssertionResult a_page_there(const std::vector<std::string>& opened, int lang) {
    if (opened.size() != 1) return ::testing::AssertionFailure() << opened.size() << " paths opened";
    const fs::path p = opened[0];
    const fs::path folder = MANUAL / (lang ? "en" : "jp");
    if (p.string().rfind(folder.string() + "/", 0) != 0)
        return ::testing::AssertionFailure() << p << " is not in " << folder;
    if (!fs::is_regular_file(p)) return ::testing::AssertionFailure() << p << " is not there";
    return ::testing::AssertionSuccess();
}

// The mouse code of a press or release on the middle of a cell.
int cell_code(const ZVNARD::ZVNTerm_M5_Console& t, uint8_t kind, int col, int row) {
    return mouse_code(kind, t.rect.x + t.text_x + col * t.pitch_w + t.pitch_w / 2,
                      t.rect.y + t.text_y + row * t.pitch_h + t.pitch_h / 2);
}

// ---- root menu and manual

using ShellHelp = shelltest::AppTableFixture;

TEST_F(ShellHelp, EveryRootMenuEntrysHelpOpensAPageThatIsThere) {
    BuildOpener opener(dir / "opener");
    for (int lang : {0, 1}) {
        ZVN::g_lang = uint8_t(lang);
        std::set<std::string> opened;
        // The top level (nothing highlighted), then the viewers (their
        // first entry highlighted).
        for (int highlight : {-1, 1}) {
            App_RootMenu& r = start<App_RootMenu>(highlight);
            const ZVNARD::ZVNTerm_M5_Console& t = r._trm_list;
            for (int16_t i = 0; i < r._listview.size(); i++) {
                SCOPED_TRACE("language " + std::to_string(lang) + ", highlight " + std::to_string(highlight) +
                             ", entry " + std::to_string(i));
                opener.forget();
                r._listview.update_selection_absolute(i);
                run(50);
                keys({cell_code(t, MOUSE_L_DOWN, t.cols() - 3, 1 + i), cell_code(t, MOUSE_L_UP, t.cols() - 3, 1 + i)});
                run(400);
                const std::vector<std::string> o = opener.opened();
                if (o.empty()) continue; // an entry without a page
                EXPECT_TRUE(a_page_there(o, lang));
                opened.insert(o.begin(), o.end());
            }
        }
        // Every page of the menu's table was opened by some entry.
        std::set<std::string> table;
        for (int pair = 0; pair < APPURLS_PAIRS; pair++) {
            const std::string ref = ZVN::to_utf8(str_appurls[pair * 2 + lang]);
            if (!ref.empty()) table.insert(std::string(ZVN_TEST_BIN_DIR) + "/ZORVANE_Kestra/" + ref.substr(8));
        }
        EXPECT_EQ(table, opened) << "language " << lang;
    }
}

TEST_F(ShellHelp, TheManualsFirstRowOpensAPageThatIsThere) {
    BuildOpener opener(dir / "opener");
    for (int lang : {0, 1}) {
        SCOPED_TRACE(lang);
        opener.forget();
        ZVN::g_lang = uint8_t(lang);
        start<App_Manual>();
        run(50);
        keys({'1'});
        run(1000);
        EXPECT_TRUE(a_page_there(opener.opened(), lang));
    }
}

// ---- graph screens

using SCR = App_Graph::SCR_WSNS_DB;

class GraphHelp : public graphtest::GraphAppFixture {
protected:
    // Clicks the [HELP] button of a screen's button set.
    void click_help(ZVNCUI::ZVN_WidSet_Buttons& buttons) {
        const std::wstring help = ZVN::g_lang == 1 ? L"[HELP]" : L"[ﾍﾙﾌﾟ]";
        for (int i = 0; i < buttons.size(); i++) {
            const ZVNCUI::ZVN_Button& b = buttons[i];
            if (std::wstring(b._label.data(), b._label.length()) != help) continue;
            const ZVNARD::ZVNTerm_M5_Console& t = graph()._trm_main;
            keys({cell_code(t, MOUSE_L_DOWN, b._x + 1, b._y), cell_code(t, MOUSE_L_UP, b._x + 1, b._y)});
            run(400);
            return;
        }
        FAIL() << "no [HELP] button";
    }
};

template <class Sub>
ZVNCUI::ZVN_WidSet_Buttons& buttons_of(SCR& s) {
    return static_cast<Sub&>(*s._hndlr_dc)._btns;
}

TEST_F(GraphHelp, TheSensorGraphsHelpOpensAPageThatIsThere) {
    BuildOpener opener(dir / "opener");
    struct Case {
        const char* screen;
        int sub;
        ZVNCUI::ZVN_WidSet_Buttons& (*buttons)(SCR&);
    } cases[] = {
        {"node list", SCR::SUB_NODES, buttons_of<SCR::subscr_list_nodes>},
        {"year list", SCR::SUB_YEARS, buttons_of<SCR::subscr_list_years>},
        {"24 hours", SCR::SUB_24HRS, buttons_of<SCR::subscr_24hrs>},
        {"live", SCR::SUB_LIVE, buttons_of<SCR::subscr_live_view>},
    };
    for (int lang : {0, 1}) {
        ZVN::g_lang = uint8_t(lang);
        start<App_Graph>(2);
        pass();
        SCR& scr = db_screen();
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.screen) + ", language " + std::to_string(lang));
            opener.forget();
            scr._requested = c.sub;
            run(50); // the screen set up, its own keys taken
            ASSERT_EQ(scr._current, c.sub);
            ASSERT_NO_FATAL_FAILURE(click_help(c.buttons(scr)));
            EXPECT_TRUE(a_page_there(opener.opened(), lang));
        }
        app.reset();
    }
}

TEST_F(GraphHelp, TheAccelerometersHelpKeyOpensAPageThatIsThere) {
    BuildOpener opener(dir / "opener");
    for (int lang : {0, 1}) {
        SCOPED_TRACE(lang);
        opener.forget();
        ZVN::g_lang = uint8_t(lang);
        start<App_Graph>(1);
        pass();
        keys({'h'});
        run(100);
        EXPECT_TRUE(a_page_there(opener.opened(), lang));
        app.reset();
    }
}

// The port screen's advice for an adapter this account may not use names a
// section of the manual: the manual beside the program has it, with the
// rule file the advice names.
TEST(ManualSection, TheUdevAdviceNamesTheManualsConnectSection) {
    for (int lang : {0, 1}) {
        SCOPED_TRACE(lang);
        std::ifstream f(MANUAL / (lang ? "en" : "jp") / "index.html");
        const std::string page{std::istreambuf_iterator<char>(f), {}};
        std::smatch m;
        ASSERT_TRUE(std::regex_search(page, m, std::regex(R"(<h2 id="connect">([^<]+)</h2>([\s\S]*?)<h2)")));
        const std::string todo = ZVN::unreadable_adapters_words(1, lang).todo;
        EXPECT_NE(std::string::npos, todo.find(m[1].str())) << todo;
        EXPECT_NE(std::string::npos, m[2].str().find("scripts/99-zvn-ftdi.rules"));
        EXPECT_NE(std::string::npos, todo.find("scripts/99-zvn-ftdi.rules")) << todo;
    }
}

} // namespace
