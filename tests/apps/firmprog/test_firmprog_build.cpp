// The project build screen with a fake SDK tree and a recording make first
// on PATH: the project list, make's command lines and working folder, the
// output and error-log handling, and the built image written into the
// simulated module.
#include "firm_rig.hpp"
#include "tests/host/modctrl/sim_rig.hpp"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "core/cui/zvn_keyinput.hpp"
#include "host/shell_menu/zvn_appdata.hpp"
#include "tests/support/make_env_guard.hpp"
#include "tests/support/proc_stat.hpp"

using namespace ZVNCUI;
using A = App_FirmProg;
using Build = App_FirmProg::Screen_PlyxBuild;

namespace {

// Records each run as "pwd=", "arg=" lines and "end", and the names of
// make's own variables in its environment into $ZVN_MAKE_RECORD.env; a
// clean run stops there. Then prints $ZVN_MAKE_OUT, $ZVN_MAKE_ERR on standard error, copies
// $ZVN_MAKE_IMAGE into its folder, waits for a child sleeping
// $ZVN_MAKE_SLEEP seconds, and exits with $ZVN_MAKE_RC.
const char* const FAKE_MAKE = R"SH(#!/bin/sh
{ printf 'pwd=%s\n' "$(pwd)"; for a in "$@"; do printf 'arg=%s\n' "$a"; done; echo end; } >> "$ZVN_MAKE_RECORD"
env | sed -n 's/^\(MAKE[A-Z_]*\|MFLAGS\|JOBS\|ARGS\)=.*/\1/p' >> "$ZVN_MAKE_RECORD.env"
for a in "$@"; do [ "$a" = clean ] && exit 0; done
[ -n "$ZVN_MAKE_OUT" ] && cat "$ZVN_MAKE_OUT"
[ -n "$ZVN_MAKE_ERR" ] && cat "$ZVN_MAKE_ERR" >&2
[ -n "$ZVN_MAKE_IMAGE" ] && cp "$ZVN_MAKE_IMAGE" ./
if [ -n "$ZVN_MAKE_SLEEP" ]; then sleep "$ZVN_MAKE_SLEEP" & echo $! > "$ZVN_MAKE_RECORD.child"; wait; fi
exit "${ZVN_MAKE_RC:-0}"
)SH";

