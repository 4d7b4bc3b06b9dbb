// Start options, configuration precedence, pump pacing, processor counts,
// signals, the busy mark and the start-up texts.
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <csignal>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/utils/zvn_sys.hpp"
#include "host/process/zvn_busy.hpp"
#include "host/process/zvn_cpu_count.hpp"
#include "host/process/zvn_main_state.hpp"

namespace {

// Builds an argv like the one main() gets: the program name first and a null pointer, not counted
// in argc, last. The arguments are taken by value, and the pointers are collected after the
// insert, which may move the strings. Many calls are made in one process, so parse_options() has
// to begin at the first argument each time.
bool parse(std::vector<std::string> args, zvn_pref& p, bool& fade) {
    args.insert(args.begin(), "zvnkestra");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return parse_options(int(args.size()), argv.data(), p, fade);
}

TEST(StartOptions, OptionsSetTheirFields) {
    struct Case {
        std::vector<std::string> args;
        bool ok;
        bool fade;
        // Null means that no driver is asked for. In these cases -R 1 gives "opengl" and -R 3
        // "software", while -R 2 leaves the choice open.
        const char* driver_hint;
        // One coordinate is enough to set this: "-x 100" alone gives true and leaves y undefined.
        bool pos_given;
        int x, y;
    } const cases[] = {
        {{}, true, true, nullptr, false, ZVN_WINDOWPOS_UNDEFINED, ZVN_WINDOWPOS_UNDEFINED},
        {{"-E", "0"}, true, false, nullptr, false, ZVN_WINDOWPOS_UNDEFINED, ZVN_WINDOWPOS_UNDEFINED},
        {{"-E", "2"}, true, true, nullptr, false, ZVN_WINDOWPOS_UNDEFINED, ZVN_WINDOWPOS_UNDEFINED},
        {{"-R", "1"}, true, true, "opengl", false, ZVN_WINDOWPOS_UNDEFINED, ZVN_WINDOWPOS_UNDEFINED},
        {{"-R", "3"}, true, true, "software", false, ZVN_WINDOWPOS_UNDEFINED, ZVN_WINDOWPOS_UNDEFINED},
        {{"-R", "2"}, true, true, nullptr, false, ZVN_WINDOWPOS_UNDEFINED, ZVN_WINDOWPOS_UNDEFINED},
        {{"-x", "100"}, true, true, nullptr, true, 100, ZVN_WINDOWPOS_UNDEFINED},
        {{"-x", "10", "-y", "20"}, true, true, nullptr, true, 10, 20},
        {{"-q"}, false, true, nullptr, false, ZVN_WINDOWPOS_UNDEFINED, ZVN_WINDOWPOS_UNDEFINED},
        {{"-x"}, false, true, nullptr, false, ZVN_WINDOWPOS_UNDEFINED, ZVN_WINDOWPOS_UNDEFINED},
    };
    for (const Case& c : cases) {
        zvn_pref p;
        bool fade = true;
        std::string what = c.args.empty() ? "(none)" : c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : "");
        EXPECT_EQ(c.ok, parse(c.args, p, fade)) << what;
        // After a refused option or a missing value the fields are not checked, so callers should
        // not count on what a failed parse left in them.
        if (!c.ok) continue;
        EXPECT_EQ(c.fade, fade) << what;
        EXPECT_STREQ(c.driver_hint, p.render_driver_hint()) << what;
        EXPECT_EQ(c.pos_given, p.pos_given) << what;
        EXPECT_EQ(c.x, p.x) << what;
        EXPECT_EQ(c.y, p.y) << what;
        EXPECT_FALSE(p.game_controller);
    }
}

// A configuration file as a map; records the keys asked for.
struct FakeConf {
    std::map<std::string, std::string> values;
    std::vector<std::string> asked;
    // The returned function captures this object by address, so the FakeConf must stay alive and
    // in place while the function is used.
    conf_lookup lookup() {
        return [this](const char* k, std::string& v) {
            // Noted before the search, so a key that is missing from the map still counts as asked
            // for. That is how a test can prove that the file was not consulted at all.
            asked.push_back(k);
            auto it = values.find(k);
            // A missing key gives false and leaves v as it was. A key with an empty value gives
            // true, which keeps the two cases apart for the caller.
            if (it == values.end()) return false;
            v = it->second;
            return true;
        };
    }
};

