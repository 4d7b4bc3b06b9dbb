// The simulated module on virtual time: banner, echo, "+++", the aux and
// program pins, the settings mode, line settings, scripts.
#include "tools/modsim/zvn_modsim.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <regex>

using namespace ZVNMODSIM;

namespace {

// The module with a clock of its own; feed() and run() advance it.
struct Module {
    ModuleCore core;
    uint32_t now = 1000;
    // Power-on happens at the starting clock, so run(BOOT_MS) right after construction lands on
    // the moment the banner is due.
    explicit Module(ModuleCore::Options o = {}) : core(std::move(o)) { core.power_on(now); }
    // Ticks every single millisecond, so a test can tell "not yet" after 99 ms from "now" after
    // 100. With ms 0 neither the clock nor the core moves.
    void run(uint32_t ms) {
        for (uint32_t i = 0; i < ms; ++i) core.tick(++now);
    }
    // The gap passes after each character, the last one included: two feed("+", 400) calls and a
    // feed("+") put three '+' exactly 400 ms apart. With the default gap all characters arrive in
    // the same millisecond.
    void feed(const std::string& s, uint32_t gap_ms = 0) {
        for (char c : s) {
            core.rx(uint8_t(c), now);
            run(gap_ms);
        }
    }
    // Takes the output away, so a bare m.out() in a test discards what came so far and the next
    // check sees new output only.
    std::string out() { return core.take_output(); }
};

// As the interactive-settings screen matches: upper-cased, no control characters.
bool screen_matches(const std::string& text, const char* pattern) {
    // Dropping CR, LF and other control characters joins the lines, so a pattern may match across
    // a line break. Patterns must be in upper case, as the text is.
    std::string t;
    // The uint8_t casts matter where char is signed: bytes from 0x80 up would compare as below
    // 0x20, and std::toupper is undefined for negative values other than EOF.
    for (char c : text)
        if (uint8_t(c) >= 0x20) t.push_back(char(std::toupper(uint8_t(c))));
    return std::regex_search(t, std::regex(pattern, std::regex::basic));
}

const char* kBanner = "ENTERING.CONFIG.MODE";
const char* kPrompt = "INPUT.*:";
// One pattern for two notices: the four classes accept E-X-I-T as well as R-E-S-E, the start of
// RESET.
const char* kExit = "!INF.[ER][XE][IS][TE]";

} // namespace

TEST(ModuleSim, BannerAfterResetThenEchoes) {
    Module m;
    EXPECT_EQ(m.out(), "");
    m.run(ModuleCore::BOOT_MS);
    std::string banner = m.out();
    EXPECT_EQ(banner.rfind("!INF ZORVANE SIM APP", 0), 0u) << banner;
    // The application banner also begins with "!INF", so it must not be taken for the settings
    // banner or for the exit notice.
    EXPECT_FALSE(screen_matches(banner, kBanner));
    EXPECT_FALSE(screen_matches(banner, kExit));
    m.feed("hello\r\n");
    EXPECT_EQ(m.out(), "hello\r\n");
    EXPECT_EQ(m.core.received(), "hello\r\n");
    EXPECT_EQ(m.core.mode(), Mode::Application);
}

TEST(ModuleSim, PlusPlusPlusTiming) {
    // The rows sit on the limits: a gap of 200 ms or 1000 ms still counts, 199 or 1001 does not.
    // Another character between two '+' breaks the sequence even when the timing is right.
    struct Case {
        std::vector<uint32_t> gaps; // before the 2nd and 3rd '+'
        std::string between;        // sent between the 1st and 2nd
        bool enters;
    } cases[] = {
        {{400, 400}, "", true},
        {{200, 1000}, "", true},
        {{199, 400}, "", false},
        {{400, 1001}, "", false},
        {{400, 400}, "x", false},
    };
    for (const Case& c : cases) {
        Module m;
        m.run(100);
        m.out();
        m.feed("+");
        // The gap is split in two so that the extra text lands inside it without changing its
        // length: 199 ms becomes 99 and then 100.
        m.run(c.gaps[0] / 2);
        m.feed(c.between);
        m.run(c.gaps[0] - c.gaps[0] / 2);
        m.feed("+");
        m.run(c.gaps[1]);
        m.feed("+");
        std::string o = m.out();
        SCOPED_TRACE(testing::Message() << c.gaps[0] << "," << c.gaps[1] << " '" << c.between << "'");
        EXPECT_EQ(m.core.mode() == Mode::Interactive, c.enters);
        EXPECT_EQ(screen_matches(o, kBanner), c.enters) << o;
    }
}

