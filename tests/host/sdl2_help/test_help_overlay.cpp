// The help overlay: port pane rows, the operations pane, descriptions,
// the input box and the alpha sequences of overlay and input box.
#include "host/sdl2_help/zvn_help_overlay.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/utils/zvn_lang.hpp"
#include "host/process/zvn_png.hpp"
#include "host/sdl2_input/zvn_alt_keys.hpp"
#include "tests/support/pane_shown.hpp"
#include "tests/support/sdl2/sdl_test_util.hpp"

using namespace ZVNSDL;

namespace {

// Sets the global language for one scope. The member initializer of old runs before the
// constructor body, so the previous value is saved before it is overwritten, and the destructor
// puts it back even when an ASSERT leaves the test early.
struct LangGuard {
    int old = ZVN::g_lang;
    explicit LangGuard(int l) { ZVN::g_lang = l; }
    ~LangGuard() { ZVN::g_lang = old; }
};

// Builds pane input from (label, device name) pairs. A null open means no port is open and leaves
// open_name as PortPaneInfo initializes it. The names are copied with strcpy, so they and the
// number of entries must fit the arrays of PortPaneInfo.
PortPaneInfo ports(std::vector<std::pair<const char*, const char*>> entries, const char* open, bool log_on) {
    PortPaneInfo p;
    p.count = int(entries.size());
    for (size_t i = 0; i < entries.size(); i++) {
        std::strcpy(p.label[i], entries[i].first);
        std::strcpy(p.devname[i], entries[i].second);
    }
    p.open = open != nullptr;
    if (open) std::strcpy(p.open_name, open);
    p.log_on = log_on;
    return p;
}

// Writes the port pane into a string sink instead of a console, which keeps the escape sequences
// and lets a test compare them byte for byte.
std::string pane(const PortPaneInfo& p) {
    zvntest::StrSink s;
    write_port_pane(s, p);
    return s.s;
}

// The screen text of a console, rows trimmed.
std::string screen_text(const ZVNTERM::ITerm& t) {
    zvntest::StrSink s;
    t >> s;
    return s.s;
}

} // namespace

// Each case compares the whole output. The open port is found by its device name: both adapters
// are labelled QORASTICK, yet only the row of SIM00002 is highlighted. An open port also removes "
// - offline" from the title, and a closed row ends in a space where the open one has its star.
TEST(PortPane, RowsForPortsOpenAndLog) {
    LangGuard en(1);
    const std::string title = "\x1b[2J\x1b[31;1m[Serial Port]\x1b[0m";
    const std::string tail_off = "\r\nAlt+0 : DisConn&ReScan\r\n\r\nAlt+L : log\r\n";
    const std::string tail_on = "\r\nAlt+0 : DisConn&ReScan\r\n\r\nAlt+L : log\x1b[33;1m(Recording)\x1b[0m\r\n";
    struct Case {
        const char* name;
        PortPaneInfo info;
        std::string want;
    } cases[] = {
        {"no ports", ports({}, nullptr, false), title + " - offline" + tail_off},
        {"one port closed, log on", ports({{"ttyS0", "ttyS0"}}, nullptr, true),
         title + " - offline\r\nAlt+1 ttyS0(ttyS0) " + tail_on},
        {"one port open", ports({{"ttyS0", "ttyS0"}}, "ttyS0", false),
         title + "\r\nAlt+1 \x1b[33;1mttyS0(ttyS0)*\x1b[0m" + tail_off},
        {"two adapters, the second open", ports({{"QORASTICK", "SIM00001"}, {"QORASTICK", "SIM00002"}}, "SIM00002", true),
         title + "\r\nAlt+1 QORASTICK(SIM00001) \r\nAlt+2 \x1b[33;1mQORASTICK(SIM00002)*\x1b[0m" + tail_on},
        {"two ports, both closed", ports({{"serial0", "serial0"}, {"QORASTICK", "SIM00001"}}, nullptr, false),
         title + " - offline\r\nAlt+1 serial0(serial0) \r\nAlt+2 QORASTICK(SIM00001) " + tail_off},
    };
    for (const Case& c : cases) EXPECT_EQ(pane(c.info), c.want) << c.name;
}