std::string slurp(const std::filesystem::path& p) {
    std::ifstream f(p);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

class BuildTest : public firmtest::FirmRig {
protected:
    std::filesystem::path ws, tools, record;
    std::string saved_path;
    ZVNUTILS::SmplBuf_WChar saved_ws;

    void SetUp() override {
        FirmRig::SetUp();
        ws = dir / "Wks_Plyxs";
        tools = dir / "tools";
        record = dir / "make.rec";
        std::filesystem::create_directories(tools);
        firmtest::write_file(tools / "make", FAKE_MAKE);
        ::chmod((tools / "make").c_str(), 0755);
        saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";
        setenv("PATH", (tools.string() + ":" + saved_path).c_str(), 1);
        setenv("ZVN_MAKE_RECORD", record.c_str(), 1);
        for (const char* v : {"ZVN_MAKE_OUT", "ZVN_MAKE_ERR", "ZVN_MAKE_IMAGE", "ZVN_MAKE_SLEEP", "ZVN_MAKE_RC"})
            unsetenv(v);
        for (const char* p : {"COMMON", "source", ".git", "App1/build", "Cat/P2/build", "Cat/P3"})
            std::filesystem::create_directories(ws / p);
        saved_ws.resize(0);
        saved_ws << ZVN::the_cwd._dir_wks_plyxs;
        ZVN::the_cwd._dir_wks_plyxs.resize(0);
        ZVN::the_cwd._dir_wks_plyxs << ws.c_str();
        sAppData.JOBS = 1;
    }
    void TearDown() override {
        app.reset();
        setenv("PATH", saved_path.c_str(), 1);
        ZVN::the_cwd._dir_wks_plyxs.resize(0);
        ZVN::the_cwd._dir_wks_plyxs << saved_ws;
        FirmRig::TearDown();
    }

    // Passes on real time too: the child runs beside them, as slowly as a
    // loaded machine makes it. Waits for cond, not for a number of passes.
    template <class F>
    bool build_until(F&& cond, int real_ms = 120000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(real_ms);
        while (std::chrono::steady_clock::now() < end) {
            if (cond()) return true;
            if (ZVN::the_app._next_app != 0) break;
            pass_and_watch();
            usleep(500);
        }
        return cond();
    }
    std::string log_text() { return shelltest::screen_text(writer()._trm_log); }
    // The menu's Plyx row: the project list of the workspace.
    void open_list() {
        sAppData.JOBS = 1; // the writer's setup loaded the settings
        press({'2'});
        ASSERT_EQ(A::SCR_BUILD, sub()) << main_text();
    }
    // Build-only (no module): the fatal screen's B, then the menu.
    void menu_without_module() {
        Serial2.close_port();
        start_writer();
        pass_and_watch();
        keys({'B'});
        pass_and_watch();
        ASSERT_EQ(A::SCR_MENU, sub());
    }
    // The same, then the list.
    void open_list_without_module() {
        ASSERT_NO_FATAL_FAILURE(menu_without_module());
        open_list();
    }
    // Chooses a listed project by its key.
    void pick(int key) { press({key}); }
    std::vector<std::string> runs() {
        std::vector<std::string> r;
        std::string cur, line;
        std::istringstream s(slurp(record));
        while (std::getline(s, line)) {
            if (line == "end") {
                r.push_back(cur);
                cur.clear();
            } else {
                cur += (cur.empty() ? "" : "|") + line;
            }
        }
        return r;
    }
};

TEST(BuildCommand, LinesPerSetting) {
    struct Case {
        uint8_t jobs;
        int cpus, modtype;
        bool lto;
        const char *build, *clean;
    } cases[] = {
        {0, 4, 1, false, "make -j3 USE_APPDEPS=0 ZORVANE=VERDO 2>builderr.log",
         "make -j3 USE_APPDEPS=0 ZORVANE=VERDO USE_APPDEPS=0 clean"},
        {0, 2, 2, false, "make -j2 USE_APPDEPS=0 ZORVANE=ROSK 2>builderr.log",
         "make -j2 USE_APPDEPS=0 ZORVANE=ROSK USE_APPDEPS=0 clean"},
        {0, 1, 3, false, "make USE_APPDEPS=0 ZORVANE=VERDO 2>builderr.log",
         "make USE_APPDEPS=0 ZORVANE=VERDO USE_APPDEPS=0 clean"},
        {1, 8, 4, true, "make USE_APPDEPS=0 ZORVANE=ROSK DISABLE_LTO=1 2>builderr.log",
         "make USE_APPDEPS=0 ZORVANE=ROSK USE_APPDEPS=0 clean"},
        {6, 2, 0, true, "make -j6 USE_APPDEPS=0 DISABLE_LTO=1 2>builderr.log", "make -j6 USE_APPDEPS=0 USE_APPDEPS=0 clean"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.build, Build::make_command(c.jobs, c.cpus, c.modtype, c.lto, false));
        EXPECT_EQ(c.clean, Build::make_command(c.jobs, c.cpus, c.modtype, c.lto, true));
    }
}

TEST(BuildErrorLog, LinesAreClassified) {
    struct Case {
        const char* line;
        const char* main; // last row of the main terminal
        const char* log;  // last row of the log terminal
        const char* console;
    } cases[] = {
        {"src/main.c:12:5: error: expected ';'", ">> main.c:12 expected ';'", ">> ERROR:main.c:12 expected ';'",
         "\e[31;47msrc/main.c:12:5: error: expected ';'\e[0m\r\n"},
        {"x.cpp:3:1: fatal error: y.h: No such file", ">> x.cpp:3 y.h: No such file", ">> ERROR:x.cpp:3 y.h: No such file",
         "\e[31;47mx.cpp:3:1: fatal error: y.h: No such file\e[0m\r\n"},
        {"make: *** error: 2", "", "", "\e[31;47mmake: *** error: 2\e[0m\r\n"},
        {"a.o: in f: undefined reference to `g'", ">> Linker:Undef:`g'", "",
         "\e[31;47ma.o: in f: undefined reference to `g'\e[0m\r\n"},
        {"b.o: multiple definition of `h'", ">> Linker:MultiDefs:`h'", "", "\e[31;47mb.o: multiple definition of `h'\e[0m\r\n"},
        {"m.c:1:1: warning: unused", "", "", "\e[33;40mm.c:1:1: warning: unused\e[0m\r\n"},
        {"plain text", "", "", "plain text\r\n"},
    };
    const int saved = ZVN::g_lang;
    ZVN::g_lang = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        ZVNARD::ZVNTerm_M5_Console main(80, 4, {0, 0, 640, 64}), log(120, 4, {0, 64, 640, 64});
        ZVNUTILS::SmplBuf_Byte console;
        Build::classify_error_line(c.line, main, log, console);
        EXPECT_EQ(c.main, shelltest::row_text(main, 1));
        EXPECT_EQ(c.log, shelltest::row_text(log, 1));
        EXPECT_EQ(c.console, std::string(console.begin(), console.end()));
        if (*c.log) {
            // The file name in red on black, "ERROR:" black on red.
            EXPECT_EQ(137, main.line(1)[3].attr & 0xFF);
            EXPECT_EQ(152, log.line(1)[3].attr & 0xFF);
        }
    }
    // A long message is cut to 64 bytes in the main terminal only.
    ZVNARD::ZVNTerm_M5_Console main(120, 4, {0, 0, 640, 64}), log(200, 4, {0, 64, 640, 64});
    ZVNUTILS::SmplBuf_Byte console;
    Build::classify_error_line("a.c:1:2: error: " + std::string(100, 'x'), main, log, console);
    EXPECT_EQ(">> a.c:1 " + std::string(64, 'x'), shelltest::row_text(main, 1));
    ZVN::g_lang = saved;
}

