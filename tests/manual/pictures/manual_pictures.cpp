// The manual's pictures of the device screen. Each case is one scene: the
// program (in Japanese, or with LANG=en in English) against the module
// simulator, driven by keys as a user would, waiting each time for what the
// screen shows; then, once the screen holds still, the window's picture,
// 640x480 in the look that shows the frame buffer 1:1 ("blurry"; Alt+G until
// the window shows it), focused so it is not dimmed. A scene whose screen
// does not hold still fails; one that moves by nature says so. The
// pictures go to $ZVN_MANUAL_PICTURES/<jp|en>/pictures (the source tree's
// manual/ unless set); scripts/manual-pictures runs it under a virtual
// display. Not a test: ctest does not run it.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "apps/graph/wsns_db.hpp"
#include "core/lcd/fonts/zvn_fonts.hpp"
#include "host/process/zvn_png.hpp"
#include "tests/support/tz_guard.hpp"
#include "tests/support/zvn_packet_fixture.hpp"
#include "tools/modsim/zvn_modsim.hpp"
#include "tools/modsim/zvn_modsim_bootloader.hpp"

// After gtest: X11 defines macros such as None and Bool.
#include "tests/support/window_click.hpp"
#include "tests/support/window_text.hpp"
#include "tests/support/zvn_program_run.hpp"

namespace {

namespace fs = std::filesystem;
using zvntest::EVENT_WAIT_S;
using ZVNFONT::FontDef;

// ---- fonts of the screens (ids of this process only)

const FontDef& terminal_font() { // the terminal's main area
    static const FontDef* f = ZVNFONT::createFontMP12_std(200, 2, 0, 0);
    return *f;
}
const FontDef& plain16() { // the interactive mode's main area, the help overlay's panes
    static const FontDef* f = ZVNFONT::createFontShinonome16_std(201, 0, 0, 0);
    return *f;
}
const FontDef& overlay_font() {
    static const FontDef* f = ZVNFONT::createFontShinonome16_full(202, 0, 0, 0);
    return *f;
}
const FontDef& desc_font() { // the help overlay's description pane
    static const FontDef* f = ZVNFONT::createFontShinonome16_full(207, 0, 0, ZVNFONT::OPT_DOUBLE_HEIGHT);
    return *f;
}
const FontDef& writer_font() { // the firmware writer's main area
    static const FontDef* f = ZVNFONT::createFontShinonome16_std(203, 4, 2, 0);
    return *f;
}
const FontDef& board_font() { // the standard-application viewer's board
    static const FontDef* f =
        ZVNFONT::createFontShinonome16_std(204, 8, 4, ZVNFONT::OPT_DOUBLE_WIDTH | ZVNFONT::OPT_DOUBLE_HEIGHT);
    return *f;
}
const FontDef& list_font() { return zvntest::shell_list_font(); }
const FontDef& pane_font() { // the description panes of the shell's screens
    static const FontDef* f = ZVNFONT::createFontShinonome14_std(205, 1, 0, 0);
    return *f;
}
const FontDef& graph_pane_font() { // the graph app's description pane
    static const FontDef* f = ZVNFONT::createFontShinonome14_std(206, 0, 1, 0);
    return *f;
}
const FontDef& tab_font() { return zvntest::tab_main_font(); }
const FontDef& log_font() { return zvntest::tab_log_font(); }
const FontDef& title_font() { return zvntest::title_font(); }

// ---- the picture

// Whether the window shows the frame buffer as it is: nearly every pixel
// that is not black holds an RGB565 colour (low bits clear), which neither
// a scaling look nor the dimmed window leaves.
bool one_to_one(const zvntest::Picture& pic) {
    if (pic.width != 640 || pic.height != 480) return false;
    size_t lit = 0, exact = 0;
    for (size_t i = 0; i + 2 < pic.rgb.size(); i += 3) {
        const uint8_t r = pic.rgb[i], g = pic.rgb[i + 1], b = pic.rgb[i + 2];
        if (std::max({r, g, b}) < 40) continue;
        lit++;
        if ((r & 7) == 0 && (g & 3) == 0 && (b & 7) == 0) exact++;
    }
    return lit > 0 && exact * 100 >= lit * 97;
}

std::string out_root() {
    const char* o = std::getenv("ZVN_MANUAL_PICTURES");
    return o && *o ? o : std::string(ZVN_TEST_SRC_DIR) + "/manual";
}

// How long a screen holds still before its picture is taken: longer than
// a blinking cursor's turn, on and off (500 ms each).
constexpr auto STILL = std::chrono::milliseconds(1200);

// Whether two pictures differ only within one character's box, as a
// blinking cursor's turns do; *light: the sum of the box's bytes in each.
bool one_cell_apart(const zvntest::Picture& a, const zvntest::Picture& b, std::pair<long, long>* light) {
    int x0 = a.width, y0 = a.height, x1 = -1, y1 = -1;
    for (int y = 0; y < a.height; y++)
        for (int x = 0; x < a.width; x++)
            if (!std::equal(a.at(x, y), a.at(x, y) + 3, b.at(x, y))) {
                x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
            }
    if (x1 < 0 || x1 - x0 >= 32 || y1 - y0 >= 32) return false;
    auto sum = [&](const zvntest::Picture& p) {
        long n = 0;
        for (uint8_t c : p.part(x0, y0, x1 - x0 + 1, y1 - y0 + 1).rgb) n += c;
        return n;
    };
    *light = {sum(a), sum(b)};
    return true;
}

// ---- a scene

class Scene : public ::testing::TestWithParam<int> {
protected:
    std::unique_ptr<zvntest::SimulatorRun> run;
    const bool en = GetParam() == 1;

