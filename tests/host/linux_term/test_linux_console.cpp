// The console mirror: bytes written for marked rows and the cursor, cells
// as UTF-8 with control codes defused, raw mode on a pseudo-terminal and
// its restoration, a standard input that is not a terminal, a terminal
// nobody reads; a line for the person amid the module's bytes, other
// threads' writes and the exit's clear, and in the mirror's rows.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/utils/zvn_lang.hpp"
#include "core/utils/zvn_sys.hpp"
#include "host/linux_term/zvn_console_out.hpp"
#include "host/linux_term/zvn_linux_console.hpp"
#include "tests/support/console_capture.hpp"
#include "tests/support/vterm/term_screen.hpp"

namespace {

using ZVNTERM::GChar;

// A console with nothing marked yet.
struct Console : ZVNTerm_LinuxConsole {
    Console() : ZVNTerm_LinuxConsole(80, 24) { clear_dirty(); }
};

std::string cup(int r, int c) { return "\x1b[" + std::to_string(r) + ";" + std::to_string(c) + "H"; }

TEST(LinuxConsole, ReceivedLineRewritesItsRowAndPlacesTheCursorBelow) {
    Console con;
    con << "OK\r\n";
    // Row 2 is marked too: the cursor moved onto it.
    EXPECT_EQ(cup(1, 1) + "OK\x1b[K" + cup(2, 1) + "\x1b[K" + cup(2, 1), con._render());
}

TEST(LinuxConsole, EveryRowMarkedClearsFirstThenWritesEachRow) {
    Console con;
    con << "top";
    con.set_dirty_all();
    std::string want = "\x1b[2J\x1b[H" + cup(1, 1) + "top\x1b[K";
    for (int r = 2; r <= 24; r++) want += cup(r, 1) + "\x1b[K";
    want += cup(1, 4);
    EXPECT_EQ(want, con._render());
}

TEST(LinuxConsole, NothingMarkedWritesNothing) {
    Console con;
    EXPECT_EQ("", con._render());
}

TEST(LinuxConsole, CursorColumnCountsWideCharactersTwice) {
    Console con;
    // Ten full-width characters, then the cursor.
    con << "\xe3\x81\x82\xe3\x81\x82\xe3\x81\x82\xe3\x81\x82\xe3\x81\x82"
           "\xe3\x81\x82\xe3\x81\x82\xe3\x81\x82\xe3\x81\x82\xe3\x81\x82";
    std::string out = con._render();
    EXPECT_EQ(cup(1, 21), out.substr(out.size() - cup(1, 21).size()));
    // Half-width katakana count one column each.
    Console k;
    k << "\xef\xbd\xb1\xef\xbd\xb1"; // U+FF71 twice
    out = k._render();
    EXPECT_EQ(cup(1, 3), out.substr(out.size() - cup(1, 3).size()));
}

TEST(LinuxConsole, CellsAreWrittenAsUtf8WithControlCodesDefused) {
    struct Case {
        uint16_t code;
        const char* bytes;
    } const cases[] = {
        {'A', "A"},
        {0x00E9, "\xc3\xa9"},            // Latin-1: two UTF-8 bytes, never a lone 0xE9
        {0x3042, "\xe3\x81\x82"},        // kana
        {0xFF71, "\xef\xbd\xb1"},        // half-width katakana
        {0x001B, "?"},                   // ESC cannot start a sequence on the console
        {0x0007, "?"},                   // BEL
        {0x007F, "?"},                   // DEL
        {0x009B, "?"},                   // C1 CSI
        {0x0085, "?"},                   // C1 NEL
        {0xD800, "?"},                   // a lone surrogate has no UTF-8 form
        {0x0000, " "},                   // an empty cell inside a row
    };
    for (const Case& c : cases) {
        Console con;
        const GChar cells[3] = {GChar('<', 0), GChar(c.code, 0), GChar('>', 0)};
        // set_screen_buf skips code 0; put the empty cell in by hand.
        con.set_screen_buf(cells, 3, 1);
        if (c.code == 0) {
            con.line(0).resize(0);
            for (const GChar& g : cells) con.line(0).push_back(g);
        }
        con.clear_dirty();
        con.set_dirty(0);
        const std::string out = con._render();
        const std::string row = cup(1, 1) + "<" + c.bytes + ">\x1b[K";
        EXPECT_EQ(row, out.substr(0, row.size())) << "code " << c.code;
    }
}

// Runs body in a child whose standard input and output are a new
// pseudo-terminal; returns what the child wrote and its exit status. The
// parent writes `typed` to the terminal once the child has printed "ready".
struct PtyRun {
    std::string output;
    int status = -1;
    struct termios after{};
};

template <class F>
PtyRun run_on_pty(F body, const std::string& typed = "") {
    PtyRun r;
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        _zvn_console_forget_first(); // consoles of earlier cases in this process
        _exit(body());
    }
    EXPECT_GT(pid, 0);
    bool sent = typed.empty();
    for (;;) {
        struct pollfd p = {master, POLLIN, 0};
        if (poll(&p, 1, 5000) <= 0) break;
        char b[4096];
        ssize_t n = read(master, b, sizeof b);
        if (n <= 0) break;
        r.output.append(b, size_t(n));
        if (!sent && r.output.find("ready") != std::string::npos) {
            EXPECT_EQ(ssize_t(typed.size()), write(master, typed.data(), typed.size()));
            sent = true;
        }
    }
    tcgetattr(master, &r.after);
    waitpid(pid, &r.status, 0);
    close(master);
    return r;
}

