/*
 * Checks how the program, at start-up, turns its launch folder, executable path, environment and
 * ini file into a record of folders and into variables exported for SDK builds. The path tests
 * build a temporary tree, place a launch folder and an executable in it, run one step or the whole
 * of _resolve(), and compare the fields as text. The steps feed each other: the executable path
 * gives the ini and save names, and the SDK folder gives the library and workspace candidates, so
 * a test of a single step first sets the fields that step reads. Environment, locale, working
 * directory, CPU count and the global record belong to the whole process, so what one test leaves
 * in them can reach the next.
 */
#include <gtest/gtest.h>
#include <langinfo.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "core/settings/zvn_nvm.hpp"
#include "host/process/zvn_cpu_count.hpp"
#include "host/zvn_file/zvn_cwd.hpp"
#include "tests/host/zvn_file/fixture.hpp"
#include "tests/support/console_capture.hpp"
#include "tests/support/locale_env.hpp"

// POSIX leaves the declaration of this variable to the program. own_environment() walks it to see
// the variables as they stand after any setenv.
extern char** environ;

using ZVNUTILS::SmplBuf_WChar;

namespace {

// Exposes the steps of begin() to the tests.
struct Cwd : ZVN::ZvnCwd {
    using ZvnCwd::_get_cur_dir;
    using ZvnCwd::_get_sdk_dir;
    using ZvnCwd::_get_sdk_zvnnet_lib;
    using ZvnCwd::_get_wks_dir;
    using ZvnCwd::_own_locale;
    using ZvnCwd::_resolve;
    using ZvnCwd::_set_exe_path;

    // Launch folder and executable inside the tree.
    void place(const TempTree& t, const std::string& launch, const std::string& exe) {
        // Does by hand what begin() does from the real process, where the current and the launch
        // folder also start out equal. The executable need not exist in the tree, as the steps
        // work on its path.
        _dir_cur = t.wpath(launch);
        _dir_launch = _dir_cur;
        _set_exe_path(t.path(exe).c_str());
    }
};

// A line end closes a line and opens no new one, so "a\nb\n" gives two entries, while an empty
// line in the middle is kept as an empty entry.
std::vector<std::string> lines_of(const std::string& s) {
    std::vector<std::string> r;
    std::istringstream in(s);
    for (std::string l; std::getline(in, l);) r.push_back(l);
    return r;
}

// What a message box finds, which sets its locale from the environment
// as it opens: the locale loads and its character type is UTF-8.
bool box_locale_is_utf8() {
    // With "" the locale comes from LC_ALL, the category variables and LANG. On failure setlocale
    // returns null and leaves the old locale in force, so the codeset is asked for only after a
    // success; otherwise it would describe the wrong locale.
    const bool loads = std::setlocale(LC_ALL, "") != nullptr;
    const bool utf8 = loads && std::string(::nl_langinfo(CODESET)) == "UTF-8";
    // Back to the locale a C program starts in, so that the probe does not change how later code
    // in this process treats characters and numbers.
    std::setlocale(LC_ALL, "C");
    return utf8;
}

// The locale variables of env ("NAME=value" entries).
zvntest::LocaleVars locale_vars_of(const std::vector<std::string>& env) {
    zvntest::LocaleVars r;
    for (const std::string& kv : env) {
        // The name ends at the first '=', so a value may hold more of them: "LANG=a=b" gives LANG
        // and "a=b".
        const std::string n = kv.substr(0, kv.find('='));
        for (const std::string& l : zvntest::locale_variables())
            if (n == l) r.emplace_back(n, kv.substr(kv.find('=') + 1));
    }
    // The order of entries in the environment says nothing and may shift as variables are set,
    // while the tests compare whole vectors, so both sides are sorted.
    std::sort(r.begin(), r.end());
    return r;
}

// The search goes on behind each match, so overlapping ones count once: "aa" is found one time in
// "aaa". part must not be empty, or the position would not advance and the loop would not end.
int occurrences(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) n++;
    return n;
}

// The process's environment ("NAME=value" entries).
std::vector<std::string> own_environment() {
    std::vector<std::string> env;
    // The list may itself be null, for instance after clearenv(), hence the first test. The
    // entries are copied into strings, so a snapshot stays as it was when variables change later.
    for (char** e = environ; e && *e; e++) env.emplace_back(*e);
    return env;
}

} // namespace