TEST(StartOptions, PositionFromTheFileOnlyWithoutAnOption) {
    {
        FakeConf conf{{{"GEOM_X", "100"}, {"GEOM_Y", "200"}}, {}};
        zvn_pref p;
        p.x = 100;
        // One option rules out the file for both coordinates: neither key is looked up, and y
        // stays undefined although GEOM_Y holds 200. Taking y from the file would mix two
        // positions.
        p.pos_given = true; // -x 100
        position_from_conf(p, conf.lookup());
        EXPECT_TRUE(conf.asked.empty());
        EXPECT_EQ(ZVN_WINDOWPOS_UNDEFINED, p.y);
    }
    {
        // With no option given, a single key in the file is enough to count as a position; the
        // missing one stays undefined.
        FakeConf conf{{{"GEOM_X", "33"}}, {}};
        zvn_pref p;
        position_from_conf(p, conf.lookup());
        EXPECT_TRUE(p.pos_given);
        EXPECT_EQ(33, p.x);
        EXPECT_EQ(ZVN_WINDOWPOS_UNDEFINED, p.y);
    }
    {
        FakeConf conf;
        zvn_pref p;
        position_from_conf(p, conf.lookup());
        EXPECT_FALSE(p.pos_given);
        EXPECT_EQ(ZVN_WINDOWPOS_UNDEFINED, p.x);
    }
}

// Numbers too large for an int stop at its limits instead of wrapping: 2147483648 is one more than
// INT_MAX and gives INT_MAX, not a negative position. Text without a number gives 0.
TEST(StartOptions, PositionValuesThatDoNotFitStopAtTheEnds) {
    struct Case {
        const char* text;
        int value;
    } const cases[] = {
        {"100", 100}, {"-20", -20}, {"abc", 0}, {"", 0},
        {"99999999999999999999", INT_MAX}, {"-99999999999", INT_MIN}, {"2147483648", INT_MAX},
    };
    for (const Case& c : cases) EXPECT_EQ(c.value, position_value(c.text)) << c.text;
    // From the file and from the options alike.
    FakeConf conf{{{"GEOM_X", "99999999999999999999"}, {"GEOM_Y", "-99999999999"}}, {}};
    zvn_pref p;
    position_from_conf(p, conf.lookup());
    EXPECT_EQ(INT_MAX, p.x);
    EXPECT_EQ(INT_MIN, p.y);
    bool fade = true;
    // x is INT_MAX from the file at this point, so INT_MIN can only have come from the option. It
    // also shows that a value starting with a minus sign is taken as the value of -x and not as
    // another option.
    ASSERT_TRUE(parse({"-x", "-99999999999"}, p, fade));
    EXPECT_EQ(INT_MIN, p.x);
}

// Getting a driver that shows no window is an error unless that driver was asked for. The request
// may be a comma-separated list and its case doesn't matter, as "Dummy" shows; an empty request
// counts as none. Asking for "dummy" does not excuse "offscreen".
TEST(StartOptions, NoWindowWithoutADisplayUnlessAskedFor) {
    struct Case {
        const char *driver, *asked;
        bool fails;
    } const cases[] = {
        {"x11", nullptr, false},          {"wayland", "", false},
        {"offscreen", nullptr, true},     {"dummy", "", true},
        {"offscreen", "dummy", true},     {"offscreen", "offscreen", false},
        {"dummy", "Dummy", false},        {"offscreen", "x11,offscreen", false},
    };
    for (const Case& c : cases) {
        const std::string e = no_display_error(c.driver, c.asked, nullptr, nullptr);
        EXPECT_EQ(c.fails, !e.empty()) << c.driver << " asked " << (c.asked ? c.asked : "(unset)");
        if (!e.empty()) {
            EXPECT_NE(std::string::npos, e.find("xvfb-run")) << "says how to run headless";
        }
    }
}