TEST(BuildErrorLog, VeryLongLinesAreClassifiedByTheirStart) {
    // A template error can fill one line with hundreds of kilobytes.
    struct Case {
        std::string line;
        const char* main;   // row 1 of the main terminal
        const char* colour; // the console line's colour
    } cases[] = {
        {"t.cpp:7:3: error: no match for " + std::string(100000, 'x'),
         ">> t.cpp:7 no match for xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", "\e[31;47m"},
        {"a.o: in f: undefined reference to `" + std::string(100000, 'y'), nullptr, "\e[31;47m"},
        {std::string(100000, 'z') + " error: late", "", ""},
    };
    struct Console : ZVN::IStreamOut {
        std::string s;
        ZVN::IStreamOut& operator()(char ch) override {
            s += ch;
            return *this;
        }
    };
    const int saved = ZVN::g_lang;
    ZVN::g_lang = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.substr(0, 20));
        ZVNARD::ZVNTerm_M5_Console main(80, 4, {0, 0, 640, 64}), log(120, 4, {0, 64, 640, 64});
        Console console;
        Build::classify_error_line(c.line, main, log, console);
        if (c.main) {
            EXPECT_EQ(c.main, shelltest::row_text(main, 1));
        }
        // The console gets the line whole, coloured by its start.
        EXPECT_EQ(c.colour + c.line + (*c.colour ? "\e[0m" : "") + "\r\n", console.s);
    }
    ZVN::g_lang = saved;
}

TEST_F(BuildTest, ListsProjectsDescendsAndComesBackPreselected) {
    ZVN::g_lang = 1;
    firmtest::write_file(ws / "App1" / "000desc.txt", "App \x1b[31mone\nBlinks\x07 a LED\n");
    identify();
    open_list();
    EXPECT_EQ("ZORVANE®KESTRA Plyx build", title());
    EXPECT_EQ(0u, main_text().find("1: App1\n2: Cat\n")) << main_text();
    EXPECT_EQ(std::string::npos, main_text().find("COMMON"));
    press({KEY_DOWN});
    const std::string info = shelltest::row_text(writer()._trm_info, 1);
    EXPECT_EQ(std::string::npos, info.find('\x1b')) << info;
    EXPECT_NE(std::string::npos, info.find("App ?[31mone")) << info;
    EXPECT_NE(std::string::npos, log_text().find("Blinks? a LED")) << log_text();
    // Cat has no build folder: its projects are listed.
    press({'2'}, 400);
    EXPECT_EQ(0u, main_text().find("1: P2\n2: P3\n")) << main_text();
    press({KEY_ESC});
    EXPECT_EQ(1, writer()._listview.get_selected_index());
    press({KEY_ESC});
    EXPECT_EQ(A::SCR_MENU, sub());
}