// The path is split at its last slash and a final ".run" is dropped in either letter case. A name
// that is nothing but ".run" stays whole, a file directly under the root has an empty folder, and
// a path without a slash leaves both fields empty.
TEST(CwdExe, NameAndDerivedFiles) {
    struct Case {
        const char* exe;
        const char* dir;
        const char* name;
    };
    const Case cases[] = {
        {"/opt/x/tool.run", "/opt/x", "tool"},
        {"/opt/x/a.Run", "/opt/x", "a"},
        {"/opt/x/tool.RUN", "/opt/x", "tool"},
        {"/opt/x/.run", "/opt/x", ".run"},
        {"/opt/x/tool.runx", "/opt/x", "tool.runx"},
        {"/zvnkestra", "", "zvnkestra"},
        {"noslash", "", ""},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.exe);
        Cwd w;
        w._set_exe_path(c.exe);
        EXPECT_EQ(c.dir, u8(w._dir_exe));
        EXPECT_EQ(c.name, u8(w._filename_exe));
    }

    Cwd w;
    // The ini and the save file take the shortened name, so tool.run leads to tool.ini and
    // tool.sav, not tool.run.ini.
    w._set_exe_path("/opt/x/tool.run");
    EXPECT_EQ("/opt/x/tool.ini", u8(w.conf_path()));
    testing::internal::CaptureStderr();
    w._resolve();
    std::string err = testing::internal::GetCapturedStderr();
    // The save name is kept as bytes, unlike the wide folder fields, so it is compared without
    // u8().
    EXPECT_STREQ("/opt/x/tool.sav", reinterpret_cast<const char*>(w._save_profile_name.c_str()));
    EXPECT_NE(std::string::npos, err.find("_save_profile_name: /opt/x/tool.sav\n"));
}