// The message names the display that could not be opened, or says that
// none is set; both say what to do.
TEST(StartOptions, NoWindowSaysWhichDisplayCouldNotBeOpened) {
    struct Case {
        const char *x11, *wayland; // null: unset
        // Texts that must be in the message, and texts that must not. An empty variable counts as
        // unset, so ":99" with an empty Wayland name must not mention Wayland.
        std::vector<std::string> says, never;
    } const cases[] = {
        {nullptr, nullptr, {"No display found", "not set"}, {"could not be opened"}},
        {"", "", {"No display found"}, {"could not be opened"}},
        {":99", nullptr, {"Display :99 (DISPLAY) could not be opened", "display server runs"}, {"not set", "Wayland"}},
        {":99", "", {"Display :99 (DISPLAY) could not be opened"}, {"Wayland"}},
        {nullptr, "wayland-7", {"Wayland display wayland-7 (WAYLAND_DISPLAY) could not be opened"}, {"not set"}},
        {"host:3.0", "wayland-0", {"Display host:3.0 (DISPLAY) and Wayland display wayland-0 (WAYLAND_DISPLAY) could not"},
         {"not set"}},
    };
    for (const Case& c : cases) {
        const std::string e = no_display_error("offscreen", nullptr, c.x11, c.wayland);
        const std::string name = std::string(c.x11 ? c.x11 : "(unset)") + " / " + (c.wayland ? c.wayland : "(unset)");
        for (const std::string& s : c.says) EXPECT_NE(std::string::npos, e.find(s)) << name << ": " << e;
        for (const std::string& s : c.never) EXPECT_EQ(std::string::npos, e.find(s)) << name << ": " << e;
        // The ways out are expected in every variant of the message, whichever display was named.
        for (const char* todo : {"xvfb-run -a", "SDL_VIDEODRIVER=offscreen", "ssh -X"})
            EXPECT_NE(std::string::npos, e.find(todo)) << name << ": " << e;
    }
    EXPECT_EQ("", no_display_error("offscreen", "offscreen", ":99", nullptr)) << "asked for: no failure";
}

TEST(StartOptions, OnlyLowerOrUpperEnSelectsEnglish) {
    struct Case {
        const char* value; // null: no LANG line
        int lang;
    } const cases[] = {{"en", 1}, {"EN", 1}, {"En", 0}, {"ja", 0}, {"", 0}, {nullptr, 0}};
    for (const Case& c : cases) {
        FakeConf conf;
        // A null value leaves the key out, so the lookup fails. That differs from an empty LANG
        // line, though both select language 0.
        if (c.value) conf.values["LANG"] = c.value;
        EXPECT_EQ(c.lang, lang_from_conf(conf.lookup())) << (c.value ? c.value : "(none)");
    }
}

// The arguments are the last call and the present one. When 6 ms or more have passed the interval
// is the full 6; a call after 4 ms gets the remaining 2. The difference is unsigned, so 99 after
// 100 is a huge gap and gives 6, while 0 after FFFFFFFF is 1 ms and gives 5.
TEST(Pump, IntervalMakesUpForAnEarlyCall) {
    EXPECT_EQ(6u, pump_interval_ms(100, 106));
    EXPECT_EQ(6u, pump_interval_ms(100, 120));
    EXPECT_EQ(2u, pump_interval_ms(100, 104));
    EXPECT_EQ(6u, pump_interval_ms(100, 100 - 1)); // wrapped: far apart
    EXPECT_EQ(5u, pump_interval_ms(0xFFFFFFFFu, 0)); // 1 ms across the wrap
}