TEST_F(BuildTest, BuildsInTheProjectFolderAndWritesTheImage) {
    ZVN::g_lang = 1;
    const std::string image = firmtest::image_bytes(700);
    firmtest::write_file(dir / "App1_VERDO.BIN", image);
    firmtest::write_file(dir / "out.txt",
                         "Compiling /src/main.cpp ...\r\nCompiling /src/util.c ...\nld -Wl,--gc-sections -o x\n"
                         "!!!TARGET=App1_VERDO.BIN\n");
    setenv("ZVN_MAKE_OUT", (dir / "out.txt").c_str(), 1);
    setenv("ZVN_MAKE_IMAGE", (dir / "App1_VERDO.BIN").c_str(), 1);
    identify();
    open_list();
    pick('1');
    ASSERT_TRUE(build_until([&] { return sub() == A::SCR_PROG; })) << main_text();
    const std::string pwd = "pwd=" + (ws / "App1" / "build").string();
    EXPECT_EQ((std::vector<std::string>{pwd + "|arg=USE_APPDEPS=0|arg=ZORVANE=VERDO|arg=USE_APPDEPS=0|arg=clean",
                                        pwd + "|arg=USE_APPDEPS=0|arg=ZORVANE=VERDO"}),
              runs());
    EXPECT_EQ(L"App1_VERDO.BIN", std::wstring(A::_firmfile_name.begin(), A::_firmfile_name.end()));
    EXPECT_EQ((ws / "App1" / "build").wstring(), std::wstring(A::_firmfile_dir.begin(), A::_firmfile_dir.end()));
    ASSERT_TRUE(run_until([&] { return main_has("Successfuly witten the firm file."); })) << main_text();
    EXPECT_TRUE(flash_holds(image));
    EXPECT_EQ(1, A::_last_menu_number);
    EXPECT_EQ(L"App1", std::wstring(A::_build_name.begin(), A::_build_name.end()));
}

TEST_F(BuildTest, OutputLinesShowProgressAndTheTarget) {
    ZVN::g_lang = 1;
    firmtest::write_file(dir / "out.txt", "Compiling /src/main.cpp ...\r\nCompiling /src/util.c ...\n"
                                          "ld -Wl,--gc-sections\nCompiling ld -Wl,--gc-sections\n!!!TARGET=a_b-1.bin\n");
    setenv("ZVN_MAKE_OUT", (dir / "out.txt").c_str(), 1);
    open_list_without_module();
    pick('1');
    ASSERT_TRUE(build_until([&] { return main_has("Build Successed."); })) << main_text();
    EXPECT_EQ(0u, main_text().find("compiling.....\nlinking...\nBuild Successed.")) << main_text();
    EXPECT_NE(std::string::npos, log_text().find(" main.cpp\n util.c\n")) << log_text();
    EXPECT_EQ(L"a_b-1.bin", std::wstring(A::_firmfile_name.begin(), A::_firmfile_name.end()));
    // Build only: back to the list after 10 s.
    const uint32_t t0 = now();
    ASSERT_TRUE(run_until([&] { return main_text().find("1: App1") == 0; }, 11000));
    EXPECT_GE(now() - t0, 9900u); // counted from the end of the build, a few queued lines before the text
}

TEST_F(BuildTest, AFailedBuildSummarisesItsErrorsAndRebuildsOnEnter) {
    ZVN::g_lang = 1;
    firmtest::write_file(dir / "err.txt", "src/main.c:12:5: error: expected ';'\nx.o: undefined reference to `f'\n");
    setenv("ZVN_MAKE_ERR", (dir / "err.txt").c_str(), 1);
    setenv("ZVN_MAKE_RC", "2", 1);
    A::_firmfile_name = L"old_VERDO.BIN"; // never taken for the new image
    identify();
    open_list();
    pick('1');
    ASSERT_TRUE(build_until([&] { return main_has("Error detected during build."); })) << main_text();
    EXPECT_TRUE(main_has(">> main.c:12 expected ';'")) << main_text();
    EXPECT_TRUE(main_has(">> Linker:Undef:`f'")) << main_text();
    EXPECT_EQ("src/main.c:12:5: error: expected ';'\nx.o: undefined reference to `f'\n",
              slurp(ws / "App1" / "build" / "builderr.log"));
    EXPECT_EQ(A::SCR_BUILD, sub());
    keys({KEY_ENTER});
    ASSERT_TRUE(build_until([&] { return runs().size() == 4; })) << main_text();
}