// Language 0 selects the Japanese texts. The recording mark depends on log_on alone, so it appears
// here although there are no ports.
TEST(PortPane, JapaneseTexts) {
    LangGuard ja(0);
    const std::string s = pane(ports({}, nullptr, true));
    EXPECT_NE(s.find("[シリアルポート]\x1b[0m - ｵﾌﾗｲﾝ"), std::string::npos);
    EXPECT_NE(s.find("Alt+0 : 切断 & 再スキャン"), std::string::npos);
    EXPECT_NE(s.find("Alt+L : ログ\x1b[33;1m(記録中)\x1b[0m"), std::string::npos);
}

TEST(OperationsPane, LinesInOrderInBothLanguages) {
    {
        // This guard lives only in the inner block, so English is undone before the Japanese guard
        // below is made.
        LangGuard en(1);
        zvntest::StrSink s;
        write_operations_pane(s);
        // With start position 0, rfind can only match at the very beginning, so a result of 0
        // means the text starts with this string.
        EXPECT_EQ(s.s.rfind("[Basic Ops]\r\nESC   : Back\r\nEnter/↑↓→← : Sel\r\n\r\n[ZORVANE Ops]\r\n", 0), 0u);
        EXPECT_NE(s.s.find("Alt+A : Ａ(Left) Btn\r\nAlt+S : Ｂ(Mid) Btn\r\nAlt+D : Ｃ(Right) Btn\r\n  Shift+Alt 長押し\r\n"),
                  std::string::npos);
        EXPECT_NE(s.s.find("Alt+F : Full Screen\r\n  Shift+Alt Expand more.\r\n"), std::string::npos);
        const std::string end = "\r\nAlt+Q : Exit\r\n";
        EXPECT_EQ(s.s.substr(s.s.size() - end.size()), end);
    }
    LangGuard ja(0);
    zvntest::StrSink s;
    write_operations_pane(s);
    EXPECT_NE(s.s.find("Alt+V : ｸﾘｯﾌﾟﾎﾞｰﾄﾞよりペースト\r\n"), std::string::npos);
    EXPECT_NE(s.s.find("  Shift+Alt 可能なら更に拡大\r\n"), std::string::npos);
}

// The guard is declared before the overlay, so English is already set when help is constructed and
// filled, and it is restored only after help is destroyed.
class OverlayTest : public ::testing::Test {
protected:
    LangGuard en{1};
    HelpOverlay help;
    void SetUp() override { help.init_sdl_sub(nullptr, ports({}, nullptr, false)); }
};

TEST_F(OverlayTest, PanesGetTheirFontsGridsAndText) {
    // 40 columns of the 8-pixel font fit, two fewer are used.
    EXPECT_EQ(help.con_ops.cols(), 38);
    EXPECT_EQ(help.con_ports.cols(), 38);
    EXPECT_EQ(help.con_desc.cols(), 38);
    EXPECT_EQ(help.con_desc.font_id, 129);
    EXPECT_EQ(help.con_inputbox.font_id, 131);
    EXPECT_NE(screen_text(help.con_ops).find("[Basic Ops]"), std::string::npos);
    EXPECT_NE(screen_text(help.con_ports).find("[Serial Port] - offline"), std::string::npos);

    // The operations pane is written once; the port pane follows the ports.
    help.con_ops.clear_screen();
    // The pane was emptied just before, so a heading found in it now would mean that this update
    // had written it again.
    help.update_help_screen(ports({{"ttyS0", "ttyS0"}}, "ttyS0", false));
    EXPECT_EQ(screen_text(help.con_ops).find("[Basic Ops]"), std::string::npos);
    EXPECT_NE(screen_text(help.con_ports).find("Alt+1 ttyS0(ttyS0)*"), std::string::npos);

    // Two descriptions in a row show that the second replaces the first: it must start the pane,
    // and no word of the first may remain.
    help.update_help_desc(L"Enter button A");
    help.update_help_desc(L"Close SERIAL port");
    const std::string d = screen_text(help.con_desc);
    EXPECT_EQ(d.rfind("Close SERIAL port", 0), 0u);
    EXPECT_EQ(d.find("button"), std::string::npos);
}

