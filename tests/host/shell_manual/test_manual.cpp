// The manual opener: documents by language, descriptions, and one opening
// per choice through a recording desktop opener.
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "core/cui/zvn_keys.hpp"
#include "host/shell_manual/app_manual.hpp"
#include "host/zvn_file/zvn_cwd.hpp"
#include "host/zvn_file/zvn_proc.hpp"
#include "tests/support/shell/shell_fixture.hpp"

namespace {

using namespace ZVNCUI;
using shelltest::row_text;
using shelltest::screen_text;

class Manual : public shelltest::ShellFixture {
protected:
    std::string old_path;
    ZVNUTILS::SmplBuf_WChar saved_exe, saved_docs;
    App_Manual* m = nullptr;

    void SetUp() override {
        ShellFixture::SetUp();
        const std::string bin = (dir / "bin").string();
        std::filesystem::create_directories(bin);
        std::ofstream(bin + "/xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << (dir / "calls").string()
                                         << "'\n";
        ::chmod((bin + "/xdg-open").c_str(), 0755);
        old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
        ::setenv("PATH", (bin + ":" + old_path).c_str(), 1);
        saved_exe = ZVN::the_cwd._dir_exe;
        saved_docs = ZVN::the_cwd._dir_docs;
        ZVN::the_cwd._dir_exe = L"/opt/zvn";
        ZVN::the_cwd._dir_docs = L"/opt/zvn/docs";
    }
    void TearDown() override {
        ZVN::_reap_children(true);
        ::setenv("PATH", old_path.c_str(), 1);
        ZVN::the_cwd._dir_exe = saved_exe;
        ZVN::the_cwd._dir_docs = saved_docs;
        ShellFixture::TearDown();
    }
    void open(int lang) {
        ZVN::g_lang = lang;
        m = &start<App_Manual>();
        run(50);
    }
    // Paths handed to the opener so far.
    std::vector<std::string> opened() {
        ZVN::_reap_children(true);
        std::vector<std::string> r;
        std::ifstream f(dir / "calls");
        for (std::string l; std::getline(f, l);) r.push_back(l);
        return r;
    }
    std::string desc() const { return screen_text(m->_trm_desc); }
};

TEST_F(Manual, ListsTheDocumentsInTheCurrentLanguage) {
    open(1);
    EXPECT_EQ("ZORVANE®KESTRA Manual", row_text(m->_trm_title, 0));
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
        std::filesystem::remove(dir / "calls");
        open(c.lang);
        keys({c.key});
        run(250);
        EXPECT_TRUE(opened().empty()); // not before the choice completes
        run(1000);
        EXPECT_EQ(std::vector<std::string>{c.path}, opened());
        EXPECT_FALSE(m->_listview.is_confirmed());
        // The same document can be chosen again, and is opened again once.
        keys({KEY_BTN_B});
        run(1000);
        EXPECT_EQ((std::vector<std::string>{c.path, c.path}), opened());
        EXPECT_EQ(std::pair(0, 0), request()); // the app stays
        app.reset();
    }
}

TEST_F(Manual, MovingTheSelectionShowsItsDescription) {
    open(1);
    EXPECT_EQ(std::string::npos, desc().find_first_not_of('\n')); // empty until the first move
    keys({KEY_BTN_C}); // row 0
    run(50);
    EXPECT_EQ("Explanation of screen and menu structure and operations.", row_text(m->_trm_desc, 0));
    keys({KEY_BTN_C, KEY_BTN_C}); // row 2
    run(50);
    EXPECT_EQ(0u, desc().find("*** Usually, there is no need to refer this ZVNNET C documents")) << desc();
    EXPECT_EQ(std::string::npos, desc().find("Explanation"));
    EXPECT_EQ(ZVNTERM::ATTR_FG_SET | 2, m->_trm_desc.line(0)[0].attr & ZVNTERM::ATTR_FG_BITS); // green
    keys({KEY_BTN_A}); // up to row 1
    run(50);
    EXPECT_EQ("The KQX library is a C++ library for simpler writing with setup(), loop().", row_text(m->_trm_desc, 0));
    EXPECT_TRUE(opened().empty());
}

TEST_F(Manual, EscapeOrALongReturnsToTheMenuWithNothingHighlighted) {
    for (int key : {KEY_ESC, KEY_BTN_A_LONG}) {
        ZVN::the_app._next_app = 0;
        open(1);
        keys({key});
        EXPECT_TRUE(run(50));
        EXPECT_EQ(std::pair(-1, 0), request());
        app.reset();
    }
    EXPECT_TRUE(opened().empty());
}

} // namespace