// A KQSDK folder under the launch folder wins over one under the executable's folder, but needs
// both ZVNNET and ChipLib to count. The executable's own folder and its parent are accepted with
// ChipLib alone, the nearer one first. An ini line can rename the folder looked for, though not to
// a value with a dot in it.
TEST(CwdSdk, DiscoverySteps) {
    struct Case {
        const char* what;
        std::vector<const char*> dirs; // folders made under the tree
        const char* conf;              // run/zvn.ini, or null
        const char* env_root;          // KQSDK_ROOT relative to the tree, or null
        const char* want;              // SDK folder in the tree ("." the tree), "" for none
    };
    const Case cases[] = {
        {"launch folder", {"launch/KQSDK/ZVNNET", "launch/KQSDK/ChipLib", "run/KQSDK/ZVNNET", "run/KQSDK/ChipLib"},
         nullptr, nullptr, "launch/KQSDK"},
        {"launch lacks ChipLib", {"launch/KQSDK/ZVNNET", "run/KQSDK/ZVNNET", "run/KQSDK/ChipLib"}, nullptr, nullptr,
         "run/KQSDK"},
        {"executable folder is the SDK", {"run/ChipLib", "ChipLib"}, nullptr, nullptr, "run"},
        {"parent of the executable folder", {"run", "ChipLib"}, nullptr, nullptr, "."},
        {"environment, trailing slash", {"run", "env/sdk/ZVNNET", "env/sdk/ChipLib"}, nullptr, "env/sdk/", "env/sdk"},
        {"environment without markers", {"run", "env/sdk/ZVNNET"}, nullptr, "env/sdk", ""},
        {"nothing", {"launch", "run"}, nullptr, nullptr, ""},
        {"configured name", {"launch/my_sdk/ZVNNET", "launch/my_sdk/ChipLib", "launch/KQSDK/ZVNNET", "launch/KQSDK/ChipLib"},
         "KQSDK = my_sdk ; mine\n", nullptr, "launch/my_sdk"},
        {"configured name with a dot is not taken",
         {"launch/KQSDK/ZVNNET", "launch/KQSDK/ChipLib", "sdk/ZVNNET", "sdk/ChipLib"}, "KQSDK=../sdk\n", nullptr,
         "launch/KQSDK"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row gets a fresh tree, so a folder made for one row cannot satisfy the search of
        // the next.
        TempTree t;
        t.dir("launch");
        for (auto d : c.dirs) t.dir(d);
        if (c.conf) t.file("run/zvn.ini", c.conf);
        EnvGuard g("KQSDK_ROOT");
        // Without the unset, a KQSDK_ROOT from the shell that runs the tests could lead to a real
        // SDK and break the rows that expect none.
        if (c.env_root) ::setenv("KQSDK_ROOT", t.path(c.env_root).c_str(), 1);
        else ::unsetenv("KQSDK_ROOT");
        Cwd w;
        w.place(t, "launch", "run/zvn");
        w._get_sdk_dir();
        // An empty want stands for no SDK and must not turn into the tree's path. "." means the
        // tree itself, whose expected path carries no "/." at the end.
        std::string want = !c.want[0] ? "" : std::string(c.want) == "." ? t.path() : t.path(c.want);
        EXPECT_EQ(want, u8(w._dir_sdk));
    }
}

// The first ZVNNET_DIR line whose folder exists decides: v1_missing is passed over and v2-ok is
// taken before v3. Blanks and tabs around '=', a CR and a trailing remark do no harm, but a blank
// before the key disqualifies the line. With no usable line the result is "current", which is not
// checked for existence, as no row creates it.
TEST(CwdSdk, NetworkLibraryFromUsever) {
    struct Case {
        const char* usever; // null: no file
        std::vector<const char*> dirs;
        const char* want;
    };
    const Case cases[] = {
        {"# versions\nZVNNET_DIR = v1_missing\r\nZVNNET_DIR\t=\tv2-ok  # two\nZVNNET_DIR=v3\n", {"v2-ok", "v3"}, "v2-ok"},
        {"ZVNNET_DIR=v1\n", {"v1"}, "v1"},
        {" ZVNNET_DIR=v1\nZVNNET_DIR=../x\n", {"v1"}, "current"},
        {nullptr, {}, "current"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.want);
        TempTree t;
        t.dir("sdk/ZVNNET");
        for (auto d : c.dirs) t.dir(std::string("sdk/ZVNNET/") + d);
        if (c.usever) t.file("sdk/ZVNNET/usever.mk", c.usever);
        Cwd w;
        w._dir_sdk = t.wpath("sdk");
        w._get_sdk_zvnnet_lib();
        EXPECT_EQ(t.path(std::string("sdk/ZVNNET/") + c.want), u8(w._dir_zvnnet_lib));
    }
    Cwd w;
    // With an empty SDK folder the result is a relative path. A slash put in front regardless
    // would make it /ZVNNET/current, a place under the root.
    w._get_sdk_zvnnet_lib();
    EXPECT_EQ("ZVNNET/current", u8(w._dir_zvnnet_lib));
}

TEST(CwdWorkspaces, FirstExistingElseLastCandidate) {
    TempTree t;
    t.dir("launch");
    t.dir("run/BIN");
    // A decoy whose name merely begins with BIN: it must not stop the search before run/BIN.
    t.dir("launch/BIN_not");
    // The order differs by kind of folder. docs exists twice and the SDK's copy wins over the
    // executable's, whereas for log the launch folder comes before the executable's.
    t.dir("top/sdk/docs");
    t.dir("run/docs");
    // Lies beside the SDK, not in it, so the search has to look in the SDK's parent as well.
    t.dir("top/Plyx_samples");
    t.dir("launch/log");
    t.dir("run/log");
    Cwd w;
    w.place(t, "launch", "run/zvn");
    w._dir_sdk = t.wpath("top/sdk");
    w._get_wks_dir();
    EXPECT_EQ(t.path("run/BIN"), u8(w._dir_zvnapps));
    EXPECT_EQ(t.path("launch/log"), u8(w._dir_log));
    EXPECT_EQ(t.path("top/sdk/docs"), u8(w._dir_docs));
    EXPECT_EQ(t.path("top/Plyx_samples"), u8(w._dir_wks_plyxs));
    // This folder and the next exist nowhere in the tree, so the last candidate, inside the SDK,
    // is recorded although nothing is there.
    EXPECT_EQ(t.path("top/sdk/Plyx_extras"), u8(w._dir_wks_plyx_extras));
    EXPECT_EQ(t.path("top/sdk/Wks_ZvnApps"), u8(w._dir_wks_zvnapps));

    // Without an SDK the last candidates are relative paths.
    Cwd none;
    none._get_wks_dir();
    EXPECT_EQ("BIN", u8(none._dir_zvnapps));
    EXPECT_EQ("docs", u8(none._dir_docs));
    EXPECT_EQ("Plyx_samples", u8(none._dir_wks_plyxs));
}

TEST(CwdEnv, ExportsAndStandardErrorLinesInOrder) {
    TempTree t;
    t.dir("launch");
    t.dir("run/KQSDK/ZVNNET/r2");
    t.dir("run/KQSDK/ChipLib");
    t.dir("run/log");
    t.file("run/KQSDK/ZVNNET/usever.mk", "ZVNNET_DIR=r2\n");
    EnvGuard g1("KQSDK_ROOT"), g2("KQSDK_ZVNNET_LIBSRC"), g3("KQSDK_MAKE_JOBS");
    const zvntest::LocaleEnv user(zvntest::LocaleVars{{"LANG", "ja_JP.UTF-8"}});
    ::unsetenv("KQSDK_ROOT");
    // Four CPUs make the expected job count -j3 on whatever machine runs the test.
    ZVNSYS::Set_Physical_CPU_COUNT(4);

    Cwd w;
    w.place(t, "launch", "run/zvn.run");
    testing::internal::CaptureStderr();
    w._resolve();
    auto got = lines_of(testing::internal::GetCapturedStderr());

    std::string sdk = t.path("run/KQSDK"), lib = sdk + "/ZVNNET/r2";
    // The exports come first, then the fields. KQSDK_ROOT and KQSDK_ZVNNET_LIBSRC end in a slash,
    // while the fields they come from do not. Of the folders that do not exist, docs falls back to
    // the launch folder and the others to the SDK. The whole list is compared, so a new, missing
    // or moved line fails the test.
    std::vector<std::string> want = {
        "KQSDK_ROOT: " + sdk + "/",
        "KQSDK_ZVNNET_LIBSRC: " + lib + "/",
        "LANG: C",
        "KQSDK_MAKE_JOBS: -j3",
        "_dir_sdk: " + sdk,
        "_save_profile_name: " + t.path("run/zvn.sav"),
        "_dir_cur: " + t.path("launch"),
        "_dir_exe: " + t.path("run"),
        "_filename_exe: zvn",
        "_dir_launch: " + t.path("launch"),
        "_dir_zvnapps: " + sdk + "/BIN",
        "_dir_zvnnet_lib: " + lib,
        "_dir_wks_plyxs: " + sdk + "/Plyx_samples",
        "_dir_wks_plyx_extras: " + sdk + "/Plyx_extras",
        "_dir_wks_zvnapps: " + sdk + "/Wks_ZvnApps",
        "_dir_log: " + t.path("run/log"),
        "_dir_docs: " + t.path("launch/docs"),
    };
    EXPECT_EQ(want, got);

    // The variables reach the process environment and every child's; the
    // build's LANG=C the build's alone, the program keeping the user's.
    EXPECT_STREQ((sdk + "/").c_str(), std::getenv("KQSDK_ROOT"));
    EXPECT_STREQ((lib + "/").c_str(), std::getenv("KQSDK_ZVNNET_LIBSRC"));
    // This holds even on a machine without ja_JP.UTF-8, because the program then sets LC_ALL for
    // itself and leaves LANG alone.
    EXPECT_STREQ("ja_JP.UTF-8", std::getenv("LANG"));
    EXPECT_STREQ("-j3", std::getenv("KQSDK_MAKE_JOBS"));
    auto env = w.child_env();
    EXPECT_NE(env.end(), std::find(env.begin(), env.end(), "KQSDK_ROOT=" + sdk + "/"));
    EXPECT_NE(env.end(), std::find(env.begin(), env.end(), "LANG=C"));

    // Without an SDK the root is just "/".
    ::unsetenv("KQSDK_ROOT");
    Cwd none;
    testing::internal::CaptureStderr();
    none._resolve();
    got = lines_of(testing::internal::GetCapturedStderr());
    EXPECT_EQ("KQSDK_ROOT: /", got.at(0));
    EXPECT_EQ("KQSDK_ZVNNET_LIBSRC: ZVNNET/current/", got.at(1));
    // Index 5 follows the four exports and _dir_sdk. With no executable path the save name stays
    // empty and does not become a bare ".sav".
    EXPECT_EQ("_save_profile_name: ", got.at(5));
}

// Whatever locale the user started it in, the program's environment names
// one that loads with a UTF-8 character type: the user's where it does,
// else C.UTF-8 in LC_ALL. What the program set for itself is no child's:
// the user's variables are given back as they were.
TEST(CwdEnv, TheProgramHasAUtf8LocaleTheUsersWhereItIsOne) {
    // The rows rest on the precedence in setlocale: LC_ALL beats the category variables, and these
    // beat LANG. One category that cannot load makes the whole call fail, which is why a bad
    // LC_TIME alone costs the user's locale. C.UTF-8 must be installed where the test runs.
    struct Case {
        const char* name;
        zvntest::LocaleVars user;
        bool own; // the program takes C.UTF-8 for itself
    } const cases[] = {
        {"no locale variable", {}, true},
        {"C.UTF-8", {{"LANG", "C.UTF-8"}}, false},
        {"a locale this machine lacks", {{"LANG", "xx_XX.UTF-8"}}, true},
        {"LC_ALL=C over a UTF-8 LANG", {{"LANG", "C.UTF-8"}, {"LC_ALL", "C"}}, true},
        {"a character type that is not UTF-8", {{"LANG", "C.UTF-8"}, {"LC_CTYPE", "POSIX"}}, true},
        {"another category this machine lacks", {{"LANG", "C.UTF-8"}, {"LC_TIME", "xx_XX.UTF-8"}}, true},
        {"LC_ALL=C.UTF-8 over LANG=C", {{"LANG", "C"}, {"LC_ALL", "C.UTF-8"}}, false},
        {"the character type alone UTF-8", {{"LANG", "C"}, {"LC_CTYPE", "C.UTF-8"}}, false},
    };
    EnvGuard g1("KQSDK_ROOT"), g2("KQSDK_ZVNNET_LIBSRC"), g3("KQSDK_MAKE_JOBS");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const zvntest::LocaleEnv user(c.user);
        // Taken after the row's variables are set and before _resolve(), which may change LC_ALL
        // in this very environment.
        const zvntest::LocaleVars users = locale_vars_of(own_environment());
        Cwd w;
        testing::internal::CaptureStderr();
        w._resolve();
        testing::internal::GetCapturedStderr();

        EXPECT_TRUE(box_locale_is_utf8()) << "the boxes would draw no Japanese";
        zvntest::LocaleVars want = users;
        if (c.own) {
            // An LC_ALL of the user's is replaced, not joined by a second one: LANG=C.UTF-8 with
            // LC_ALL=C must become LANG=C.UTF-8 with LC_ALL=C.UTF-8.
            want.erase(std::remove_if(want.begin(), want.end(), [](auto& v) { return v.first == "LC_ALL"; }), want.end());
            want.emplace_back("LC_ALL", "C.UTF-8");
            std::sort(want.begin(), want.end());
        }
        EXPECT_EQ(want, locale_vars_of(own_environment())) << "the program's own locale";
        // Dropping the program's LC_ALL would not be enough here: where the user had LC_ALL=C, the
        // child has to get that value back.
        EXPECT_EQ(users, locale_vars_of(w.without_exports(own_environment()))) << "a child would get another locale";
    }
}

