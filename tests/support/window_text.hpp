#pragma once
// Reading a text off a picture of the window: the text is drawn with the
// program's glyph renderer in the font the screen uses, and looked for at
// every position of the picture. Colours and brightness (a dimmed window,
// a highlighted row) do not matter: at a match every pixel the font inks is
// brighter than every pixel it leaves blank, or every one is darker.
// Include after gtest: X11 defines macros such as None and Bool.
#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/lcd/fonts/zvn_fonts.hpp"
#include "core/lcd/zvn_lcd.hpp"
#include "tests/support/x11_window.hpp"

namespace zvntest {

// How long a test waits for an event of a real process (a screen, bytes
// on a line or the console, a file) before it fails: room for a loaded
// machine. A wait returns as soon as its event came.
constexpr int EVENT_WAIT_S = 60;

class TextShape {
public:
    int width = 0, height = 0;

    // flags: ZVNARD::DRAW_BOLD for a text in bold.
    TextShape(const ZVNFONT::FontDef& font, const char* text, uint8_t flags = 0) {
        height = font.pitch_height();
        ZVNARD::M5Stack dev(1024, height);
        width = ZVNARD::drawChar(font, 0, 0, text, ZVNARD::COLOR_WHITE, ZVNARD::COLOR_BLACK, flags, dev);
        std::vector<Pixel> ink, blank;
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++) {
                const bool inked = dev.Lcd.pixel(x, y).r != 0;
                (inked ? ink : blank).push_back({x, y, inked});
            }
        // Ink and blank pixels by turns: most positions fail at once.
        for (size_t i = 0; i < std::max(ink.size(), blank.size()); i++) {
            if (i < ink.size()) _order.push_back(ink[i]);
            if (i < blank.size()) _order.push_back(blank[i]);
        }
        if (ink.empty()) _order.clear();
    }

    // Whether rgb (w x h pixels, three bytes each, row by row) shows the text.
    bool found_in(const uint8_t* rgb, int w, int h) const {
        if (_order.empty() || !rgb) return false;
        for (int y0 = 0; y0 + height <= h; y0++)
            for (int x0 = 0; x0 + width <= w; x0++)
                if (matches_at(rgb, w, x0, y0)) return true;
        return false;
    }

private:
    struct Pixel {
        int x, y;
        bool ink;
    };
    std::vector<Pixel> _order;

    static int luma(const uint8_t* p) { return 2 * p[0] + 5 * p[1] + p[2]; }

    bool matches_at(const uint8_t* rgb, int w, int x0, int y0) const {
        int ink_min = 1 << 30, ink_max = -1, blank_min = 1 << 30, blank_max = -1;
        for (const Pixel& p : _order) {
            const int l = luma(rgb + (size_t(y0 + p.y) * size_t(w) + size_t(x0 + p.x)) * 3);
            if (p.ink) {
                ink_min = std::min(ink_min, l);
                ink_max = std::max(ink_max, l);
            } else {
                blank_min = std::min(blank_min, l);
                blank_max = std::max(blank_max, l);
            }
            if (ink_max >= 0 && blank_max >= 0 && ink_min <= blank_max && ink_max >= blank_min) return false;
        }
        return true;
    }
};

// Whether the window w shows the text.
inline bool window_shows(Display* d, Window w, const TextShape& t) {
    const Picture pic = window_picture(d, w);
    return t.found_in(pic.rgb.data(), pic.width, pic.height);
}

// Waits up to seconds for a program run's window to show text in font
// (flags: ZVNARD::DRAW_BOLD for a text in bold).
template <class Run>
bool wait_for_text(Run& run, const ZVNFONT::FontDef& font, const char* text, int seconds, uint8_t flags = 0) {
    const TextShape t(font, text, flags);
    return run.pump([&] { return window_shows(run.d, run.w, t); }, seconds);
}

// The lists of the shell's screens (port list, root menu and its viewer
// page): Shinonome 16 with their line and character gaps.
inline const ZVNFONT::FontDef& shell_list_font() {
    static const ZVNFONT::FontDef* f = ZVNFONT::createFontShinonome16_std(230, 5, 3, 0);
    return *f;
}
// The status line of the shell's screens (why a port did not open, what
// the port list left out): MP12 without gaps.
inline const ZVNFONT::FontDef& shell_status_font() {
    static const ZVNFONT::FontDef* f = ZVNFONT::createFontMP12_std(232, 0, 0, 0);
    return *f;
}
// The description pane of the shell's screens (in the root menu the
// selected entry's launch message): Shinonome 14 with a line gap of 1.
inline const ZVNFONT::FontDef& shell_pane_font() {
    static const ZVNFONT::FontDef* f = ZVNFONT::createFontShinonome14_std(234, 1, 0, 0);
    return *f;
}
// The main terminal of the tabbed apps (their opening lists among others).
inline const ZVNFONT::FontDef& tab_main_font() {
    static const ZVNFONT::FontDef* f = ZVNFONT::createFontShinonome16_full(231, 4, 2, 0);
    return *f;
}
// The log line of the tabbed apps, which is also the graph app's status
// line, the column beside its graphs and their labels: the same MP12
// without gaps as the shell's status line.
inline const ZVNFONT::FontDef& tab_log_font() { return shell_status_font(); }
// The title row of every screen: Shinonome 16 without gaps.
inline const ZVNFONT::FontDef& title_font() {
    static const ZVNFONT::FontDef* f = ZVNFONT::createFontShinonome16_std(233, 0, 0, 0);
    return *f;
}

// A key for a screen, which is known by a text it shows.
struct KeyOnScreen {
    const ZVNFONT::FontDef& font;
    const char* text;
    KeySym key;
};
// A key on the root menu and on its viewer page, in the program's language
// at start (Japanese): each known by an entry it lists.
inline KeyOnScreen on_root_menu(KeySym key) { return {shell_list_font(), "アプリ書換", key}; }
inline KeyOnScreen on_viewer_page(KeySym key) { return {shell_list_font(), "コマンダー", key}; }
// Presses each key once the window shows its screen's text (waited for up
// to seconds each). The text that did not come; empty when all did.
template <class Run>
std::string keys_on_screens(Run& run, std::initializer_list<KeyOnScreen> steps, int seconds = EVENT_WAIT_S) {
    for (const KeyOnScreen& s : steps) {
        if (!wait_for_text(run, s.font, s.text, seconds)) return s.text;
        run.key(s.key);
    }
    return {};
}
// The same, then waits for the screen the last key leads to, known by its text.
template <class Run>
std::string keys_on_screens(Run& run, std::initializer_list<KeyOnScreen> steps, const ZVNFONT::FontDef& font,
                            const char* last, int seconds = EVENT_WAIT_S) {
    const std::string missed = keys_on_screens(run, steps, seconds);
    if (!missed.empty()) return missed;
    return wait_for_text(run, font, last, seconds) ? std::string() : std::string(last);
}

} // namespace zvntest