TEST(LinuxConsolePty, RawWhileOpenTypedBytesArriveAndTheModeIsRestored) {
    // In the child: the terminal's mode before, during and after, as exit
    // bits; Ctrl+C must arrive as byte 3 and raise no signal.
    PtyRun r = run_on_pty(
        [] {
            struct termios before;
            tcgetattr(STDIN_FILENO, &before);
            int bits = 0;
            {
                ZVNTerm_LinuxConsole con(80, 24);
                struct termios raw;
                tcgetattr(STDIN_FILENO, &raw);
                if (!(raw.c_lflag & (ICANON | ECHO | ISIG))) bits |= 1;
                if (raw.c_oflag & OPOST) bits |= 2;
                if (!(fcntl(STDIN_FILENO, F_GETFL) & O_NONBLOCK) && !(fcntl(STDOUT_FILENO, F_GETFL) & O_NONBLOCK))
                    bits |= 4;
                std::fputs("ready\n", stdout);
                std::fflush(stdout);
                ZVN_GetChar_CONIO in;
                std::vector<int> got;
                for (int i = 0; i < 500 && got.size() < 2; i++) {
                    int c = in.get_a_byte();
                    if (c >= 0) got.push_back(c);
                    else usleep(10000);
                }
                if (got == std::vector<int>{3, 'x'}) bits |= 8;
                con.clear_dirty();
                con << "OK\r\n";
                con.refresh();
                ZVNTerm_LinuxConsole::close_term();
            }
            struct termios after;
            tcgetattr(STDIN_FILENO, &after);
            if (after.c_lflag == before.c_lflag && after.c_iflag == before.c_iflag) bits |= 16;
            return bits;
        },
        "\x03x");
    ASSERT_TRUE(WIFEXITED(r.status)) << "signal " << WTERMSIG(r.status) << " output " << r.output;
    EXPECT_EQ(31, WEXITSTATUS(r.status));
    EXPECT_NE(std::string::npos, r.output.find(cup(1, 1) + "OK\x1b[K" + cup(2, 1)));
    EXPECT_TRUE(r.after.c_lflag & ICANON);
}

TEST(LinuxConsolePty, AnOnlyLaterConsoleLeavesTheModeAlone) {
    PtyRun r = run_on_pty([] {
        ZVNTerm_LinuxConsole first(80, 24);
        ZVNTerm_LinuxConsole::close_term();
        ZVNTerm_LinuxConsole second(80, 24); // does not switch to raw again
        struct termios t;
        tcgetattr(STDIN_FILENO, &t);
        return (t.c_lflag & ICANON) ? 0 : 1;
    });
    ASSERT_TRUE(WIFEXITED(r.status));
    EXPECT_EQ(0, WEXITSTATUS(r.status));
}