// Where the locale tried first does not load either, the program takes the
// first UTF-8 one `locale -a` lists; where none loads it says once on the
// console why the boxes show no Japanese, and sets no locale of its own.
TEST(CwdEnv, WithoutItsOwnLocaleTheProgramTakesAListedOneOrSaysWhyBoxesShowNoJapanese) {
    // In the first row xx_ZZ.UTF-8 has the right name but does not load, and C and POSIX load but
    // are not UTF-8, so the search must try each entry and reach C.utf8, which is taken in the
    // spelling listed.
    struct Case {
        const char* name;
        const char* listed; // what `locale -a` prints; null: no such program
        const char* want;   // the LC_ALL taken; null: none
    } const cases[] = {
        {"a UTF-8 locale after others", "xx_ZZ.UTF-8\nC\nPOSIX\nC.utf8\n", "C.utf8"},
        {"none that loads as UTF-8", "C\nPOSIX\nxx_ZZ.UTF-8\n", nullptr},
        {"nothing listed", "", nullptr},
        {"no program to list them", nullptr, nullptr},
    };
    EnvGuard g1("KQSDK_ROOT"), g2("KQSDK_ZVNNET_LIBSRC"), g3("KQSDK_MAKE_JOBS"), g4("PATH");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempTree t;
        t.dir("bin");
        // Null leaves the folder empty, so starting the program fails, while "" makes a program
        // that runs and prints nothing. Both must end in the same message.
        if (c.listed) {
            // PATH will hold this folder alone, so the script names its shell by full path and
            // relies on commands that common shells have built in. The list becomes the printf
            // format inside single quotes, so it must hold no quote, percent sign or backslash.
            t.file("bin/locale", std::string("#!/bin/sh\n[ \"$1\" = -a ] || exit 1\nprintf '") + c.listed + "'\n");
            // A newly written file has no execute permission, and without it the script could not
            // be started.
            std::filesystem::permissions(t.path("bin/locale"), std::filesystem::perms::owner_all);
        }
        ::setenv("PATH", t.path("bin").c_str(), 1);
        const zvntest::LocaleEnv user(zvntest::LocaleVars{{"LANG", "xx_XX.UTF-8"}});
        Cwd w;
        // Replaces the C.UTF-8 that would be tried first, and probably load, with a name that does
        // not. Set before _resolve(), this is what forces the search through the listed locales.
        w._own_locale = "xx_YY.UTF-8";
        zvntest::ConsoleCapture console;
        testing::internal::CaptureStderr();
        w._resolve();
        testing::internal::GetCapturedStderr();

        const char* lc_all = std::getenv("LC_ALL");
        // EXPECT_STREQ takes two nulls as equal, so a null want checks that LC_ALL is not set at
        // all.
        EXPECT_STREQ(c.want, lc_all);
        EXPECT_EQ(c.want != nullptr, box_locale_is_utf8());
        const std::string said = console.text();
        EXPECT_EQ(c.want ? 0 : 1, occurrences(said, ZVN::NO_UTF8_LOCALE_LINE)) << said;
        const zvntest::LocaleVars users{{"LANG", "xx_XX.UTF-8"}};
        EXPECT_EQ(users, locale_vars_of(w.without_exports(own_environment()))) << "a child would get another locale";
    }
}