// Every description an Alt key has, in both languages, shows whole in the
// description pane at its size.
TEST_F(OverlayTest, EveryDescriptionShowsWholeInItsPane) {
    // Counts the compared texts, as the loop would also pass if no scancode had an entry.
    int seen = 0;
    for (int sc = 0; sc < SDL_NUM_SCANCODES; sc++) {
        const AltKey* k = find_alt_key(SDL_Scancode(sc));
        if (!k) continue;
        // The texts of an entry are walked directly, so the test covers them without switching the
        // global language.
        for (const wchar_t* text : k->desc.str) {
            SCOPED_TRACE(zvntest::utf8_of(text));
            help.update_help_desc(text);
            EXPECT_EQ(zvntest::utf8_of(zvntest::pane_chars(help.con_desc)),
                      zvntest::utf8_of(zvntest::chars_to_show(text)));
            seen++;
        }
    }
    EXPECT_GT(seen, 0);
}

// The operations pane and the port pane's own words, in both languages,
// show whole at their sizes.
TEST_F(OverlayTest, PaneTablesShowWholeInBothLanguages) {
    struct Case {
        const char* name;
        PortPaneInfo info;
    } cases[] = {
        {"offline", ports({}, nullptr, false)},
        {"open and recording", ports({{"ttyS0", "ttyS0"}, {"QORASTICK", "SIM00001"}}, "SIM00001", true)},
        {"log stopped by a failed write",
         [] {
             // The ports helper has no parameter for a failed log, so the flag is set on its
             // result.
             PortPaneInfo p = ports({{"serial0", "serial0"}}, "serial0", false);
             p.log_failed = true;
             return p;
         }()},
    };
    for (int lang : {0, 1}) {
        LangGuard l(lang);
        SCOPED_TRACE(lang);
        // The same writer fills a string and the console. The string has no width or height limit,
        // so text that the pane cuts off shows up as a difference.
        zvntest::StrSink ops;
        write_operations_pane(ops);
        // Init has already written this pane in English, so it is emptied before the text of the
        // current language goes in.
        help.con_ops.clear_screen();
        write_operations_pane(help.con_ops);
        EXPECT_EQ(zvntest::utf8_of(zvntest::pane_chars(help.con_ops)),
                  zvntest::utf8_of(zvntest::chars_to_show(ops.s.c_str())));
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            help.update_help_screen(c.info);
            EXPECT_EQ(zvntest::utf8_of(zvntest::pane_chars(help.con_ports)),
                      zvntest::utf8_of(zvntest::chars_to_show(pane(c.info).c_str())));
        }
    }
}

TEST_F(OverlayTest, OverlayAlphaAndFadeSequence) {
    for (int s : {1, 2}) {
        EXPECT_EQ(overlay_alpha(s, true), 192);
        EXPECT_EQ(overlay_alpha(s, false), 255);
    }
    // A fade from -7 draws 7 frames with falling alpha, then stops.
    help.show_by_alt();
    help.start_fade(true);
    std::vector<int> alphas;
    // The alpha is noted before each render because rendering moves the state one step towards 0.
    // The limit of 20 ends the loop if the state never gets there.
    while (help.overlay_state != 0 && alphas.size() < 20) {
        alphas.push_back(overlay_alpha(help.overlay_state, true));
        help.render_help_screen(nullptr, nullptr, ScreenArea{}, true);
    }
    // Each remaining step is worth 24: state -7 gives 7 * 24 = 168 and state -1 gives 24. The
    // steady 192 equals 8 * 24, so the fade starts one step below it.
    EXPECT_EQ(alphas, (std::vector<int>{168, 144, 120, 96, 72, 48, 24}));
    // With the fade effect off it vanishes at once.
    help.show_by_hover();
    help.start_fade(false);
    EXPECT_EQ(help.overlay_state, 0);
    // A shown overlay stays until a fade starts; the hot corner does not
    // take over an overlay that Alt shows.
    help.show_by_alt();
    help.show_by_hover();
    help.render_help_screen(nullptr, nullptr, ScreenArea{}, true);
    // State 1 is the one set by Alt; it survives both the hover call and a rendered frame.
    EXPECT_EQ(help.overlay_state, 1);
}