    const char* T(const char* jp, const char* english) const { return en ? english : jp; }
    std::string lang_dir() const { return en ? "en" : "jp"; }
    // The case's name in a file name: "PortList_jp".
    static std::string name() {
        std::string n = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(n.begin(), n.end(), '/', '_');
        return n;
    }

    // The simulator (with opt) and the program in a fresh home folder.
    void make_run(ZVNMODSIM::Simulator::Options opt = {}) {
        run = std::make_unique<zvntest::SimulatorRun>("tests/manual", std::move(opt));
        ASSERT_FALSE(run->home.empty());
        if (en) run->conf = "LANG=en\n";
        mkdir((run->home + "/log").c_str(), 0700);
    }
    // Starts them (make_run first, or a run is made), gives the window the
    // input focus and the 1:1 look, and chooses the simulated adapter once
    // the port list shows it (unless choose_port is false). The root menu
    // follows.
    void start(bool choose_port = true) {
        if (!run) {
            ASSERT_NO_FATAL_FAILURE(make_run());
        }
        zvntest::SimulatorRun& r = *run;
        ASSERT_TRUE(r.sim.listen(r.sock) && r.sim.start()) << "the simulator did not start";
        const std::string program =
            r.conf.empty() ? zvntest::program_placed(ZVN_PROGRAM, r.home) : zvntest::program_in(ZVN_PROGRAM, r.home, r.conf);
        ASSERT_FALSE(program.empty());
        const std::string err = r.out_dir + "/" + name() + ".stderr.txt";
        ASSERT_TRUE(r.ProgramRun::start(program.c_str(), r.home, r.sock, err, r.launch)) << "the program did not start";
        ASSERT_TRUE(r.find_window("ZORVANE KESTRA (v1-3-9)")) << "no window; " << err;
        zvntest::pointer_off(r.d);
        XSetInputFocus(r.d, r.w, RevertToParent, CurrentTime);
        XSync(r.d, False);
        ASSERT_TRUE(shows(list_font(), "QORASTICK")) << shot("port_list");
        // Alt+G from look to look (LCD, CRT, blurry, block) until one shows
        // the frame buffer 1:1, each waited for on the screen.
        for (int i = 0; i < 4 && !one_to_one(zvntest::window_picture(r.d, r.w)); i++) {
            const zvntest::Picture before = zvntest::window_picture(r.d, r.w);
            alt(XK_g);
            r.pump([&] { return zvntest::window_picture(r.d, r.w).rgb != before.rgb; }, EVENT_WAIT_S);
        }
        ASSERT_TRUE(one_to_one(zvntest::window_picture(r.d, r.w))) << "no look shows the frame buffer 1:1 " << shot("look");
        if (!choose_port) return;
        key(XK_1);
        ASSERT_TRUE(r.pump([&] { return r.sim.client_connected(); }, EVENT_WAIT_S)) << "the adapter was not opened";
        ASSERT_TRUE(shows(list_font(), T("アプリ書換", "Wrt Firmware"))) << shot("root_menu");
    }

    // A key press or release, each with a time of its own (see send_key).
    void send(KeySym k, bool press, unsigned int state) {
        static Time t = 1000;
        zvntest::send_key(run->d, run->w, k, press, state, t += 20);
    }
    void key(KeySym k, unsigned int state = 0) {
        send(k, true, state);
        send(k, false, state);
    }
    void keys(std::initializer_list<KeySym> ks) {
        for (KeySym k : ks) key(k);
    }
    // Alt+k, as a user types it: the key released before Alt.
    void alt(KeySym k, unsigned int more = 0) {
        send(XK_Alt_L, true, 0);
        if (more & ShiftMask) send(XK_Shift_L, true, Mod1Mask);
        key(k, Mod1Mask | more);
        if (more & ShiftMask) send(XK_Shift_L, false, Mod1Mask | more);
        send(XK_Alt_L, false, Mod1Mask | more);
    }
    // From the root menu the viewers, then their entry k.
    void viewer(KeySym k) {
        key(XK_1);
        ASSERT_TRUE(shows(list_font(), T("コマンダー", "Commander"))) << shot("viewer");
        key(k);
    }
    // From the root menu the viewers' entry k, once its screen shows text.
    void viewer_app(KeySym k, const FontDef& font, const char* text) {
        ASSERT_NO_FATAL_FAILURE(viewer(k));
        ASSERT_TRUE(shows(font, text)) << shot("open");
    }
    // From the root menu the settings.
    void settings() {
        key(XK_4);
        ASSERT_TRUE(shows(title_font(), T("[設定メニュー]", "[Settings Menu]"))) << shot("settings");
    }
    // A click of the left mouse button on the middle of text, once shown.
    std::string click(const FontDef& font, const char* text, uint8_t flags = 0) {
        return zvntest::click_text(*run, font, text, EVENT_WAIT_S, flags);
    }
    bool shows(const FontDef& font, const char* text, uint8_t flags = 0) {
        return zvntest::wait_for_text(*run, font, text, EVENT_WAIT_S, flags);
    }
    // Waits for the text to show highlighted: dark on a light bar, most of
    // its box light.
    bool highlighted(const FontDef& font, const char* text) {
        const zvntest::TextShape t(font, text);
        return run->pump(
            [&] {
                const zvntest::Picture pic = zvntest::window_picture(run->d, run->w);
                const auto [x0, y0] = zvntest::text_at(pic, t);
                if (x0 < 0) return false;
                int light = 0;
                for (int y = y0; y < y0 + t.height; y++)
                    for (int x = x0; x < x0 + t.width; x++) light += pic.at(x, y)[1] > 128;
                return 2 * light > t.width * t.height;
            },
            EVENT_WAIT_S);
    }
    // The window's picture kept beside the run's standard error; the
    // message names it.
    std::string shot(const std::string& what) {
        const std::string p = run->out_dir + "/" + name() + "_" + what + ".png";
        run->screenshot(p, 0, 0);
        return "(the window: " + p + ")";
    }