TEST(CwdEnv, MakeJobs) {
    // Zero counts as one CPU, two and three CPUs are used in full, and from four on the rows keep
    // one free: 4 gives 3, 8 gives 7, and 255, the top of the uint8_t range, gives 254.
    const std::pair<int, int> table[] = {{0, 1}, {1, 1}, {2, 2}, {3, 3}, {4, 3}, {8, 7}, {255, 254}};
    for (auto [n, j] : table) EXPECT_EQ(j, ZVN::ZvnCwd::_jobs_for_cpus(uint8_t(n))) << n;

    Cwd w;
    testing::internal::CaptureStderr();
    ZVNSYS::Set_Physical_CPU_COUNT(2);
    // A job count of 0 asks for the one derived from the CPU count, worked out anew at each call:
    // 2 CPUs give -j2 here, and 8 give -j7 below.
    w.set_kqsdk_env(0, false);
    EXPECT_EQ("-j2", w.env_value("KQSDK_MAKE_JOBS"));
    ZVNSYS::Set_Physical_CPU_COUNT(8);
    w.set_kqsdk_env(0, false);
    EXPECT_EQ("-j7", w.env_value("KQSDK_MAKE_JOBS"));
    // A count other than 0 is used as given, so the 8 CPUs set above play no part and the result
    // is -j5, not -j7.
    w.set_kqsdk_env(5, true);
    w.set_kqsdk_env(6, false);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ("-j6", w.env_value("KQSDK_MAKE_JOBS"));
    // Once set, the LTO switch stays for the rest of the run.
    EXPECT_EQ("DISABLE_LTO=1", w.env_value("KQSDK_MAKE_DISABLE_LTO"));
    // The last call echoes the job count alone: the LTO switch is still set, but is not reported
    // again.
    EXPECT_EQ("KQSDK_MAKE_JOBS: -j2\nKQSDK_MAKE_JOBS: -j7\nKQSDK_MAKE_JOBS: -j5\n"
              "KQSDK_MAKE_DISABLE_LTO: DISABLE_LTO=1\nKQSDK_MAKE_JOBS: -j6\n",
              err);
    // Takes back the count of 8, which would otherwise carry over into later tests.
    ZVNSYS::Set_Physical_CPU_COUNT(0);
}