TEST(ModuleSim, PlusPlusPlusAfterAFailedTryStartsOver) {
    Module m;
    m.run(100);
    m.feed("+", 50);       // too soon for the next
    m.feed("+", 400);      // counts as a new first '+'
    m.feed("+", 400);
    m.feed("+");
    // The second, third and fourth '+' form the valid sequence, each 400 ms after the one before.
    EXPECT_EQ(m.core.mode(), Mode::Interactive);
}

TEST(ModuleSim, AuxHeldAtResetEntersSettingsMode) {
    Module m;
    m.run(100);
    m.out();
    // The arguments are reset, program pin, aux pin and the time. Holding reset keeps the module
    // in Mode::Reset; the pins' state when reset is let go decides which mode follows.
    m.core.set_pins(true, false, true, m.now);
    m.feed("ignored");
    m.run(50);
    EXPECT_EQ(m.out(), "");
    EXPECT_EQ(m.core.mode(), Mode::Reset);
    m.core.set_pins(false, false, true, m.now);
    m.run(ModuleCore::BOOT_MS);
    std::string o = m.out();
    EXPECT_TRUE(screen_matches(o, kBanner)) << o;
    EXPECT_EQ(o.find("ZORVANE SIM APP,"), std::string::npos) << "no application banner";
    // The bytes fed during reset were dropped, not kept for later.
    EXPECT_EQ(m.core.received(), "");
}

TEST(ModuleSim, ProgramPinAtReleaseStartsBootloader) {
    // Answers each byte with its successor, so a reply of "B" to "A" cannot be mistaken for the
    // application's plain echo.
    struct Echo : IBootloader {
        void enter(uint32_t) override {}
        void on_byte(uint8_t b, uint32_t, std::string& out) override { out.push_back(char(b + 1)); }
        void tick(uint32_t, std::string&) override {}
        uint32_t baud() const override { return 38400; }
    };
    Module m;
    m.core.set_pins(true, true, false, m.now);
    m.core.set_pins(false, true, false, m.now);
    EXPECT_EQ(m.core.mode(), Mode::Bootloader);
    m.feed("A");
    m.run(10);
    EXPECT_EQ(m.out(), "") << "silent without a bootloader";

    m.core.set_bootloader(std::make_unique<Echo>());
    // The host's side of the link has to match the rate that Echo::baud() reports.
    m.core.set_link(38400);
    m.feed("A");
    EXPECT_EQ(m.out(), "B");
    // A reset with the program pin idle returns to the application.
    m.core.set_pins(true, false, false, m.now);
    m.core.set_pins(false, false, false, m.now);
    // The application runs at 115200 again, so the link goes back before the banner is due;
    // otherwise its text could not be matched.
    m.core.set_link(115200);
    m.run(ModuleCore::BOOT_MS);
    EXPECT_EQ(m.core.mode(), Mode::Application);
    EXPECT_NE(m.out().find("ZORVANE SIM APP"), std::string::npos);
}

TEST(ModuleSim, SettingsPromptEditSaveAndExit) {
    Module m;
    m.run(10);
    m.core.set_pins(true, false, true, m.now);
    m.core.set_pins(false, false, true, m.now);
    m.run(10);
    m.out();

    m.feed("c");
    std::string o = m.out();
    EXPECT_TRUE(screen_matches(o, kPrompt)) << o;
    // The backspace removes the 2, so the input that the carriage return ends is 19.
    m.feed("2\b19\r");
    o = m.out();
    EXPECT_NE(o.find("set Channel (19)"), std::string::npos) << o;
    EXPECT_FALSE(screen_matches(o, kExit));

    m.feed("c33\r"); // out of range
    EXPECT_NE(m.out().find("!ERR"), std::string::npos);
    // The value shown after ESC is the one from before: the typed 12 leaves no trace.
    m.feed("a12\x1b"); // ESC abandons the input
    EXPECT_NE(m.out().find("(0x67720102)"), std::string::npos);

    m.feed("S");
    // Still 19: the refused 33 did not replace the value accepted before it.
    EXPECT_EQ(m.core.saved_settings().channel, 19u);
    m.feed("X");
    o = m.out();
    EXPECT_TRUE(screen_matches(o, kExit)) << o;
    EXPECT_EQ(m.core.mode(), Mode::Application);
    // In settings mode a letter is a key; getting it back as a plain echo shows that the
    // application has the line again.
    m.feed("z");
    EXPECT_EQ(m.out(), "z");
}