    // How a picture of the manual is taken: the frame buffer 1:1 once the
    // screen holds still; the help overlay over it (not 1:1) once it holds
    // still; or the frame buffer 1:1 while the screen moves on (the writing
    // goes on, a live graph runs with the clock), which the output says.
    enum class Take { still, overlay, moving };

    // The window's picture once it holds still, STILL long: the same
    // picture all the while, or two by turns that differ within one
    // character's box (a blinking cursor), of which the one with more light
    // there (the cursor drawn). Fails when it did not hold still.
    void still_picture(zvntest::Picture& pic, bool exact) {
        zvntest::SimulatorRun& r = *run;
        using Clock = std::chrono::steady_clock;
        std::vector<zvntest::Picture> seen; // the different ones since `since`
        auto since = Clock::now();
        const bool held = r.pump(
            [&] {
                zvntest::Picture p = zvntest::window_picture(r.d, r.w);
                const bool good = exact ? one_to_one(p) : p.width == 640 && p.height == 480;
                const auto same = [&](const zvntest::Picture& q) { return q.rgb == p.rgb; };
                std::pair<long, long> light;
                if (!good) {
                    seen.clear();
                } else if (std::none_of(seen.begin(), seen.end(), same)) {
                    if (seen.size() == 1 && one_cell_apart(seen[0], p, &light)) {
                        if (light.second > light.first) std::swap(seen[0], p);
                        seen.push_back(std::move(p));
                        return false;
                    }
                    seen.clear();
                    seen.push_back(std::move(p));
                    since = Clock::now();
                    return false;
                }
                return !seen.empty() && Clock::now() - since >= STILL;
            },
            EVENT_WAIT_S);
        ASSERT_TRUE(held) << "the screen did not hold still " << shot("moving");
        pic = std::move(seen[0]);
    }
    // The picture of the manual, taken as `how` says.
    void save(const char* picture, Take how = Take::still) {
        zvntest::SimulatorRun& r = *run;
        zvntest::Picture pic;
        if (how == Take::moving) {
            ASSERT_TRUE(r.pump([&] { return one_to_one(pic = zvntest::window_picture(r.d, r.w)); }, EVENT_WAIT_S))
                << "not the frame buffer 1:1 " << shot(picture);
        } else {
            ASSERT_NO_FATAL_FAILURE(still_picture(pic, how == Take::still)) << picture;
        }
        const fs::path dir = fs::path(out_root()) / lang_dir() / "pictures";
        fs::create_directories(dir);
        const std::string path = (dir / (std::string(picture) + ".png")).string();
        ZVNSDL::write_png_rgb(path, pic.width, pic.height, pic.rgb.data());
        std::printf("%s%s\n", path.c_str(), how == Take::moving ? " (taken while the screen moves)" : "");
    }
};

// ---- what the module sends

// A temperature/humidity tag's data packet.
ZVNTEST::Bytes nesk(uint32_t source, uint8_t lid, uint16_t seq, int temp, int hum, uint8_t lqi = 120) {
    ZVNTEST::JovBuilder b;
    b.source = source;
    b.lid = lid;
    b.seq = seq;
    b.lqi = lqi;
    b.board = 6;
    b.volt(3000).data_info(0x01).u8(0x00, 0x00, {0}).u16(0x01, 0, {uint16_t(temp)}).u16(0x02, 0, {uint16_t(hum)});
    return b.build();
}
// A magnet board's data packet.
ZVNTEST::Bytes magnet(uint32_t source, uint8_t lid, uint8_t lqi) {
    ZVNTEST::JovBuilder b;
    b.source = source;
    b.lid = lid;
    b.lqi = lqi;
    b.volt(3100).data_info(0).u8(0x00, 0x00, {0x01});
    return b.build();
}
// An ambient board's event packet.
ZVNTEST::Bytes ambient(uint32_t source, uint8_t lid, int temp, int hum, uint32_t lux) {
    ZVNTEST::JovBuilder b;
    b.source = source;
    b.lid = lid;
    b.board = 2;
    b.event_pkt = true;
    b.volt(3200).u16(0x01, 0, {uint16_t(temp)}).u16(0x02, 0, {uint16_t(hum)}).u32(0x03, 0, {lux});
    return b.build();
}
// Standard-application status reports of two modules.
ZVNTEST::Bytes report(uint32_t source, uint8_t lid, uint16_t ts, uint8_t di, uint8_t adc) {
    ZVNTEST::ZorvaneReport r;
    r.source = source;
    r.lid = lid;
    r.timestamp = ts;
    r.di = di;
    r.adc_hi[0] = adc;
    r.adc_hi[1] = uint8_t(adc / 2);
    r.adc_lo = 0x01;
    return r.build();
}

// The module sends the frames of payloads, one every ms (none: all at once).
void say_frames(zvntest::SimulatorRun& run, const std::vector<ZVNTEST::Bytes>& payloads, int ms = 0) {
    for (const ZVNTEST::Bytes& p : payloads) {
        run.sim.say(ZVNTEST::ascii_frame(p));
        if (ms) usleep(useconds_t(ms) * 1000);
    }
}

// ---- shell screens

TEST_P(Scene, PortList) {
    ASSERT_NO_FATAL_FAILURE(start(false));
    key(XK_Down);
    ASSERT_TRUE(highlighted(list_font(), "QORASTICK (SIM00001)")) << shot("highlight");
    save("port_list");
}

TEST_P(Scene, RootMenu) {
    ASSERT_NO_FATAL_FAILURE(start());
    keys({XK_Down, XK_Down}); // the firmware writer, its launch message in the pane
    ASSERT_TRUE(shows(pane_font(), T("・用意されたBINファイル", "- Prebuilt BIN file"))) << shot("pane");
    save("root_menu");
}

TEST_P(Scene, HelpOverlay) {
    ASSERT_NO_FATAL_FAILURE(start());
    send(XK_Alt_L, true, 0);
    ASSERT_TRUE(shows(overlay_font(), T("描画方法変更", "Render method"))) << shot("overlay");
    ASSERT_TRUE(shows(overlay_font(), "QORASTICK(SIM00001)*", ZVNARD::DRAW_BOLD)) << shot("overlay"); // the open port
    // R pressed with Alt: what it does in the bottom-right pane. Alt is
    // released first, so the module is not reset.
    send(XK_r, true, Mod1Mask);
    ASSERT_TRUE(shows(desc_font(), T("ZORVANE無線モジュールの", "Perform a hardware reset"))) << shot("desc");
    save("help_overlay", Take::overlay);
    send(XK_Alt_L, false, Mod1Mask);
    send(XK_r, false, 0);
}

TEST_P(Scene, ManualApp) {
    ASSERT_NO_FATAL_FAILURE(start());
    key(XK_6);
    ASSERT_TRUE(shows(list_font(), T("ZORVANE KESTRA 説明書", "ZORVANE KESTRA Manual"))) << shot("list");
    key(XK_Down);
    ASSERT_TRUE(shows(pane_font(), T("画面・メニュー構成", "Explanation of screen"))) << shot("desc");
    save("manual_app");
}

TEST_P(Scene, ViewerMenu) {
    ASSERT_NO_FATAL_FAILURE(start());
    key(XK_1);
    ASSERT_TRUE(shows(list_font(), T("コマンダー", "Commander"))) << shot("viewer");
    key(XK_Down); // the terminal, its launch message in the pane
    ASSERT_TRUE(shows(pane_font(), T("ZORVANE無線モジュールのシリアル入出力を", "This is a terminal viewer")))
        << shot("pane");
    save("viewer_menu");
}

TEST_P(Scene, Settings) {
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(settings());
    save("settings");
}

TEST_P(Scene, SettingsInfo) {
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(settings());
    key(XK_9);
    ASSERT_TRUE(shows(plain16(), T("[フォルダ]", "[Folders]"))) << shot("info");
    save("settings_info");
}

// ---- terminal and interactive mode

TEST_P(Scene, Terminal) {
    // Two ambient boards, a temperature tag and a magnet board, four frames
    // each; the last of them known by its tail.
    std::vector<ZVNTEST::Bytes> frames;
    for (int i = 0; i < 4; i++) {
        frames.push_back(ambient(0x82345678, 1, 2150 + 12 * i, 5520 - 20 * i, 320 + 4 * i));
        frames.push_back(nesk(0x82000006, 3, uint16_t(40 + i), 2310 + 7 * i, 4820 - 15 * i));
        frames.push_back(magnet(0x82000002, 2, uint8_t(90 + i)));
        frames.push_back(ambient(0x8200A001, 5, 1980 + 9 * i, 6110 - 25 * i, 120 + 3 * i));
    }
    const std::string last = ZVNTEST::ascii_frame(frames.back());
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(viewer_app(XK_1, title_font(), T("ﾀｰﾐﾅﾙ", "TERMINAL")));
    alt(XK_d, ShiftMask); // C long: the screen cleared, the module restarts
    ASSERT_TRUE(shows(terminal_font(), "!INF ZORVANE SIM APP")) << shot("banner");
    say_frames(*run, frames);
    ASSERT_TRUE(shows(terminal_font(), last.substr(last.size() - 20, 18).c_str())) << shot("lines");
    save("terminal");
}

TEST_P(Scene, Interactive) {
    ASSERT_NO_FATAL_FAILURE(start());
    key(XK_3);
    ASSERT_TRUE(shows(title_font(), T("ｲﾝﾀﾗｸﾃｨﾌﾞﾓｰﾄﾞ", "Interactive settings mode"))) << shot("title");
    key(XK_Return);
    ASSERT_TRUE(shows(plain16(), "[ S: save | R: reset | X: exit ]")) << shot("menu");
    save("interactive");
}

// ---- viewers

TEST_P(Scene, StdAppViewer) {
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(viewer_app(XK_2, title_font(), T("標準ｱﾌﾟﾘ (ｽﾃｰﾀｽ 0x81)", "Std App (stat 0x81)")));
    // The board shows the latest report: two modules', one after the other.
    say_frames(*run, {report(0x81000038, 0x78, 0x8123, 0x05, 31)});
    ASSERT_TRUE(shows(board_font(), "81000038")) << shot("board");
    say_frames(*run, {report(0x810A2F41, 0x01, 0x0456, 0x0A, 93)});
    ASSERT_TRUE(shows(board_font(), "810A2F41")) << shot("board");
    save("std_app_viewer");
}

// The packet monitor's opening list, once shown.
class Monitor : public Scene {
protected:
    void open() { viewer_app(XK_4, tab_font(), T("Zuvurir グランサー", "Simple Monitor for ZORVANE YUL")); }
};

TEST_P(Monitor, Opening) {
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(open());
    key(XK_Down);
    ASSERT_TRUE(shows(pane_font(), T("多くの種類のZORVANE無線パケット", "Displays a list of many types"))) << shot("pane");
    save("smpl_mon_open");
}

TEST_P(Monitor, Packets) {
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(open());
    key(XK_1);
    ASSERT_TRUE(shows(tab_font(), T("ZORVANE Fenra で受信した", "Displays packet information"))) << shot("list");
    say_frames(*run,
               {ambient(0x82345678, 1, 2150, 5500, 320), magnet(0x82000002, 2, 96), nesk(0x82000006, 3, 7, 2345, 5000, 150),
                report(0x81000038, 0x78, 0x8123, 0x05, 31), magnet(0x82000011, 4, 60)},
               400);
    for (const char* node : {"x82345678", "x82000002", "x82000006", "x81000038", "x82000011"})
        ASSERT_TRUE(shows(tab_font(), node)) << shot("packets");
    key(XK_Down); // the first row selected
    ASSERT_TRUE(highlighted(tab_font(), "x82345678")) << shot("selected");
    save("smpl_mon_packets");
}

TEST_P(Monitor, NeskPage) {
    std::vector<ZVNTEST::Bytes> readings;
    for (int i = 0; i < 9; i++) readings.push_back(nesk(0x82000006, 3, uint16_t(100 + i), 2310 + 7 * i, 4820 - 15 * i));
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(open());
    key(XK_3);
    ASSERT_TRUE(shows(tab_font(), T("ZORVANE NESKからの", "Interpret and display messages"))) << shot("page");
    say_frames(*run, readings, 400);
    ASSERT_TRUE(shows(tab_font(), T("｜時間(s)｜ ID｜VCC(mV)｜温度(C)｜湿度(%)｜ 磁石 ｜",
                                    "｜TIME(s)｜ ID｜VCC(mV)｜TEMP(C)｜HUM (%)｜ MAG  ｜")))
        << shot("table");
    ASSERT_TRUE(shows(tab_font(), "23.66")) << shot("rows"); // the last: the table full
    save("smpl_mon_tag");
}

// ---- commander

class Commander : public Scene {
protected:
    void open() { viewer_app(XK_5, tab_font(), "NOTICE JOV LED"); }
};

TEST_P(Commander, Opening) {
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(open());
    key(XK_Down);
    ASSERT_TRUE(shows(pane_font(), T("ZORVANE標準アプリ(App_Zorvane)", "Sends the 0x80 command"))) << shot("pane");
    save("commander_open");
}

TEST_P(Commander, DigitalAndPwm) {
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(open());
    key(XK_t);
    ASSERT_TRUE(shows(tab_font(), "DI1(1)")) << shot("0x80");
    keys({XK_1, XK_3, XK_a, XK_a, XK_space});
    ASSERT_TRUE(shows(log_font(), ":788001")) << shot("sent");
    save("commander_0x80");
}

TEST_P(Commander, LedNotice) {
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(open());
    key(XK_n);
    ASSERT_TRUE(shows(tab_font(), "[NOTICE JOV LED")) << shot("0x90");
    key(XK_space);
    ASSERT_TRUE(shows(log_font(), ":0190")) << shot("sent");
    save("commander_0x90");
}

// ---- firmware writer

// An image: 4 header bytes, then n bytes.
std::string image_bytes(size_t n) {
    std::string s(n + 4, '\0');
    for (size_t i = 0; i < s.size(); i++) s[i] = char((i * 13 + 5) & 0xFF);
    return s;
}

void write_file(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

class Writer : public Scene {
protected:
    ZVNMODSIM::Bootloader* bl = nullptr;

    // The module with its bootloader (its writes slowed by ms each, so that
    // the writing can be seen), images in BIN beside the program.
    void prepare(uint32_t write_ms = 0) {
        ASSERT_NO_FATAL_FAILURE(make_run());
        auto b = std::make_unique<ZVNMODSIM::Bootloader>();
        bl = b.get();
        if (write_ms) bl->set_fault(ZVNMODSIM::Bootloader::REQ_WRITE, {ZVNMODSIM::Bootloader::Fault::Delay, write_ms});
        run->sim.with_core([&](ZVNMODSIM::ModuleCore& c) { c.set_bootloader(std::move(b)); });
        // The first of the list (the one written) is the largest.
        const std::pair<const char*, size_t> images[] = {
            {"App_Zorvane_VERDO.BIN", 120000}, {"Blink_VERDO.BIN", 6000}, {"Sensor_Ambient_VERDO.BIN", 40000}};
        for (const auto& [f, n] : images) write_file(fs::path(run->home) / "BIN" / f, image_bytes(n));
    }
    // The writer opened from the root menu: the module identified.
    void open() {
        ASSERT_NO_FATAL_FAILURE(start());
        key(XK_2);
        ASSERT_TRUE(shows(writer_font(), T("BINから選択", "Select from BIN"))) << shot("menu");
        ASSERT_TRUE(shows(writer_font(), "ZORVANE=VERDO")) << shot("identified");
    }
    void choose_image() {
        key(XK_1);
        ASSERT_TRUE(shows(writer_font(), "Blink_VERDO")) << shot("files");
    }
};

TEST_P(Writer, Menu) {
    ASSERT_NO_FATAL_FAILURE(prepare());
    ASSERT_NO_FATAL_FAILURE(open());
    key(XK_Down);
    ASSERT_TRUE(shows(log_font(), T("VERDO または ROSK が含まれて", "The file name must contain VERDO"))) << shot("desc");
    save("firm_prog_menu");
}

TEST_P(Writer, Files) {
    ASSERT_NO_FATAL_FAILURE(prepare());
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_NO_FATAL_FAILURE(choose_image());
    ASSERT_TRUE(shows(writer_font(), "Sensor_Ambient_VERDO")) << shot("files");
    key(XK_Down);
    ASSERT_TRUE(highlighted(writer_font(), "App_Zorvane_VERDO")) << shot("highlight");
    save("firm_prog_files");
}

// Pixels of the progress bar's filled part (blue while writing).
int bar_filled(const zvntest::Picture& pic) {
    int n = 0;
    for (int y = 0; y < pic.height; y++)
        for (int x = 0; x < pic.width; x++) {
            const uint8_t* p = pic.at(x, y);
            if (p[2] > 200 && p[0] < 40 && p[1] < 40) n++;
        }
    return n;
}

TEST_P(Writer, Writing) {
    ASSERT_NO_FATAL_FAILURE(prepare(20));
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_NO_FATAL_FAILURE(choose_image());
    key(XK_1);
    ASSERT_TRUE(shows(writer_font(), T("ファームウェアを書き込んでいます...", "Now writing firmware file...")))
        << shot("writing");
    // A third of the bar filled (938 blocks of 128 bytes, 20 ms each at least).
    ASSERT_TRUE(run->pump([&] { return bar_filled(zvntest::window_picture(run->d, run->w)) > 1700; }, EVENT_WAIT_S))
        << shot("bar");
    save("firm_prog_writing", Take::moving);
}

TEST_P(Writer, Done) {
    ASSERT_NO_FATAL_FAILURE(prepare());
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_NO_FATAL_FAILURE(choose_image());
    key(XK_1);
    ASSERT_TRUE(shows(writer_font(), T("書き込みに成功しました", "Successfuly witten the firm file."))) << shot("done");
    save("firm_prog_done");
}

// A stand-in make: the lines of a build of four sources and the link, then
// (a while later: the build screen shows meanwhile) the image it names,
// after the project's folder.
const char* const STAND_IN_MAKE =
    "#!/bin/sh\n"
    "for a in \"$@\"; do [ \"$a\" = clean ] && exit 0; done\n"
    "app=$(basename \"$(dirname \"$PWD\")\")\n"
    "for s in main sensor radio power; do echo \"Compiling ../src/$s.c ...\"; sleep 0.2; done\n"
    "echo \"Compiling ... -Wl,--gc-sections -o ${app}_VERDO.elf\"\n"
    "sleep 30\n"
    "head -c 24004 /dev/zero > \"${app}_VERDO.BIN\"\n"
    "echo \"!!!TARGET=${app}_VERDO.BIN\"\n";

TEST_P(Writer, Build) {
    ASSERT_NO_FATAL_FAILURE(prepare());
    const fs::path tools = fs::path(run->home) / "tools";
    write_file(tools / "make", STAND_IN_MAKE);
    fs::permissions(tools / "make", fs::perms::owner_all);
    run->launch.env.emplace_back("PATH", tools.string() + ":" + std::getenv("PATH"));
    for (const char* p : {"App_Sensor", "App_Blink", "App_Switch"})
        fs::create_directories(fs::path(run->home) / "Wks_Plyxs" / p / "build");
    ASSERT_NO_FATAL_FAILURE(open());
    key(XK_2);
    ASSERT_TRUE(shows(writer_font(), "App_Switch")) << shot("projects");
    key(XK_2); // App_Sensor
    ASSERT_TRUE(shows(writer_font(), T("linking(リンク中)", "linking..."))) << shot("build");
    ASSERT_TRUE(shows(log_font(), "power.c")) << shot("build");
    save("firm_prog_build");
}

// ---- graph app

class Graph : public Scene {
protected:
    void open() { viewer_app(XK_3, tab_font(), T("センサーグラフ", "Sensor Graph")); }
    // The accelerometer screen, from the opening list.
    void accelerometer() {
        ASSERT_NO_FATAL_FAILURE(start());
        ASSERT_NO_FATAL_FAILURE(open());
        key(XK_1);
        ASSERT_TRUE(shows(log_font(), T("加速度グラフ", "Acceleration graph"), ZVNARD::DRAW_BOLD)) << shot("accel");
    }
};

TEST_P(Graph, Opening) {
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(open());
    keys({XK_Down, XK_Down}); // the sensor graph
    ASSERT_TRUE(shows(graph_pane_font(), T("各種ZORVANE(App_Zorvane,", "Packets from various ZORVANEs"))) << shot("pane");
    save("graph_open");
}

TEST_P(Graph, Help) {
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(open());
    key(XK_3);
    ASSERT_TRUE(shows(tab_font(), T("[加速度リアルタイムグラフ]", "[Acceleration real-time graph"))) << shot("help");
    save("graph_help");
}

// Motion samples of a sensor tag, ten a packet every 100 ms: X a sine of
// eight samples, Y a slower one, Z near 1 g.
void send_motion(zvntest::SimulatorRun& run, int packets) {
    constexpr int PER = 10;
    std::vector<ZVNTEST::Bytes> frames;
    for (int f = 0; f < packets; f++) {
        ZVNTEST::Bytes d = {0, 0, 0, 0, 0x12, uint8_t(PER)};
        for (int i = 0; i < PER; i++) {
            const int n = f * PER + i;
            ZVNTEST::put16(d, uint16_t(int16_t(500 * std::sin(2 * M_PI * n / 8))));
            ZVNTEST::put16(d, uint16_t(int16_t(200 + 150 * std::sin(2 * M_PI * n / 50))));
            ZVNTEST::put16(d, uint16_t(int16_t(1000 + 40 * std::sin(2 * M_PI * n / 23))));
        }
        frames.push_back(ZVNTEST::tag_packet(0x81000001, 0x863A0001, 1, 120, uint16_t(f), 0x35, 100, d));
    }
    say_frames(run, frames, 100);
}

// The leftmost column of the accelerometer graph holding the X trace
// (red); the graph's width when there is none. The traces end at the
// graph's right edge, 512 pixels from the left.
int trace_left(const zvntest::Picture& pic) {
    for (int x = 0; x < 512; x++)
        for (int y = 60; y < 400; y++) {
            const uint8_t* p = pic.at(x, y);
            if (p[0] > 200 && p[1] < 80 && p[2] < 80) return x;
        }
    return 512;
}

TEST_P(Graph, Accelerometer) {
    ASSERT_NO_FATAL_FAILURE(accelerometer());
    send_motion(*run, 6); // fewer samples than the spectrum takes
    ASSERT_TRUE(shows(log_font(), "863A0001")) << shot("samples");
    keys({XK_Up, XK_Up, XK_Up}); // zoomed in: four pixels a sample
    ASSERT_TRUE(run->pump([&] { return trace_left(zvntest::window_picture(run->d, run->w)) < 300; }, EVENT_WAIT_S))
        << shot("zoom");
    save("graph_duz");
}

TEST_P(Graph, AccelerometerSpectrum) {
    ASSERT_NO_FATAL_FAILURE(accelerometer());
    send_motion(*run, 30);
    ASSERT_TRUE(shows(log_font(), T("[周波数領域:推定]", "[FreqDomain:Est]"))) << shot("spectrum");
    save("graph_duz_fft");
}

// A sensor database made beforehand: four nodes with a reading a minute
// from the local midnight `days` days ago to now. The ambient board's day
// ends near what it sends live (21.5 C, 45 %, 320 lx in a lit room).
void make_database(const std::string& file, int days) {
    WSnsDb db;
    ASSERT_TRUE(db.open(file.c_str()));
    const int64_t now = int64_t(std::time(nullptr));
    std::tm lt{};
    const std::time_t t = std::time_t(now);
    localtime_r(&t, &lt);
    lt.tm_hour = lt.tm_min = lt.tm_sec = 0;
    lt.tm_mday -= days;
    lt.tm_isdst = -1;
    const int64_t from = int64_t(std::mktime(&lt));
    struct Node {
        uint32_t sid;
        int lid, type;
        double temp, hum;
    };
    const Node nodes[] = {{0x82345678, 1, 2, 22.5, 42}, {0x82000006, 3, 6, 18.0, 62},
                          {0x81000038, 0x78, 257, 0, 0}, {0x82000002, 2, 1, 0, 0}};
    SQLite::Transaction tr(*db.db());
    for (const Node& n : nodes)
        for (int64_t ts = from; ts < now - 30; ts += 60) {
            const double h = double((ts - from) % 86400) / 3600.0; // hour of the day
            const double day = std::sin(2 * M_PI * (h - 9) / 24);  // warmest at 15:00
            WSnsDb::SENSOR_DATA d;
            d.sid = int32_t(n.sid);
            d.ts = ts;
            d.ts_msec = 0;
            d.lid = n.lid;
            d.lqi = 110 + int((ts / 60) % 30);
            d.pkt_type = n.type;
            d.val_vcc_mv = 3000 - int((ts - from) / 86400) * 5;
            if (n.type == 2 || n.type == 6) {
                d.value = n.temp + 4.0 * day + 0.3 * std::sin(double(ts) / 700);
                d.value1 = n.hum - 12.0 * day + 1.5 * std::sin(double(ts) / 900);
                const double sun = std::max(0.0, 800 * std::sin(2 * M_PI * (h - 6) / 24));
                if (n.type == 2) d.value2 = std::max(sun, h >= 18 ? 320.0 : 0.0);
            } else if (n.type == 257) {
                d.value = 0;
                d.val_dio = int((ts / 600) % 16);
                d.val_adc1_mv = 1200 + int(600 * day);
                d.val_adc2_mv = 800 + int(300 * std::cos(double(ts) / 5000));
            } else {
                d.value = double((ts / 1800) % 2);
            }
            ASSERT_FALSE(db.sensor_data_add(d));
        }
    ASSERT_TRUE(db.commit(tr));
}

// A time zone whose midnight was `ago` seconds before now, so that the
// day shown holds readings over most of its hours.
std::string tz_with_midnight_ago(int ago) {
    const long west = ((long(std::time(nullptr)) - ago) % 86400 + 86400) % 86400; // local = UTC - west
    char tz[32];
    std::snprintf(tz, sizeof tz, "ZVN+%02ld:%02ld:%02ld", west / 3600, west / 60 % 60, west % 60);
    return tz;
}

class SensorGraph : public Graph {
protected:
    // Today almost over: 22 hours of readings, and six days before.
    zvntest::TzGuard tz{tz_with_midnight_ago(22 * 3600).c_str()};

    // The database, the node list shown once the ambient board has sent
    // three readings (near the end of its day in the database): the node
    // heard last, it comes first.
    void open_nodes() {
        ASSERT_NO_FATAL_FAILURE(make_run());
        ASSERT_NO_FATAL_FAILURE(make_database(run->home + "/log/zvnkestra_WSns.sqlite", 6));
        ASSERT_NO_FATAL_FAILURE(start());
        ASSERT_NO_FATAL_FAILURE(open());
        std::vector<ZVNTEST::Bytes> readings;
        for (int i = 0; i < 3; i++) readings.push_back(ambient(0x82345678, 1, 2150 + 6 * i, 4500 - 10 * i, 320));
        say_frames(*run, readings, 1000);
        key(XK_2);
        ASSERT_TRUE(shows(log_font(), T("ノード一覧", "Nodes list"), ZVNARD::DRAW_BOLD)) << shot("nodes");
        ASSERT_TRUE(shows(log_font(), "AMB/001,5678")) << shot("nodes");
    }
    // The first node (the ambient board) selected, once its preview shows.
    void preview() {
        ASSERT_NO_FATAL_FAILURE(open_nodes());
        key(XK_Down);
        ASSERT_TRUE(shows(log_font(), T("-- プレビュー --", "--- PREVIEW ---"))) << shot("preview");
    }
    // That node chosen: its day.
    void open_day() {
        ASSERT_NO_FATAL_FAILURE(preview());
        key(XK_Return);
        ASSERT_TRUE(shows(log_font(), T("24時間データ", "24Hr Data"), ZVNARD::DRAW_BOLD)) << shot("day");
    }
};

TEST_P(SensorGraph, Nodes) {
    ASSERT_NO_FATAL_FAILURE(preview());
    save("graph_sns_nodes");
}

TEST_P(SensorGraph, Day) {
    ASSERT_NO_FATAL_FAILURE(open_day());
    ASSERT_TRUE(shows(log_font(), "12:00:00")) << shot("labels");
    save("graph_sns_24h");
}

TEST_P(SensorGraph, Days) {
    ASSERT_NO_FATAL_FAILURE(open_day());
    ASSERT_EQ("", click(log_font(), T("[日]", "[Dy]"))) << "did not show " << shot("day");
    ASSERT_TRUE(shows(log_font(), T("日選択", "Day selection"), ZVNARD::DRAW_BOLD)) << shot("days");
    save("graph_sns_days");
}

TEST_P(SensorGraph, Live) {
    ASSERT_NO_FATAL_FAILURE(open_day());
    alt(XK_s); // B: live
    ASSERT_TRUE(shows(log_font(), T("ライブデータ", "Live data"), ZVNARD::DRAW_BOLD)) << shot("live");
    save("graph_sns_live", Take::moving); // its time axis runs with the clock
}

// Each scene in Japanese (jp) and in English (en).
#define IN_BOTH_LANGUAGES(scenes) \
    INSTANTIATE_TEST_SUITE_P(, scenes, ::testing::Values(0, 1), [](const auto& i) { return i.param ? "en" : "jp"; })
IN_BOTH_LANGUAGES(Scene);
IN_BOTH_LANGUAGES(Monitor);
IN_BOTH_LANGUAGES(Commander);
IN_BOTH_LANGUAGES(Writer);
IN_BOTH_LANGUAGES(Graph);
IN_BOTH_LANGUAGES(SensorGraph);

} // namespace