// After start-up the echo is a console line (through the console queue,
// which never waits for the terminal), not a write to standard error.
TEST(CwdEnv, EchoesAfterStartUpAreConsoleLines) {
    EnvGuard g1("KQSDK_ROOT"), g2("KQSDK_ZVNNET_LIBSRC"), g3("LANG"), g4("KQSDK_MAKE_JOBS"),
        g5("KQSDK_MAKE_DISABLE_LTO");
    Cwd w;
    testing::internal::CaptureStderr();
    w.begin();
    // The line break in front ties the name to the start of a line, so the same text inside
    // another line would not pass.
    EXPECT_NE(std::string::npos, testing::internal::GetCapturedStderr().find("\n_dir_exe: "));

    zvntest::ConsoleCapture console;
    testing::internal::CaptureStderr();
    // The same call wrote to standard error in the MakeJobs test, where begin() had not run. Here
    // both streams are captured, to show that the text moves to the console, with CR LF line ends,
    // and does not appear twice.
    w.set_kqsdk_env(5, true);
    EXPECT_EQ("", testing::internal::GetCapturedStderr());
    EXPECT_EQ("KQSDK_MAKE_JOBS: -j5\r\nKQSDK_MAKE_DISABLE_LTO: DISABLE_LTO=1\r\n", console.text());
}

TEST(CpuCount, JobsRule) {
    struct Case {
        int physical, logical, want;
    };
    // A physical count above zero decides, even when it exceeds the logical one, up to a limit of
    // 16: 24 gives 16. With none known, half the logical count is used within 1 to 16: 8 gives 4,
    // 1 gives 1, and 64 gives 32, cut to 16.
    const Case cases[] = {{2, 8, 2}, {24, 8, 16}, {16, 1, 16}, {0, 8, 4}, {0, 1, 1}, {0, 0, 1}, {0, 64, 16}};
    for (auto& c : cases)
        EXPECT_EQ(c.want, ZVNSYS::_cpu_count_for_jobs(c.physical, c.logical)) << c.physical << " " << c.logical;
    ZVNSYS::Set_Physical_CPU_COUNT(5);
    EXPECT_EQ(5, ZVNSYS::Get_CPU_COUNT());
    EXPECT_EQ(5, ZVNSYS::Get_Physical_CPU_COUNT());
    ZVNSYS::Set_Physical_CPU_COUNT(0);
    // With the set count withdrawn the result depends on the machine, so just the lower bound can
    // be checked.
    EXPECT_GE(ZVNSYS::Get_CPU_COUNT(), 1);
}