TEST_F(BuildTest, MakeMissingIsAFailedBuild) {
    setenv("PATH", "/nonexistent", 1);
    ZVN::g_lang = 1;
    identify();
    open_list();
    pick('1');
    ASSERT_TRUE(build_until([&] { return main_has("Error detected during build."); })) << main_text();
    EXPECT_TRUE(runs().empty());
}

TEST_F(BuildTest, AnOddProjectPathReachesMakeOnlyAsItsFolder) {
    const std::string odd = "-a b'\"$(x) `y`";
    std::filesystem::create_directories(ws / odd / "build");
    std::filesystem::remove_all(ws / "App1");
    std::filesystem::remove_all(ws / "Cat");
    identify();
    open_list();
    pick('1');
    ASSERT_TRUE(build_until([&] { return runs().size() == 2 && sub() == A::SCR_PROG; })) << main_text();
    const std::string pwd = "pwd=" + (ws / odd / "build").string();
    EXPECT_EQ(pwd + "|arg=USE_APPDEPS=0|arg=ZORVANE=VERDO", runs()[1]);
}

TEST_F(BuildTest, HostileProjectNamesAreShownMarkedAndBuiltInTheirRealFolder) {
    struct Case {
        const char* what;
        std::string cat, inner, proj; // a category holding a project, a project
        const char* list;             // the workspace's rows
        int cat_key;                  // the category's row
        const char* inner_row, *repeat;
    } cases[] = {
        {"control characters", "C\x1b[31mat\nX", "Q1", "P\x1b[2Jroj\x07", "1: App1\n2: C?[31mat?X\n3: Cat\n4: P?[2Jroj?\n",
         '2', "1: Q1\n", "6: Last [P?[2Jroj?]"},
        // The category is its own folder, not the one its name shows like.
        {"not UTF-8", "Cat\xb1", "Q\xe9", "Proj_\xff\xfe_bad", "1: App1\n2: Cat\n3: Cat?\n4: Proj_??_bad\n", '3',
         "1: Q?\n", "6: Last [Proj_??_bad]"},
    };
    ZVN::g_lang = 1;
    auto clean_cells = [&] {
        const auto& m = writer()._trm_main;
        for (int r = 0; r < m.rows(); r++)
            for (uint32_t c = 0; c < m.line(r).length(); c++) {
                const uint16_t ch = m.line(r)[int(c)].chr;
                if ((ch > 0 && ch < 0x20) || (ch >= 0x7F && ch < 0xA0)) return false;
            }
        return true;
    };
    auto built_in = [&](size_t run, const std::filesystem::path& folder) {
        // A line feed in the folder's name splits its record line.
        std::string pwd = "pwd=" + (folder / "build").string() + "|";
        std::replace(pwd.begin(), pwd.end(), '\n', '|');
        return build_until([&] { return runs().size() == run + 1 && main_has("Build Successed."); }) &&
               runs()[run].find(pwd) == 0;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::create_directories(ws / c.cat / c.inner / "build");
        std::filesystem::create_directories(ws / c.proj / "build");
        std::filesystem::remove(record);
        open_list_without_module();
        EXPECT_EQ(0u, main_text().find(c.list)) << main_text();
        EXPECT_TRUE(clean_cells());
        // The category is found by its real name, its project built in its
        // own folder; the category is preselected on the way back.
        pick(c.cat_key);
        EXPECT_EQ(0u, main_text().find(c.inner_row)) << main_text();
        pick('1');
        EXPECT_TRUE(built_in(1, ws / c.cat / c.inner)) << main_text() << "\n" << testing::PrintToString(runs());
        press({KEY_ESC});
        press({KEY_ESC});
        EXPECT_EQ(c.cat_key - '1', writer()._listview.get_selected_index());
        // The project is built in its own folder.
        pick('4');
        EXPECT_TRUE(built_in(3, ws / c.proj)) << main_text() << "\n" << testing::PrintToString(runs());
        // Back in the menu, the repeat row names it as the list did and
        // builds it again.
        press({KEY_ESC});
        press({KEY_ESC});
        ASSERT_EQ(A::SCR_MENU, sub());
        EXPECT_TRUE(main_has(c.repeat)) << main_text();
        EXPECT_TRUE(clean_cells());
        press({'6'});
        EXPECT_TRUE(built_in(5, ws / c.proj)) << main_text() << "\n" << testing::PrintToString(runs());
        leave_app();
        std::filesystem::remove_all(ws / c.cat);
        std::filesystem::remove_all(ws / c.proj);
    }
}