// Virtual program time: a second without activity lets the pump sleep
// long; activity or input noted since the last pass brings the pace back.
TEST(Pump, SleepsLongOnlyAfterASecondWithNothingGoingOn) {
    struct Step {
        uint32_t advance_ms;
        bool active, input_before;
        bool sleeps;
    } const steps[] = {
        {0, false, false, false},   // the first pass starts the count
        {999, false, false, false}, // not yet a second
        {1, false, false, true},
        {50, false, false, true},
        {50, true, false, false},   // activity
        {999, false, false, false}, // counted from that pass
        {1, false, false, true},
        {50, false, true, false},   // input from the window
        {1000, false, false, true},
    };
    // The clock starts far beyond one second, yet the first pass must not sleep: the idle time
    // counts from that pass and not from tick 0.
    ZVNSYS::TestClock::enable(70000);
    PumpIdle idle;
    int i = 0;
    for (const Step& s : steps) {
        ZVNSYS::TestClock::advance(s.advance_ms);
        // Noted before the pass begins, so that pass must find the input and restart the count,
        // just as activity of its own would.
        if (s.input_before) idle.note_input();
        EXPECT_EQ(s.sleeps, idle.end_pass(idle.begin_pass(), s.active)) << "step " << i;
        i++;
    }
    ZVNSYS::TestClock::disable();
}

// The main thread restarts the pump only while it sleeps, once a sleep;
// input during a pass keeps the pump from going to sleep at its end.
TEST(Pump, InputRestartsASleepingPumpOnceAndNeverWaitsOutASleep) {
    ZVNSYS::TestClock::enable(0);
    PumpIdle idle;
    // The first pass starts the idle count at tick 0, so the next advance alone would be enough
    // for sleep.
    idle.end_pass(idle.begin_pass(), false);
    ZVNSYS::TestClock::advance(PUMP_IDLE_AFTER_MS);
    EXPECT_FALSE(idle.note_input()) << "awake: nothing to restart";
    // A full idle period has passed, but this pass finds the input noted just before it and starts
    // the count again. The pump therefore needs another whole period before it sleeps.
    idle.end_pass(idle.begin_pass(), false); // sees that input: active
    ZVNSYS::TestClock::advance(PUMP_IDLE_AFTER_MS);
    ASSERT_TRUE(idle.end_pass(idle.begin_pass(), false));
    // True tells the caller to restart the pump, and it also ends the sleeping state. The call
    // after it gets false, so a burst of input doesn't restart the pump again and again.
    EXPECT_TRUE(idle.note_input()) << "asleep: restart";
    EXPECT_FALSE(idle.note_input()) << "already restarted";

    ZVNSYS::TestClock::advance(PUMP_IDLE_AFTER_MS);
    idle.end_pass(idle.begin_pass(), false);
    ZVNSYS::TestClock::advance(PUMP_IDLE_AFTER_MS);
    // Kept in a variable so that input can arrive between the start and the end of the pass.
    const uint32_t begun = idle.begin_pass();
    EXPECT_FALSE(idle.note_input()) << "a pass runs: it sees the input itself";
    // The idle period is over and the pass had nothing to do, so it would have gone to sleep.
    // Input that came after its start must prevent that, or it would wait out a long sleep
    // unnoticed.
    EXPECT_FALSE(idle.end_pass(begun, false)) << "input during the pass";
    EXPECT_FALSE(idle.note_input());
    ZVNSYS::TestClock::disable();
}

// The quit watchdog's deadline counts from the first quit it sees, however
// long the program ran before, and is never due without one.
TEST(QuitWatchdog, DueADeadlineAfterTheFirstQuitSeen) {
    struct Step {
        uint32_t advance_ms;
        bool quit, due;
    } const steps[] = {
        {0, false, false},
        {60000, false, false},               // no quit, however long
        {0, true, false},                    // armed here
        {QUIT_DEADLINE_MS - 1, true, false},
        {1, true, true},
        {1000, true, true},
    };
    ZVNSYS::TestClock::enable(0xFFFFF000u); // the deadline across the wrap
    QuitDeadline d;
    int i = 0;
    for (const Step& s : steps) {
        ZVNSYS::TestClock::advance(s.advance_ms);
        // The first call with quit set stores the start of the deadline. One millisecond short of
        // QUIT_DEADLINE_MS it is not due, at exactly that many it is, and it stays due afterwards.
        EXPECT_EQ(s.due, d.due(s.quit, ZVNSYS::u32GetTick_ms())) << "step " << i;
        i++;
    }
    ZVNSYS::TestClock::disable();
}

// Stands in the forked child as the end step. It writes straight to the descriptor without a
// buffer, so its place in the output shows that the step ran before the message.
void write_step_mark() {
    if (write(STDERR_FILENO, "step;", 5) != 5) _exit(1);
}