TEST(Conf, Lines) {
    struct Case {
        const char* text;
        const char* key;
        const char* want; // null: not found
    };
    // A line whose value is empty or starts with a character outside the value class is no match,
    // and the search goes on to the next line. The keys with signs in them guard against use as a
    // pattern: "A.B" would then match AxB and give 1, "A+" would match AA, and "(" would not be a
    // valid pattern.
    const Case cases[] = {
        {"LANG=en\nLANG=EN\n", "LANG", "en"},           // the first line wins
        {"LANG = En\n", "LANG", "En"},
        {"X=1\r\nLANG=en\r\n", "LANG", "en"},           // CR LF
        {" LANG=en\n", "LANG", nullptr},                // the key starts the line
        {"lang=en\n", "LANG", nullptr},                 // case-sensitive
        {"LANGX=en\n", "LANG", nullptr},
        {"LANG\t=\ten-GB_2 # note\n", "LANG", "en-GB_2"}, // value class
        {"KQSDK=../sdk\n", "KQSDK", nullptr},
        {"KQSDK=\nKQSDK=later\n", "KQSDK", "later"},     // first matching line
        {"GEOM_X=-120", "GEOM_X", "-120"},              // no final line end
        {"AxB=1\nA.B=2\n", "A.B", "2"},                 // the key is plain text
        {"AA=1\nA+=2\n", "A+", "2"},
        {"(=1\n", "(", "1"},
        {"", "LANG", nullptr},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.text);
        TempTree t;
        t.file("zvn.ini", c.text);
        std::string got;
        bool found = ZVN::ZvnConf::_read_conf_file(t.path("zvn.ini").c_str(), c.key, [&](const char* v) { got = v; });
        EXPECT_EQ(c.want != nullptr, found);
        if (c.want) {
            EXPECT_EQ(c.want, got);
        }
    }
    // A file that cannot be opened gives the same answer as a missing key, so callers need no
    // separate check.
    EXPECT_FALSE(ZVN::ZvnConf::_read_conf_file("/nonexistent/zvn.ini", "LANG", [](const char*) {}));
}

TEST(Conf, HugeLineIsSkippedNotACrash) {
    // The pattern engine recurses per value character; a huge value would
    // overflow the stack.
    TempTree t;
    // Both lines have the same key, so the test passes only if the long line alone is skipped and
    // reading goes on to the second.
    t.file("zvn.ini", "K=" + std::string(200000, 'a') + "\nK=ok\n");
    std::string got;
    EXPECT_TRUE(ZVN::ZvnConf::_read_conf_file(t.path("zvn.ini").c_str(), "K", [&](const char* v) { got = v; }));
    EXPECT_EQ("ok", got);
}

TEST(Conf, ReadsNextToTheExecutableIntoEachBufferKind) {
    TempTree t;
    t.file("run/tool.ini", "LANG=en\nKQSDK=ダメ\nGEOM_Y=7\n");
    auto& c = ZVN::the_cwd;
    // read_conf() finds its file through the global record, so the two fields are pointed at the
    // tree and put back at the end. The checks between must stay EXPECT: a failing ASSERT would
    // leave the test before the restore.
    auto saved_dir = c._dir_exe, saved_name = c._filename_exe;
    c._dir_exe = t.wpath("run");
    c._filename_exe = L"tool";

    ZVNUTILS::SmplBuf_Byte b;
    EXPECT_TRUE(ZVN::ZvnConf::read_conf("LANG", b));
    EXPECT_STREQ("en", reinterpret_cast<const char*>(b.c_str()));
    ZVNUTILS::SmplBuf_ByteSL<1024> fixed;
    // The value is added behind what the buffer already holds, giving "y=7". A caller that wants
    // the value alone must pass an empty buffer.
    fixed << "y=";
    EXPECT_TRUE(ZVN::ZvnConf::read_conf("GEOM_Y", fixed));
    EXPECT_STREQ("y=7", reinterpret_cast<const char*>(fixed.c_str()));
    SmplBuf_WChar w;
    EXPECT_TRUE(ZVN::ZvnConf::read_conf("LANG", w));
    EXPECT_EQ("en", u8(w));
    EXPECT_FALSE(ZVN::ZvnConf::read_conf("KQSDK", w)); // non-ASCII is outside the value class
    // A read that finds nothing leaves the buffer untouched, so a default placed there beforehand
    // survives.
    EXPECT_EQ("en", u8(w));

    c._dir_exe = saved_dir;
    c._filename_exe = saved_name;
}