TEST(ModuleSim, SavedBaudAppliesAfterResetAndOtherRatesAreGarbled) {
    Module m;
    m.run(10);
    m.feed("+", 400);
    m.feed("+", 400);
    m.feed("+");
    // The keys in turn: b opens the baud input, the carriage return ends it, S saves and R resets.
    // The new rate takes effect with that reset.
    m.feed("b38400\rSR");
    std::string o = m.out();
    EXPECT_TRUE(screen_matches(o, kExit)) << "!INF RESET is the reset notice";
    m.run(ModuleCore::BOOT_MS);
    EXPECT_EQ(m.core.settings().baud, 38400u);
    std::string garbled = m.out();
    ASSERT_FALSE(garbled.empty());
    EXPECT_EQ(garbled.find("ZORVANE"), std::string::npos) << "the link is still at 115200";
    // Garbling works in both directions: the banner came out unreadable, and this byte from the
    // host is counted instead of echoed.
    m.feed("q");
    EXPECT_EQ(m.core.garbled_count(), 1u);

    m.core.set_link(38400);
    m.feed("q");
    EXPECT_EQ(m.out(), "q");
    m.core.set_link(38400, false); // not 8N1
    m.feed("q");
    // The count went from 1 to 2, so the "q" sent at the matching rate and framing was not
    // counted, while a wrong framing at the right rate was.
    EXPECT_EQ(m.core.garbled_count(), 2u);
}

TEST(ModuleSim, PlusPlusPlusLeavesSettingsMode) {
    Module m;
    m.core.set_pins(true, false, true, m.now);
    m.core.set_pins(false, false, true, m.now);
    m.run(10);
    m.out();
    // The sequence that opens the settings mode also closes it, with the same 400 ms gaps.
    m.feed("+", 400);
    m.feed("+", 400);
    m.feed("+");
    EXPECT_TRUE(screen_matches(m.out(), kExit));
    EXPECT_EQ(m.core.mode(), Mode::Application);
}