TEST_F(BuildTest, ADroppedProjectIsBuiltInTheFolderTheSystemFindsThere) {
    ZVN::g_lang = 1;
    std::filesystem::create_directories(ws / "App1\xb1" / "build");
    struct Case {
        std::string dropped;
        std::filesystem::path built;
    } cases[] = {
        {(ws / "App1\xb1").string(), ws / "App1\xb1" / "build"}, // not App1
        {(ws / "Cat/P2/build/./..").string(), ws / "Cat/P2/build"},
        {(ws / "Cat/P2/build/..").string() + "/", ws / "Cat/P2/build"},
        {(ws / "App1/build/./../main.c").string(), ws / "App1/build"}, // a file in its folder
        {(ws / "Cat/P2/build/./..").string() + "//", ws / "Cat/P2/build"},
        {(ws / "App1/build/./..//main.c").string(), ws / "App1/build"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dropped);
        ASSERT_NO_FATAL_FAILURE(menu_without_module());
        ZVN::the_file_drop.new_drop(c.dropped.c_str());
        pass_and_watch();
        const size_t before = runs().size();
        press({'5'});
        ASSERT_EQ(A::SCR_BUILD, sub()) << main_text();
        ASSERT_TRUE(build_until([&] { return main_has("Build Successed."); })) << main_text();
        ASSERT_EQ(before + 2, runs().size());
        EXPECT_EQ(0u, runs().back().find("pwd=" + c.built.string() + "|")) << runs().back();
        leave_app();
    }
}

TEST_F(BuildTest, TheChildMakeSeesNoneOfTheOuterMakesVariables) {
    // The program started by "make run JOBS=2" with make's jobs.
    struct Var {
        const char *name, *value;
    } vars[] = {
        {"MAKEFLAGS", " -j3 --jobserver-auth=3,4 -- JOBS=2"}, {"MFLAGS", "-j3 --jobserver-auth=3,4"},
        {"MAKELEVEL", "1"}, {"MAKEOVERRIDES", "${-*-command-variables-*-}"}, {"JOBS", "2"},
    };
    const zvntest::MakeEnvGuard clean;
    for (const Var& v : vars) setenv(v.name, v.value, 1);
    identify();
    open_list();
    pick('1');
    ASSERT_TRUE(build_until([&] { return runs().size() == 2 && sub() == A::SCR_PROG; })) << main_text();
    // Both the clean and the build run.
    EXPECT_TRUE(std::filesystem::exists(record.string() + ".env"));
    EXPECT_EQ("", slurp(record.string() + ".env"));
}

TEST_F(BuildTest, ADeletedProjectInTheRepeatModeRunsNothing) {
    ZVN::g_lang = 1;
    A::_last_menu_number = 1;
    A::_build_workspace << ws.c_str();
    A::_build_name = L"Gone";
    identify();
    press({'6'});
    ASSERT_EQ(A::SCR_BUILD, sub());
    EXPECT_TRUE(main_has("Gone/build cannot be found.")) << main_text();
    EXPECT_TRUE(runs().empty());
    // Back to the list after 3 s.
    ASSERT_TRUE(run_until([&] { return main_text().find("1: App1") == 0; }, 3100)) << main_text();
}

TEST_F(BuildTest, LeavingMidBuildEndsTheChildren) {
    setenv("ZVN_MAKE_SLEEP", "30", 1);
    identify();
    open_list();
    pick('1');
    const std::string child_file = record.string() + ".child";
    ASSERT_TRUE(build_until([&] { return std::filesystem::exists(child_file) && !slurp(child_file).empty(); }));
    const pid_t child = pid_t(std::atoi(slurp(child_file).c_str()));
    ASSERT_GT(child, 0);
    EXPECT_EQ(0, ::kill(child, 0));
    // Its output still to come keeps the pump at full pace.
    ZVNSYS::take_more_work();
    pass_and_watch();
    EXPECT_TRUE(ZVNSYS::take_more_work());
    leave_app();
    EXPECT_TRUE(zvntest::wait_for([&] { return zvntest::process_ended(child); }, 60000));
}

} // namespace