TEST(CwdBegin, FillsTheGlobalRecordFromThisProcess) {
    EnvGuard g1("KQSDK_ROOT"), g2("KQSDK_ZVNNET_LIBSRC"), g3("LANG"), g4("KQSDK_MAKE_JOBS");
    ::unsetenv("KQSDK_ROOT");
    char exe[1024] = {}, cur[1024] = {};
    // readlink() writes no terminating zero. The array starts zeroed and its last byte is held
    // back, so the text is terminated whatever its length.
    ASSERT_GT(::readlink("/proc/self/exe", exe, sizeof(exe) - 1), 0);
    ASSERT_NE(nullptr, ::getcwd(cur, sizeof(cur)));

    testing::internal::CaptureStderr();
    ZVN::the_cwd.begin();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(cur, u8(ZVN::the_cwd._dir_cur));
    EXPECT_EQ(cur, u8(ZVN::the_cwd._dir_launch));
    // Folder and name join up to the full path again because the test program's name does not end
    // in ".run", which would have been cut off.
    EXPECT_EQ(std::string(exe), u8(ZVN::the_cwd._dir_exe) + "/" + u8(ZVN::the_cwd._filename_exe));
    // The settings store reads its path through the global.
    ASSERT_NE(nullptr, zvnsettings_save_filepath);
    EXPECT_EQ(std::string(exe) + ".sav", zvnsettings_save_filepath);
    // Compares addresses, not text: the getter hands out the record's own storage, so the pointer
    // is tied to that field.
    EXPECT_EQ(ZVN::the_cwd._dir_zvnapps.data(), ZVN::get_dir_zvnapps());
    EXPECT_EQ(0, std::wcscmp(ZVN::get_dir_zvnapps(), ZVN::make_full_path(ZVN::the_cwd._dir_zvnapps).c_str()));
    // Clears the path that begin() stored in this global, so that it does not carry over into
    // later tests.
    zvnsettings_save_filepath = nullptr;
}

TEST(CwdBegin, AFolderThatIsNotUtf8KeepsItsBytes) {
    EnvGuard g1("KQSDK_ROOT"), g2("KQSDK_ZVNNET_LIBSRC"), g3("LANG"), g4("KQSDK_MAKE_JOBS");
    EnvGuard g5("KQSDK_MAKE_DISABLE_LTO");
    ::unsetenv("KQSDK_ROOT");
    TempTree t;
    // The bytes ff and fe occur in no valid UTF-8 text, so they survive the way into wide
    // characters and back only if the conversion keeps undecodable bytes instead of replacing or
    // dropping them.
    const std::string top = t.path("Kes\xff\xfe");
    t.dir("Kes\xff\xfe/BIN");
    t.dir("Kes\xff\xfe/KQSDK/ZVNNET");
    t.dir("Kes\xff\xfe/KQSDK/ChipLib");
    char saved[1024] = {};
    ASSERT_NE(nullptr, ::getcwd(saved, sizeof(saved)));
    // Entering the folder makes _get_cur_dir() receive the raw bytes from the system, as at a real
    // start, where place() would have supplied a converted path.
    ASSERT_EQ(0, ::chdir(top.c_str()));
    Cwd c;
    c._get_cur_dir();
    c._set_exe_path((top + "/tool").c_str());
    testing::internal::CaptureStderr();
    c._resolve();
    const std::string err = testing::internal::GetCapturedStderr();
    // Goes back before the checks, since the working directory belongs to the whole process and
    // later tests start from it.
    ASSERT_EQ(0, ::chdir(saved));
    EXPECT_EQ(top, u8(c._dir_cur));
    EXPECT_EQ(top, u8(c._dir_exe));
    EXPECT_EQ(top + "/tool.sav", std::string(c._save_profile_name.begin(), c._save_profile_name.end()));
    EXPECT_EQ(top + "/BIN", u8(c._dir_zvnapps));
    // The exported value must match byte for byte, or a build started with it would look for a
    // folder that does not exist.
    EXPECT_EQ(top + "/KQSDK/", c.env_value("KQSDK_ROOT"));
    EXPECT_NE(std::string::npos, err.find("_dir_cur: " + top + "\n")) << err;
}