TEST(ModuleSim, FramesFromTheHostAreLoggedWhenAsked) {
    const uint8_t cmd[] = {0x78, 0x80, 0x01, 0x02, 0x03};
    const std::string good = ascii_frame(cmd, sizeof cmd);
    // Valid frames are logged as spaced bytes without their checksum, refused ones as the text
    // received. In the wrong-checksum row 78+80+01+02 is FB, so the LRC would be 05, not 00;
    // ":788" has three digits and cannot form whole bytes.
    struct Case {
        const char* name;
        std::string sent;
        std::vector<std::string> lines;
    } const cases[] = {
        {"a frame", good, {"78 80 01 02 03"}},
        {"unchecked", ":78800102X\r\n", {"78 80 01 02 (no checksum)"}},
        {"a wrong checksum", ":7880010200\r\n", {":7880010200 (wrong checksum)"}},
        {"an odd digit", ":788\r\n", {":788 (broken)"}},
        {"text and two frames", "hello\r\n" + good + "\n:01FF\r\n", {"78 80 01 02 03", "01"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Module m;
        m.run(ModuleCore::BOOT_MS);
        m.out();
        m.core.log_frames(true);
        m.feed(c.sent);
        EXPECT_EQ(m.core.take_frames(), c.lines);
        // Logging only listens in: the echo is the same for good, broken and unchecked frames.
        EXPECT_EQ(m.out(), c.sent) << "the echo";
    }

    // Only while asked, and only in application mode: in the settings mode
    // the bytes are keys.
    Module m;
    m.run(ModuleCore::BOOT_MS);
    m.feed(good);
    m.core.log_frames(true);
    EXPECT_TRUE(m.core.take_frames().empty());
    // Leaves a frame half received when the reset comes. Its tail, "0102", is sent later in both
    // modes and must not be joined to it.
    m.feed(":7880");
    m.core.set_pins(true, false, true, m.now);
    m.core.set_pins(false, false, true, m.now);
    m.run(10);
    m.feed("0102\r\n" + good);
    EXPECT_TRUE(m.core.take_frames().empty());
    m.core.set_pins(true, false, false, m.now);
    m.core.set_pins(false, false, false, m.now);
    m.run(10);
    m.feed("0102\r\n" + good);
    // Logging was switched on once, before two resets, and still works here, so a reset clears the
    // partial frame but not the switch.
    EXPECT_EQ(m.core.take_frames(), std::vector<std::string>{"78 80 01 02 03"}) << "a frame cut by the reset";
    m.core.log_frames(false);
    m.feed(good);
    EXPECT_TRUE(m.core.take_frames().empty());
}

TEST(ModuleSimScript, Parse) {
    // The 500 passed to parse_script is the delay until @every replaces it, and @wait adds to the
    // following line: 100 + 50 gives 150. Comments and blank lines make no step. @frame appends
    // the LRC itself: 01 02 sums to 03, so FD follows, and FF gets 01.
    struct Case {
        const char* text;
        bool ok;
        std::vector<ScriptStep> steps;
        bool loop;
    } cases[] = {
        {":0102FD\n# note\n\nhello\r\n", true, {{500, ":0102FD\r\n"}, {500, "hello\r\n"}}, false},
        {"@every 100\na\n@wait 50\nb\n@loop\n", true, {{100, "a\r\n"}, {150, "b\r\n"}}, true},
        {"@frame 01 02\n@frame FF\n", true, {{500, ":0102FD\r\n"}, {500, ":FF01\r\n"}}, false},
        {"@frame 0\n", false, {}, false},
        {"@wait x\n", false, {}, false},
        {"a\n@bogus\n", false, {}, false},
        {"@foo bar\n", false, {}, false},   // a line of '@' is always a directive
        {"@loop extra\n", false, {}, false}, // words a directive does not take
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Script s;
        std::string err;
        ASSERT_EQ(parse_script(c.text, 500, s, &err), c.ok) << err;
        if (!c.ok) {
            // An error has to name the line it is about, so the message begins with "line ".
            EXPECT_EQ(err.rfind("line ", 0), 0u) << err;
            continue;
        }
        // An assertion rather than an expectation, since the loop below indexes both lists by the
        // same counter.
        ASSERT_EQ(s.steps.size(), c.steps.size());
        for (size_t i = 0; i < s.steps.size(); ++i) {
            EXPECT_EQ(s.steps[i].delay_ms, c.steps[i].delay_ms);
            EXPECT_EQ(s.steps[i].bytes, c.steps[i].bytes);
        }
        EXPECT_EQ(s.loop, c.loop);
    }
}

TEST(ModuleSimScript, PlaysAfterTheBannerAndLoops) {
    ModuleCore::Options o;
    ASSERT_TRUE(parse_script("@every 100\n:01FF\n:02FE\n@loop\n", 0, o.script, nullptr));
    Module m(o);
    m.run(ModuleCore::BOOT_MS);
    m.out();
    // The first delay counts from the banner: nothing after 99 ms, the line at 100. The two lines
    // then alternate, so the loop repeats every 200 ms.
    m.run(99);
    EXPECT_EQ(m.out(), "");
    m.run(1);
    EXPECT_EQ(m.out(), ":01FF\r\n");
    m.run(100);
    EXPECT_EQ(m.out(), ":02FE\r\n");
    m.run(100);
    EXPECT_EQ(m.out(), ":01FF\r\n");
    // A reset starts the script again after the new banner.
    m.core.set_pins(true, false, false, m.now);
    // Held in reset for longer than a full round of the script, the module stays silent.
    m.run(300);
    EXPECT_EQ(m.out(), "");
    m.core.set_pins(false, false, false, m.now);
    m.run(ModuleCore::BOOT_MS + 100);
    std::string t = m.out();
    EXPECT_NE(t.find("!INF"), std::string::npos);
    // The line with its CR LF is 7 characters, and it must be the first line of the script, not
    // the one that was next before the reset.
    EXPECT_EQ(t.substr(t.size() - 7), ":01FF\r\n");
}

TEST(ModuleSimScript, LinesGoOutNoFasterThanItsUart) {
    // 80 characters and CR LF: 82 bytes take 7.12 ms at 115200 baud.
    const std::string line(80, 'x');
    // A byte takes ten bits on the line, start and stop bit included: 115200 / 10 / 82 is about
    // 140.5 lines a second, or 1405 in the 10 s measured. A line every 5 ms would ask for 2000.
    const double per_s = 115200 / 10.0 / 82;
    struct Case {
        const char* name;
        uint32_t every_ms, tick_ms;
        double min_lines, max_lines; // in 10 s
    } const cases[] = {
        {"faster than the baud: back to back", 5, 1, per_s * 10 - 2, per_s * 10 + 1},
        {"the same, seen every 20 ms", 5, 20, per_s * 10 - 4, per_s * 10 + 1},
        {"slower: on its schedule", 100, 1, 100, 100},
        {"slower, seen every 30 ms", 100, 30, 99, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModuleCore::Options o;
        ASSERT_TRUE(parse_script("@every " + std::to_string(c.every_ms) + "\n" + line + "\n@loop\n", 0, o.script,
                                 nullptr));
        Module m(o);
        // Lets the banner and the first moments pass and discards them, so that the count below
        // holds script lines alone.
        m.run(ModuleCore::BOOT_MS + 10);
        m.out();
        size_t bytes = 0;
        for (uint32_t t = 0; t < 10000; t += c.tick_ms) {
            // The clock is moved by hand instead of through run(), which would tick every
            // millisecond and hide what a coarse tick does.
            m.now += c.tick_ms;
            m.core.tick(m.now);
            bytes += m.out().size();
        }
        // A line comes out whole or not at all, whatever the tick.
        EXPECT_EQ(0u, bytes % 82);
        EXPECT_GE(double(bytes / 82), c.min_lines);
        EXPECT_LE(double(bytes / 82), c.max_lines);
    }
}

TEST(ModuleSimScript, WhatElseItSendsHoldsTheNextLine) {
    ModuleCore::Options o;
    ASSERT_TRUE(parse_script("@every 100\n:01FF\n@loop\n", 0, o.script, nullptr));
    Module m(o);
    m.run(ModuleCore::BOOT_MS + 50);
    m.out();
    // 1152 bytes take 100 ms at 115200: the line due 50 ms from now waits
    // until they have gone.
    m.core.say(std::string(1152, 'a'));
    // The text is handed over at once, yet the time it needs on the UART still counts and holds
    // back the script.
    m.out();
    m.run(99);
    EXPECT_EQ(m.out(), "");
    m.run(1);
    EXPECT_EQ(m.out(), ":01FF\r\n");
    // A reset stops the UART: the banner and the script come on time.
    m.core.say(std::string(11520, 'a'));
    m.core.set_pins(true, false, false, m.now);
    m.core.set_pins(false, false, false, m.now);
    m.out();
    m.run(ModuleCore::BOOT_MS + 100);
    EXPECT_NE(m.out().find(":01FF\r\n"), std::string::npos);
}

TEST(ModuleSimScript, EveryLineGoesOutAtItsTimeHoweverLateTheTick) {
    // The first line waits for the banner to go; the next tick comes when
    // the second is due, however long after: the first goes then, and the
    // second at its time, counted from when the first went.
    struct Case {
        const char* name;
        std::string text;
        uint32_t gap_ms;
    } const cases[] = {
        {"found by fuzzing", "@every 0\ns\n@every 80017\n\x01", 80017},
        {"under a minute", "@every 0\ns\n@every 59000\nt\n", 59000},
        {"ten minutes", "@every 0\ns\n@every 600000\nt\n", 600000},
        {"a day", "@every 0\ns\n@every 86400000\nt\n", 86400000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModuleCore::Options o;
        std::string err;
        ASSERT_TRUE(parse_script(c.text, 100, o.script, &err)) << err;
        ASSERT_EQ(2u, o.script.steps.size());
        ModuleCore m(o);
        m.power_on(0);
        m.tick(ModuleCore::BOOT_MS);
        const std::string banner = m.take_output();
        ASSERT_EQ(banner.rfind("!INF ", 0), 0u);
        // Ten bits a byte, in milliseconds: a banner of 576 bytes would take 50 ms. The first
        // line, with no delay of its own, goes when the banner has gone.
        const double first_at = ModuleCore::BOOT_MS + double(banner.size()) * 10000 / 115200;

        uint32_t now = ModuleCore::BOOT_MS + c.gap_ms;
        m.tick(now);
        EXPECT_EQ(m.take_output(), o.script.steps[0].bytes);
        std::string sent;
        // Steps by single milliseconds until the second line appears, and gives up 100 ms after
        // its due time so that a lost line fails the test instead of hanging it.
        for (; sent.empty() && now < first_at + c.gap_ms + 100; ++now) {
            m.tick(now);
            sent = m.take_output();
        }
        EXPECT_EQ(sent, o.script.steps[1].bytes);
        // The loop adds one more to now after the tick that brought the line, hence now - 1.
        EXPECT_NEAR(double(now - 1), first_at + c.gap_ms, 1.0) << "the second line's time";
    }
}

// The simulator's line on virtual microseconds.
TEST(SimWire, BytesCrossAtTheBaudAndNoFasterAfterIdle) {
    WireQueue w;
    const std::string block(5000, 'b');
    uint64_t t = 1000000;
    // 115200 baud: 11.52 bytes a millisecond.
    w.push(block.data(), 1000, t);
    EXPECT_EQ(0u, w.due(t, 115200));
    // Whole bytes only: 11.52 have crossed in theory, 11 are due.
    EXPECT_EQ(11u, w.due(t + 1000, 115200));
    // Index 10 is the 11th byte: 11 x 86.8 us is 955, which is 45 us before the last time asked
    // about, 1000.
    EXPECT_EQ(45u, w.crossed_ago_us(10, 115200)) << "the 11th crossed at 955 us";
    EXPECT_EQ(0u, w.crossed_ago_us(10, 0));
    w.pop(11, false);
    // Eleven more make 22 bytes, across at 1910 us; 1000 have passed, so 910 remain.
    EXPECT_EQ(910u, w.wait_us(115200)) << "until a millisecond's bytes more have crossed";
    // By 10 ms 115 bytes have crossed in all; the 11 already popped are taken off.
    EXPECT_EQ(115u - 11u, w.due(t + 10000, 115200));
    w.pop(104, false);
    EXPECT_EQ(1000u - 115u, w.bytes().size());
    // Unpaced: everything at once.
    EXPECT_EQ(885u, w.due(t + 10000, 0));
    w.pop(885, false);

    // A second of idle saves nothing up: the next block starts from its push.
    t += 2000000;
    w.push(block.data(), 100, t);
    EXPECT_EQ(0u, w.due(t, 115200));
    EXPECT_EQ(1u, w.due(t + 87, 115200));
    // The 11th byte crosses at 955 us and 87 have passed.
    EXPECT_EQ(868u, w.wait_us(115200)) << "until 11 have crossed";

    // A blocked reader saves nothing up either.
    w.pop(0, true);
    // The pacing starts again from the last time seen, t + 87, so the byte that was due there is
    // no longer due and 11 are due a millisecond later.
    EXPECT_EQ(1000u, w.wait_us(115200));
    EXPECT_EQ(0u, w.due(t + 87, 115200));
    EXPECT_EQ(11u, w.due(t + 1087, 115200));
}

TEST(SimWire, AtMostMaxBytesWait) {
    WireQueue w;
    const std::string block(40000, 'b');
    EXPECT_EQ(40000u, w.push(block.data(), block.size(), 0));
    // push returns how many bytes it took: the second block is cut to the room left, and the third
    // is refused whole.
    EXPECT_EQ(WireQueue::MAX - 40000, w.push(block.data(), block.size(), 0));
    EXPECT_EQ(0u, w.push(block.data(), block.size(), 0));
    EXPECT_EQ(WireQueue::MAX, w.bytes().size());
    EXPECT_EQ(0u, w.room());
    w.pop(100, false);
    EXPECT_EQ(100u, w.room());
}