// An end without the orderly shutdown runs the end step, then says so in
// one line on standard error and exits with its own status; standard error
// a pipe that is full and nobody reads holds it up a quarter of a second
// at most, and the shell's description of it stays blocking.
TEST(ForcedEnd, SaysSoAfterTheEndStepWithItsOwnStatus) {
    struct Case {
        const char* name;
        bool pipe, full;
        // Null for the full pipe, because write_step_mark() would itself block there on standard
        // error and hide what the message does.
        EndStep step;
        const char* said; // what standard error holds; null: not looked at
    } const cases[] = {
        {"a file", false, false, write_step_mark, "step;zvnkestra: ended without the orderly shutdown: why.\r\n"},
        {"a pipe", true, false, write_step_mark, "step;zvnkestra: ended without the orderly shutdown: why.\r\n"},
        {"a full pipe nobody reads", true, true, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        char path[] = "/tmp/zvn_forced_end_XXXXXX";
        int ends[2] = {-1, -1}; // what the end reads from, what it writes to
        if (c.pipe) {
            ASSERT_EQ(0, pipe2(ends, O_CLOEXEC));
            fcntl(ends[0], F_SETFL, O_NONBLOCK);
        } else {
            ends[1] = mkstemp(path);
            ASSERT_GE(ends[1], 0);
            // Opened a second time to get a file offset of its own. A duplicate of ends[1] would
            // share the offset that the child's writes move, and reading would start at the end of
            // the text.
            ends[0] = open(path, O_RDONLY | O_CLOEXEC);
            // The name can go at once; the file lives on until its descriptors are closed,
            // whatever way the test ends.
            unlink(path);
        }
        if (c.full) {
            // Through a description of its own: the end's stays blocking.
            const int filler = open(("/proc/self/fd/" + std::to_string(ends[1])).c_str(), O_WRONLY | O_NONBLOCK);
            ASSERT_GE(filler, 0);
            const std::string block(4096, 'x');
            // Runs until a write fails for lack of room, which the non-blocking mode turns into an
            // error instead of a wait. Nobody reads at this point, so the pipe stays full for the
            // child.
            while (write(filler, block.data(), block.size()) > 0) {
            }
            close(filler);
        }
        const auto started = std::chrono::steady_clock::now();
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child's standard error shares its open file description with ends[1]. If the
            // forced end switched it to non-blocking and left it so, the parent would see that
            // flag on its own descriptor below.
            dup2(ends[1], STDERR_FILENO);
            set_end_step(c.step);
            end_process_forced("why.");
        }
        int st = 0;
        pid_t got = 0;
        // Polls instead of waiting, so that a child stuck on the full pipe fails the test after 3
        // seconds rather than hanging it. A child still alive then is killed and reaped before the
        // checks.
        while ((got = waitpid(child, &st, WNOHANG)) == 0 &&
               std::chrono::steady_clock::now() - started < std::chrono::seconds(3))
            usleep(10000);
        if (got != child) {
            kill(child, SIGKILL);
            waitpid(child, &st, 0);
        }
        EXPECT_EQ(child, got) << "it did not end";
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == FORCED_END_STATUS) << "wait status " << st;
        EXPECT_EQ(0, fcntl(ends[1], F_GETFL) & O_NONBLOCK) << "standard error's description was left not blocking";
        // The child has ended and this was the last write end, so reading the pipe now comes to an
        // end of file after the text.
        close(ends[1]);
        std::string said;
        char b[4096];
        for (ssize_t n; (n = read(ends[0], b, sizeof b)) > 0;) said.append(b, size_t(n));
        if (c.said) {
            EXPECT_EQ(c.said, said);
        }
        close(ends[0]);
    }
}