TEST_F(OverlayTest, InputBoxComposeCommitAndFade) {
    // The length counts bytes: this one character takes 3 in UTF-8.
    help.inputbox_composing("か", 3);
    EXPECT_EQ(help.inputbox_state, 1);
    EXPECT_EQ(help.inputbox_len, 3);
    EXPECT_EQ(screen_text(help.con_inputbox).rfind("IME:か", 0), 0u);
    // An empty composition does not hide the box at once but starts its fade at -31.
    help.inputbox_composing("", 0);
    EXPECT_EQ(help.inputbox_state, -31);

    help.inputbox_committed("x");
    EXPECT_EQ(help.inputbox_state, -31);
    EXPECT_EQ(help.inputbox_len, 1);
    std::vector<int> alphas;
    while (help.inputbox_state != 0 && alphas.size() < 40) {
        alphas.push_back(inputbox_alpha(help.inputbox_state));
        help.render_texte_box(nullptr, nullptr);
    }
    // This is an ASSERT because front() and back() below need a filled vector. Each step is worth
    // 6 here: 31 * 6 = 186 in the first frame and 6 in the last, against 192 while the box is
    // shown.
    ASSERT_EQ(alphas.size(), 31u);
    EXPECT_EQ(alphas.front(), 186);
    EXPECT_EQ(alphas.back(), 6);
    // The text length is kept during the fade and is back to 0 once it has ended.
    EXPECT_EQ(help.inputbox_len, 0);
    EXPECT_EQ(inputbox_alpha(1), 192);
}

TEST_F(OverlayTest, DrawsOverTheScreenWithASoftwareRenderer) {
    SDL_Surface* surf = SDL_CreateRGBSurfaceWithFormat(0, 640, 480, 32, SDL_PIXELFORMAT_RGBA8888);
    ASSERT_NE(surf, nullptr);
    SDL_Renderer* r = SDL_CreateSoftwareRenderer(surf);
    ASSERT_NE(r, nullptr);
    SDL_Texture* tex = SDL_CreateTexture(r, SDL_PIXELFORMAT_RGBA8888, SDL_TEXTUREACCESS_STREAMING, 640, 480);
    // A white background makes the blending measurable: what remains of it under the black pane
    // gives the alpha.
    SDL_SetRenderDrawColor(r, 255, 255, 255, 255);
    SDL_RenderClear(r);
    help.refresh_consoles();
    help.show_by_alt();
    help.render_help_screen(r, tex, ScreenArea{}, true);
    // Every row was uploaded once; a second frame has nothing to upload.
    EXPECT_EQ(upload_changed_rows(help.dev_overlay.Lcd, nullptr), 0);
    // White under the black operations pane at alpha 192: 255 * 63 / 255.
    const uint32_t px = static_cast<uint32_t*>(surf->pixels)[size_t(470) * (surf->pitch / 4) + 5];
    const int red = int(px >> 24);
    EXPECT_NEAR(red, 63, 2);

    // The picture with B hovered, saved for a look.
    zvn_wid_button::timer_starter = [](Uint32, SDL_TimerCallback, void*) -> SDL_TimerID { return 0; };
    for (auto& btn : help.buttons) btn->setup(r);
    // The point (320, 468) lies inside B, which spans x 216 to 424 and y 456 to 480.
    help.offer_to_buttons(zvntest::mouse_motion(320, 468), ScreenArea{});
    help.render_buttons(r, ScreenArea{}, true);
    zvn_wid_button::timer_starter = SDL_AddTimer;
    std::vector<uint8_t> rgb(size_t(640) * 480 * 3);
    for (int y = 0; y < 480; y++)
        for (int x = 0; x < 640; x++) {
            const uint32_t v = static_cast<uint32_t*>(surf->pixels)[size_t(y) * (surf->pitch / 4) + size_t(x)];
            uint8_t* o = &rgb[(size_t(y) * 640 + size_t(x)) * 3];
            // RGBA8888 keeps red in the top byte, then green, blue and alpha; alpha is dropped
            // because the writer takes three bytes per pixel.
            o[0] = uint8_t(v >> 24), o[1] = uint8_t(v >> 16), o[2] = uint8_t(v >> 8);
        }
    EXPECT_TRUE(ZVNSDL::write_png_rgb(std::string(ZVN_TEST_BIN_DIR) + "/tests/host/sdl2_help/overlay.png", 640, 480,
                                      rgb.data()));
    // The overlay outlives this test body, so it must give up its textures while the renderer
    // still exists. The surface goes last because the software renderer draws into it.
    help.release_textures();
    SDL_DestroyTexture(tex);
    SDL_DestroyRenderer(r);
    SDL_FreeSurface(surf);
}