TEST(LinuxConsole, StandardInputNotATerminalStillWritesAndReadsNothing) {
    pid_t pid = fork();
    if (pid == 0) {
        int p[2];
        if (pipe(p) != 0) _exit(10);
        dup2(p[0], STDIN_FILENO);
        if (write(p[1], "abc", 3) != 3) _exit(11);
        int fd = open("/dev/null", O_WRONLY);
        dup2(fd, STDOUT_FILENO);
        _zvn_console_forget_first();
        ZVNTerm_LinuxConsole con(80, 24);
        ZVN_GetChar_CONIO in;
        int bits = 0;
        if (!ZVNTerm_LinuxConsole::is_raw()) bits |= 1;
        if (in.get_a_byte() == -1) bits |= 2; // not raw: nothing is read
        if (!(fcntl(STDIN_FILENO, F_GETFL) & O_NONBLOCK)) bits |= 4;
        con << "still written";
        con.refresh();
        _exit(bits);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(7, WEXITSTATUS(st));
}

// Standard output a pseudo-terminal nobody reads (a stopped pager, a full
// terminal): the console writes come back, another thread's too; once the
// terminal is read again, the mirror says how many bytes it dropped, once,
// and draws itself whole. Every byte written, queued or held, either
// arrived or is in that count.
TEST(LinuxConsolePty, ATerminalNobodyReadsHoldsNoWriterAndTheDropIsToldOnceItDrains) {
    int master = -1, slave = -1;
    ASSERT_EQ(0, openpty(&master, &slave, nullptr, nullptr, nullptr));
    struct termios raw;
    tcgetattr(slave, &raw);
    cfmakeraw(&raw); // bytes cross unchanged
    tcsetattr(slave, TCSANOW, &raw);
    int returned[2];
    ASSERT_EQ(0, pipe(returned));
    const size_t total = 400 * 1024, others = 100 * 1024;
    const pid_t pid = fork();
    if (pid == 0) {
        close(master);
        close(returned[0]);
        dup2(slave, STDOUT_FILENO);
        ZVN::g_lang = 1;
        // Program time moves with the passes only: the open line runs out
        // after them, however long the writes take.
        ZVNSYS::TestClock::enable();
        Console con;
        for (size_t i = 0; i < total; i++) ZVN::WrtCon('z');
        // Held behind the line left open, as far as there is room.
        std::thread([&] {
            for (size_t i = 0; i < others; i++) ZVN::WrtCon('y');
        }).join();
        if (write(returned[1], "w", 1) != 1) _exit(1);
        // The passes go on.
        for (;;) {
            con.refresh();
            usleep(2000);
            ZVNSYS::TestClock::advance(2);
        }
    }
    ASSERT_GT(pid, 0);
    close(slave);
    close(returned[1]);
    struct pollfd w = {returned[0], POLLIN, 0};
    const bool came_back = poll(&w, 1, 20000) == 1;
    EXPECT_TRUE(came_back) << "a console write waited for the terminal";

    // Read the terminal until the drop is told, then until it stays quiet.
    std::string out;
    const std::string told = " bytes.";
    for (bool quiet = false; came_back && !quiet;) {
        struct pollfd p = {master, POLLIN, 0};
        const bool seen = out.find(told) != std::string::npos;
        if (poll(&p, 1, seen ? 300 : 20000) <= 0) {
            quiet = true;
            continue;
        }
        char b[8192];
        const ssize_t n = read(master, b, sizeof b);
        if (n <= 0) break;
        out.append(b, size_t(n));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    close(master);
    close(returned[0]);
    ASSERT_TRUE(came_back);

    // The open line never ended: the other thread's bytes follow on a line
    // of their own.
    const size_t arrived = out.find_first_not_of('z');
    ASSERT_NE(std::string::npos, arrived) << "the drop was never told";
    ASSERT_EQ("\r\n", out.substr(arrived, 2));
    const size_t others_end = out.find_first_not_of('y', arrived + 2);
    ASSERT_NE(std::string::npos, others_end) << "the drop was never told";
    const size_t others_arrived = others_end - (arrived + 2);
    EXPECT_GT(others_arrived, 0u);
    const std::string rest = out.substr(others_end);
    EXPECT_EQ(0u, rest.find("\x1b[2J\x1b[H")) << "the mirror is not drawn whole";
    const size_t at = rest.find("did not take ");
    ASSERT_NE(std::string::npos, at) << rest;
    const unsigned long long dropped = std::strtoull(rest.c_str() + at + 13, nullptr, 10);
    EXPECT_GT(dropped, 0u);
    EXPECT_EQ(total + others, arrived + others_arrived + dropped);
    EXPECT_EQ(std::string::npos, rest.find("did not take ", at + 1)) << "told more than once";
}

// A line for the person never reads on from the module's bytes (nor from
// the mirror's last cursor move): it starts a line of its own.
TEST(ConsoleLine, StartsOnALineOfItsOwn) {
    const struct {
        const char *before, *shown;
    } cases[] = {
        {"", "The opener failed.\r\n"},
        {"0BB80101", "0BB80101\r\nThe opener failed.\r\n"},
        {"0BB80101\r\n", "0BB80101\r\nThe opener failed.\r\n"},
        {"\x1b[3;1H", "\x1b[3;1H\r\nThe opener failed.\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before);
        ZVNCON::console_write("\n", 1);
        zvntest::ConsoleCapture cap;
        ZVNCON::console_write(c.before, std::char_traits<char>::length(c.before));
        ASSERT_TRUE(ZVNCON::console_line("The opener failed."));
        EXPECT_EQ(c.shown, cap.text());
    }
}


const char CLEAR[] = "\x1b[H\x1b[2J\x1b[3J";

// Program time stands still while it lives: a line left open never runs
// out unless the test moves the time on.
struct FrozenClock {
    FrozenClock() { ZVNSYS::TestClock::enable(1000); }
    ~FrozenClock() { ZVNSYS::TestClock::disable(); }
};

// A line and text from other threads while one thread writes a long line
// of the console stream: that line arrives whole, then what the others
// wrote, in order.
TEST(ConsoleStream, WhatOtherThreadsWriteFollowsALineOneThreadHasOpen) {
    FrozenClock clock;
    ZVNCON::console_write("\n", 1);
    zvntest::ConsoleCapture cap;
    const std::string half(10000, 'r');
    ZVN::WrtCon << half.c_str();
    std::thread([] {
        EXPECT_TRUE(ZVNCON::console_line("OPENER-LINE"));
        ZVN::WrtCon << "the other's text";
        EXPECT_TRUE(ZVNCON::console_line("LAST-LINE"));
    }).join();
    ZVN::WrtCon << half.c_str() << ZVN::crlf;
    EXPECT_EQ(half + half + "\r\nOPENER-LINE\r\nthe other's text\r\nLAST-LINE\r\n", cap.text());
}

// A mark without a line end goes out at once; what another thread says
// meanwhile waits for it CONSOLE_OPEN_LINE_MS of program time at most,
// then follows on a line of its own.
TEST(ConsoleStream, TextWithoutALineEndGoesOutAndOthersFollowItOnceItRanOut) {
    FrozenClock clock;
    ZVNCON::console_write("\n", 1);
    zvntest::ConsoleCapture cap;
    ZVN::WrtCon << "*";
    EXPECT_EQ("*", cap.text());
    std::thread([] { EXPECT_TRUE(ZVNCON::console_line("The opener failed.")); }).join();
    ZVNSYS::TestClock::advance(ZVNCON::CONSOLE_OPEN_LINE_MS - 1);
    EXPECT_FALSE(ZVNCON::console_drain(100)) << "the open line was cut";
    ZVNSYS::TestClock::advance(1);
    EXPECT_EQ("*\r\nThe opener failed.\r\n", cap.text());
    // The same thread's mark again: no line is held behind it, and a
    // line that ran out is not waited for again.
    ZVN::WrtCon << "*";
    std::thread([] { ZVN::WrtCon << "!"; }).join();
    ZVNSYS::TestClock::advance(ZVNCON::CONSOLE_OPEN_LINE_MS);
    EXPECT_EQ("*\r\nThe opener failed.\r\n*\r\n!", cap.text());
}

// A thread of its own that makes the writes it is given, one at a time;
// each call returns once its write was made.
class Writer {
public:
    Writer() : _t([this] { run(); }) {}
    ~Writer() {
        post(nullptr);
        _t.join();
    }
    void operator()(std::function<void()> write) { post(std::move(write)); }

private:
    void post(std::function<void()> write) {
        std::unique_lock<std::mutex> lk(_m);
        _write = std::move(write);
        _posted = true;
        _cv.notify_all();
        _cv.wait(lk, [&] { return !_posted; });
    }
    void run() {
        for (bool more = true; more;) {
            std::unique_lock<std::mutex> lk(_m);
            _cv.wait(lk, [&] { return _posted; });
            more = bool(_write);
            if (more) _write();
            _posted = false;
            _cv.notify_all();
        }
    }

    std::mutex _m;
    std::condition_variable _cv;
    std::function<void()> _write;
    bool _posted = false;
    std::thread _t; // last: it starts once the rest is there
};

// A step of a case: a thread writes text to the console stream or says it
// as a line, or program time moves on.
struct Step {
    int thread; // -1: time moves on
    bool line;
    const char* text;
    uint32_t ms;
};
Step stream(int thread, const char* text) { return {thread, false, text, 0}; }
Step line(int thread, const char* text) { return {thread, true, text, 0}; }
Step later(uint32_t ms) { return {-1, false, nullptr, ms}; }

// Text of other threads behind a line one thread has open goes out whole,
// each thread's in its own order, never on another thread's line: once
// that line ends, or its thread was quiet CONSOLE_OPEN_LINE_MS; a line
// that came out of waiting holds the rest in turn.
TEST(ConsoleStream, TextBehindAnotherThreadsLineGoesOutWholeOnALineOfItsOwn) {
    using ZVNCON::CONSOLE_OPEN_LINE_MS;
    enum { X, Y, Z, THREADS };
    const struct {
        const char* what;
        std::vector<Step> steps;
        const char* shown;
    } cases[] = {
        {"text held again behind a line that released text opened",
         {stream(X, "xopen"), stream(Z, "zpart"), line(Y, "yline"), later(CONSOLE_OPEN_LINE_MS),
          stream(Z, "zrest\n")},
         "xopen\r\nyline\r\nzpartzrest\n"},
        {"two held streams",
         {stream(X, "xopen"), stream(Y, "AAA"), stream(Z, "BBB"), later(CONSOLE_OPEN_LINE_MS),
          stream(Z, "b-end\n"), stream(Y, "a-end\n")},
         "xopen\r\nAAAa-end\nBBBb-end\n"},
        {"a line that came out of waiting, its thread quiet",
         {stream(X, "xopen"), stream(Y, "ypart"), later(CONSOLE_OPEN_LINE_MS), line(Z, "zline"),
          later(CONSOLE_OPEN_LINE_MS)},
         "xopen\r\nypart\r\nzline\r\n"},
        {"a line end inside one write",
         {stream(X, "xopen"), line(Y, "yline"), stream(X, "-end\nnext")},
         "xopen-end\nyline\r\nnext"},
    };
    FrozenClock clock;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The line the last case left open runs out.
        ZVNSYS::TestClock::advance(CONSOLE_OPEN_LINE_MS);
        ZVNCON::console_write("\n", 1);
        zvntest::ConsoleCapture cap;
        Writer threads[THREADS];
        for (const Step& s : c.steps) {
            if (s.thread < 0) {
                ZVNSYS::TestClock::advance(s.ms);
                continue;
            }
            threads[s.thread]([&s] {
                if (s.line) EXPECT_TRUE(ZVNCON::console_line(s.text));
                else EXPECT_TRUE(ZVNCON::console_stream(s.text, std::strlen(s.text)));
            });
        }
        EXPECT_EQ(c.shown, cap.text());
    }
}

// A thread that keeps writing without ending its line (a mark every
// 100 ms) holds what another thread says CONSOLE_WAIT_MAX_MS of program
// time at most, counted from when it began waiting: then the line is let
// go, what waited follows on a line of its own, and the marks go on.
TEST(ConsoleStream, AThreadThatNeverEndsItsLineHoldsOthersOnlyForTheBound) {
    static_assert(ZVNCON::CONSOLE_WAIT_MAX_MS == 300, "the marks below count on it");
    FrozenClock clock;
    ZVNCON::console_write("\n", 1);
    zvntest::ConsoleCapture cap;
    Writer other;
    for (int i = 0; i < 20; i++) {
        if (i > 0) ZVNSYS::TestClock::advance(100);
        ZVN::WrtCon << "x";
        if (i == 0 || i == 7) other([i] { EXPECT_TRUE(ZVNCON::console_line("line " + std::to_string(i))); });
    }
    EXPECT_EQ("xxx\r\nline 0\r\nxxxxxxx\r\nline 7\r\nxxxxxxxxxx", cap.text());
}

// A line shows no control byte raw, whatever it carries (a path, an
// opener's output): C0, DEL, C1 as UTF-8 and bytes that are not UTF-8
// become '?'; UTF-8 text stays.
TEST(ConsoleLine, ControlBytesAndBrokenUtf8AreShownAsQuestionMarks) {
    const struct {
        const char *text, *shown;
    } cases[] = {
        {"a\x1b[2Jb", "a?[2Jb"},
        {"bell\x07 tab\t del\x7F", "bell? tab? del?"},
        {"csi \xC2\x9B" "2J", "csi ?2J"},      // U+009B
        {"nel \xC2\x85 end", "nel ? end"},     // U+0085
        {"\xC2\x80\xC2\x9F", "??"},            // the C1 range's ends
        {"nbsp \xC2\xA0 e \xC3\xA9", "nbsp \xC2\xA0 e \xC3\xA9"},
        {"ディスクがいっぱいです。", "ディスクがいっぱいです。"},
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"}, // four bytes
        {"lone \x80 \xFF", "lone ? ?"},
        {"cut \xE3\x81", "cut ??"},
        {"cut \xE3\x81" "a", "cut ??a"},
        {"overlong \xC0\x9B \xE0\x82\x9B", "overlong ?? ???"},
        {"surrogate \xED\xA0\x80", "surrogate ???"},
        {"past \xF4\x90\x80\x80", "past ????"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ZVNCON::console_write("\n", 1);
        zvntest::ConsoleCapture cap;
        ASSERT_TRUE(ZVNCON::console_line(c.text));
        EXPECT_EQ(std::string(c.shown) + "\r\n", cap.text());
    }
}

// The exit's clear: the lines said after it start on the top row, the
// lines that waited for the mirror first.
TEST(ConsoleLine, AfterTheExitsClearLinesStartOnTheTopRow) {
    ZVNCON::console_write("\n", 1);
    zvntest::ConsoleCapture cap;
    ZVNCON::console_lines_to_mirror();
    ZVNCON::console_write("\x1b[24;9H", 7); // the mirror's cursor, mid-row
    ASSERT_TRUE(ZVNCON::console_line("waited for the mirror"));
    ZVNTerm_LinuxConsole::queue_clear();
    ASSERT_TRUE(ZVNCON::console_line("8192 rows not stored: the disk is full."));
    EXPECT_EQ(std::string("\x1b[24;9H") + CLEAR + "waited for the mirror\r\n8192 rows not stored: the disk is full.\r\n",
              cap.text());
}

// An end that cannot wait (the watchdog's, a teardown that stalls) while
// the writer is far behind on a slow terminal: the terminal, once it has
// taken the rest, shows the exit's clear, whether it was queued, still
// waiting, or never asked for; a clear the writer wrote already is not
// written again, and what was said after it stays. What the terminal shows
// is read into an 80x24 screen model.
TEST(ConsoleEnd, AnEndThatCannotWaitLeavesASlowTerminalCleared) {
    struct Case {
        const char* name;
        bool clear;     // the exit's clear queued
        bool said;      // a line said after it, the queue drained before the end
        const char* top; // the top row at the end
    } const cases[] = {
        {"the clear queued behind the mirror's rows", true, false, ""},
        {"no clear asked for", false, false, ""},
        {"the clear and a line after it written", true, true, "8192 rows not stored: the disk is full."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int ending[2];
        ASSERT_EQ(0, pipe(ending));
        int master = -1;
        const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
        if (pid == 0) {
            close(ending[0]);
            // Far more than the terminal holds.
            for (int i = 0; i < 3000; i++) {
                const std::string row = "mirror row " + std::to_string(i) + " abcdefghijklmnopqrstuvwxyz\r\n";
                ZVNCON::console_write(row.data(), row.size());
            }
            if (c.clear) ZVNCON::console_clear();
            if (c.said) {
                ZVNCON::console_line(c.top);
                if (!ZVNCON::console_drain(60000)) _exit(2);
            }
            if (write(ending[1], "e", 1) != 1) _exit(3);
            ZVNCON::console_end_now();
            _exit(0);
        }
        ASSERT_GT(pid, 0);
        close(ending[1]);
        // A slow terminal until the end begins, then one that reads on.
        std::string out;
        for (bool end_begun = false;;) {
            struct pollfd p[2] = {{master, POLLIN, 0}, {ending[0], POLLIN, 0}};
            if (poll(p, end_begun ? 1 : 2, 20000) <= 0) break;
            if (p[1].revents) end_begun = true;
            if (!(p[0].revents & POLLIN)) {
                if (p[0].revents) break;
                continue;
            }
            char b[8192];
            const ssize_t n = read(master, b, end_begun ? sizeof b : 256);
            if (n <= 0) break; // the child ended and everything was read
            out.append(b, size_t(n));
            if (!end_begun) usleep(5000);
        }
        int st = -1;
        waitpid(pid, &st, 0);
        close(master);
        close(ending[0]);
        ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "wait status " << st;
        zvntest::TermScreen screen(24, 80);
        screen.feed(out);
        EXPECT_EQ(c.top + std::string(size_t(screen.rows()), '\n'), screen.text());
    }
}

// The text of the mirror's row r.
std::string row_text(const ZVNTerm_LinuxConsole& con, int r) {
    std::string t;
    const ZVNTERM::GBuffer& l = con.line(r);
    for (int i = 0; i < int(l.length()); i++) {
        uint8_t b[3];
        t.append(reinterpret_cast<const char*>(b), size_t(ZVNUTILS::utf8_encode(l[i].chr, b)));
    }
    return t;
}

// While the mirror is shown, a line said on any thread goes into its rows
// at the next refresh, on a row of its own, and stays there as the
// module's lines scroll it up and the mirror is drawn whole again and
// again. While it is hidden (the build's echo shows instead), lines go
// straight out, those that waited for it too.
TEST(ConsoleMirror, LinesGoIntoItsRowsWhileItIsShownAndStraightOutWhileItIsHidden) {
    const struct {
        const char* before;
    } cases[] = {{"0BB80101"}, {"0BB80101\r\n"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before);
        zvntest::ConsoleCapture cap;
        Console con;
        ZVNCON::console_lines_to_mirror();
        for (int i = 0; i < 22; i++) con << ("earlier " + std::to_string(i) + "\r\n").c_str();
        con << c.before;
        con.refresh();
        std::thread([] { EXPECT_TRUE(ZVNCON::console_line("The opener failed: \x1b[2J")); }).join();
        con.refresh();
        for (int i = 0; i < 10; i++) {
            con << ("0BB8010" + std::to_string(i) + "\r\n").c_str();
            con.refresh();
        }
        // Between the module's lines.
        int r = 1;
        while (r < 23 && row_text(con, r) != "The opener failed: ?[2J") r++;
        ASSERT_LT(r, 23) << "not in the mirror's rows";
        EXPECT_EQ("0BB80101", row_text(con, r - 1));
        EXPECT_EQ("0BB80100", row_text(con, r + 1));
        const std::string out = cap.text();
        const size_t repaint = out.rfind("\x1b[2J\x1b[H");
        ASSERT_NE(std::string::npos, repaint);
        EXPECT_NE(std::string::npos, out.find(cup(r + 1, 1) + "The opener failed: ?[2J\x1b[K", repaint));
        EXPECT_EQ(std::string::npos, out.find("The opener failed: ?[2J\r\n")) << "written beside the mirror";
        ZVNCON::console_lines_straight();
    }

    ZVNCON::console_write("\n", 1);
    zvntest::ConsoleCapture cap;
    Console con;
    ZVNCON::console_lines_to_mirror();
    con.refresh();
    ASSERT_TRUE(ZVNCON::console_line("waited"));
    con.set_visible(false);
    con.refresh();
    ZVN::WrtCon << "make: building";
    ASSERT_TRUE(ZVNCON::console_line("The opener failed."));
    EXPECT_EQ("waited\r\nmake: building\r\nThe opener failed.\r\n", cap.text());
    EXPECT_EQ("", row_text(con, 0));
    ZVNCON::console_lines_straight();
}

// The lines that wait for the mirror have a bound: what finds no room is
// dropped and counted, byte for byte, with the rest of the console's
// output; what found room reaches the mirror.
TEST(ConsoleMirror, LinesThatFindNoRoomWhileTheyWaitAreCounted) {
    zvntest::ConsoleCapture cap;
    Console con;
    ZVNCON::console_lines_to_mirror();
    con.refresh();
    const std::string text(1000, 'a');
    uint64_t dropped = 0;
    int kept = 0;
    for (int i = 0; i < 100; i++) {
        if (ZVNCON::console_line(text)) kept++;
        else dropped += text.size() + 2;
    }
    EXPECT_GT(dropped, 0u);
    ASSERT_TRUE(ZVNCON::console_drain(5000));
    EXPECT_EQ(dropped, ZVNCON::console_take_drained_drops());
    EXPECT_EQ(size_t(kept) * (text.size() + 2), ZVNCON::console_take_mirror_lines(true).size());
    ZVNCON::console_lines_straight();
}

} // namespace