TEST(CpuCount, JobsFromPhysicalOrHalfTheLogicalCount) {
    struct Case {
        // A known physical count is used whatever the logical one is, up to 16 jobs: 24 gives 16.
        // With 0 for unknown, half the logical count is used, also up to 16 and at least 1: 64
        // gives 32 and then 16, 3 gives 1, and 1 gives 0 and then 1.
        int physical, logical, jobs;
    } const cases[] = {{4, 8, 4}, {24, 8, 16}, {16, 2, 16}, {0, 8, 4}, {0, 1, 1}, {0, 0, 1}, {0, 64, 16}, {0, 3, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(c.jobs, ZVNSYS::_cpu_count_for_jobs(c.physical, c.logical)) << c.physical << "/" << c.logical;
}

TEST(CpuCount, CommandOutputParsing) {
    struct Case {
        std::vector<std::string> lines;
        int value;
        // Counts the lines fed, including the one that ended the reading. For "0", "6", "9" the 0
        // doesn't stop it, the 6 does, and the 9 is not reached.
        size_t lines_read;
    } const cases[] = {
        {{"4\n"}, 4, 1},
        {{"8\r\n"}, 8, 1},
        {{"0\n"}, 0, 1},                 // a line of 0: unknown
        {{}, 0, 0},                      // no line
        {{"0\n", "6\n", "9\n"}, 6, 2},   // the first value in 1..128 ends the reading
        {{"200\n"}, 200, 1},             // out of range but the last read; the jobs cap at 16
        {{"junk\n"}, 0, 1},
    };
    for (const Case& c : cases) {
        ZVNSYS::CpuCountParser p;
        size_t read = 0;
        for (const std::string& l : c.lines) {
            read++;
            if (!p.feed(l)) break;
        }
        EXPECT_EQ(c.value, p.value());
        EXPECT_EQ(c.lines_read, read);
    }
}

TEST(CpuCount, StoredPhysicalCountDrivesTheJobs) {
    ZVNSYS::Set_Physical_CPU_COUNT(24);
    EXPECT_EQ(16, ZVNSYS::Get_CPU_COUNT());
    EXPECT_EQ(24, ZVNSYS::Get_Physical_CPU_COUNT());
    // Zero means unknown and must replace the 24 stored above, so that the job count falls back to
    // half the logical count. The stored value is shared by the whole process, and this also
    // leaves it unknown for later tests.
    ZVNSYS::Set_Physical_CPU_COUNT(0);
    EXPECT_EQ(ZVNSYS::_cpu_count_for_jobs(0, ZVNSYS::Get_Logical_CPU_COUNT()), ZVNSYS::Get_CPU_COUNT());
    EXPECT_GE(ZVNSYS::Get_CPU_COUNT(), 1);
}

TEST(Signals, QuitSignalsOnlySetTheQuitFlag) {
    install_signal_handlers();
    for (int s : {SIGINT, SIGQUIT, SIGTERM, SIGHUP}) {
        // Cleared before each signal, so that every one of them has to set the flag itself.
        g_quit_sdl_loop = false;
        std::raise(s);
        EXPECT_TRUE(g_quit_sdl_loop) << s;
    }
    g_quit_sdl_loop = false;
    // Called directly instead of raised, since the default action of SIGUSR1 would end the test
    // process.
    signalHandler(SIGUSR1);
    EXPECT_FALSE(g_quit_sdl_loop);
}

// A forked child gets the quit signals' default dispositions back; one
// forked while ForkedChildEndsWithProgram lives ends with the program that
// forked it, one forked without (an opener) outlives it.
TEST(Signals, ForkedChildrenEndOnSignalsAndTiedOnesWithTheProgram) {
    install_signal_handlers();
    for (const bool tied : {true, false}) {
        SCOPED_TRACE(tied ? "tied" : "not tied");
        // Carries the child's pid, and later tells of its end. The child is a grandchild of this
        // process, so waitpid() cannot be used on it.
        int p[2];
        ASSERT_EQ(0, pipe(p));
        const pid_t program = fork();
        ASSERT_GE(program, 0);
        if (program == 0) {
            // The program: forks its child, and ends once the child runs.
            close(p[0]);
            int ready[2];
            if (pipe(ready) != 0) _exit(1);
            // Has to exist when the child is forked and still exist when the program ends. The
            // optional is declared outside the condition for that reason, and _exit() ends the
            // program without running its destructor.
            std::optional<ForkedChildEndsWithProgram> tie;
            if (tied) tie.emplace();
            const pid_t child = fork();
            if (child == 0) {
                const pid_t me = getpid();
                // The pid goes out before the ready byte. The program waits for that byte before
                // it ends, so once it has been reaped the pid is already in the pipe.
                if (write(p[1], &me, sizeof me) != ssize_t(sizeof me) || write(ready[1], "r", 1) != 1) _exit(2);
                // A handler that merely sets the quit flag would return from pause() and the loop
                // would go on. SIGTERM can therefore end this child only if its default action has
                // been restored.
                for (;;) pause();
            }
            char b;
            _exit(child > 0 && read(ready[0], &b, 1) == 1 ? 0 : 1);
        }
        // While this process held a write end of its own, the pipe could never report the end of
        // the child.
        close(p[1]);
        int st = 0;
        ASSERT_EQ(program, waitpid(program, &st, 0));
        ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;
        pid_t child = 0;
        ASSERT_EQ(ssize_t(sizeof child), read(p[0], &child, sizeof child));
        // The child holds the pipe's write end until it ends.
        auto ends_within = [&](int ms) {
            pollfd f = {p[0], POLLIN, 0};
            char b;
            // The pid has been read by now, so a wake-up with nothing to read means that the last
            // write end is closed. A time-out makes poll() return 0 and the answer false.
            return poll(&f, 1, ms) == 1 && read(p[0], &b, 1) == 0;
        };
        if (tied) {
            EXPECT_TRUE(ends_within(5000)) << "it outlived the program";
        } else {
            EXPECT_FALSE(ends_within(200)) << "it ended with the program";
            kill(child, SIGTERM);
            EXPECT_TRUE(ends_within(5000)) << "SIGTERM did not end it";
        }
        kill(child, SIGKILL);
        close(p[0]);
    }
}

// The mark is a flag and not a counter: set twice, it is gone after one unset. It is long only
// after more than 1000 ms, so at exactly 1000 the answer is still false, and without a mark it is
// false at any time.
TEST(Busy, MarkIsLongAfterOneSecondAndClearedByOneUnset) {
    ZVNSYS::TestClock::enable(5000);
    screen_set_busy();
    screen_set_busy();
    EXPECT_TRUE(g_app_busy);
    EXPECT_FALSE(screen_busy_long(ZVNSYS::u32GetTick_ms() + 1000));
    EXPECT_TRUE(screen_busy_long(ZVNSYS::u32GetTick_ms() + 1001));
    screen_unset_busy();
    EXPECT_FALSE(g_app_busy);
    EXPECT_FALSE(screen_busy_long(ZVNSYS::u32GetTick_ms() + 5000));
    ZVNSYS::TestClock::disable();
}

// There is one slot, not a queue: of hide, show, hide the last remains and is taken as 0. Taking
// it empties the slot, and -1 then says that nothing is requested.
TEST(Busy, CursorRequestsKeepTheLastOneForTheMainThread) {
    EXPECT_EQ(-1, _take_cursor_request());
    screen_hide_cursor();
    screen_show_cursor();
    screen_hide_cursor();
    EXPECT_EQ(0, _take_cursor_request());
    EXPECT_EQ(-1, _take_cursor_request());
}

TEST(StartTexts, TitleBannerAndSdkPathCheck) {
    EXPECT_EQ("ZORVANE KESTRA (v1-3-9)", window_title());
    EXPECT_EQ("*** ZORVANE KESTRA (v1-3-9) ***", console_banner());
    // Letters, digits, slashes, dots, hyphens and underscores pass, as does an empty path. A
    // space, a plus sign, a character outside ASCII or a Windows drive path is refused. The length
    // is counted in wide characters, not bytes.
    struct Case {
        const wchar_t* path;
        bool ok;
    } const cases[] = {{L"/home/pi/ZVN_SDK-1.0/x", true}, {L"", true},   {L"/home/pi/my sdk", false},
                       {L"/opt/sdk+x", false},            {L"/opt/日本", false}, {L"C:\\sdk", false}};
    for (const Case& c : cases) EXPECT_EQ(c.ok, kqsdk_path_ok(c.path, uint32_t(wcslen(c.path))));
}

} // namespace
