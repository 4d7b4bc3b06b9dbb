#pragma once
// Where a text shows on a picture of the window, how many rows show it, and
// a click of the left mouse button on it, as the X server would send it.
// Include after gtest: X11 defines macros such as None and Bool.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/window_text.hpp"

namespace zvntest {

// The top left corner of the text in the picture, found row band by row
// band from the row from_y down; (-1, -1) when it is not there.
inline std::pair<int, int> text_at(const Picture& pic, const TextShape& t, int from_y = 0) {
    for (int y = std::max(from_y, 0); y + t.height <= pic.height; y++) {
        const Picture band = pic.part(0, y, pic.width, t.height);
        if (!t.found_in(band.rgb.data(), band.width, band.height)) continue;
        // The rightmost left edge with the text still found right of it.
        auto found_from = [&](int x0) {
            const Picture right = band.part(x0, 0, band.width - x0, band.height);
            return t.found_in(right.rgb.data(), right.width, right.height);
        };
        int lo = 0, hi = pic.width - t.width;
        while (lo < hi) {
            const int mid = (lo + hi + 1) / 2;
            if (found_from(mid)) lo = mid;
            else hi = mid - 1;
        }
        return {lo, y};
    }
    return {-1, -1};
}

// How many rows of the picture show the text (one above the other; a row
// that shows it twice counts once).
inline int rows_showing(const Picture& pic, const TextShape& t) {
    int n = 0;
    for (int y = 0; (y = text_at(pic, t, y).second) >= 0; y += t.height) n++;
    return n;
}

// The pointer off the window, in the screen's bottom right corner: no
// button bar, no corner's help, no hover.
inline void pointer_off(Display* d) {
    XWarpPointer(d, 0, DefaultRootWindow(d), 0, 0, 0, 0, DisplayWidth(d, 0) - 1, DisplayHeight(d, 0) - 1);
    XSync(d, False);
}

// A click of the left button on the middle of the text once a program
// run's window shows it. The X server moves the pointer there (the window
// learns where it is from that motion); once the text's box shows the
// pointer over it (a button's hover colours), a press and a release there,
// then the pointer off the window. Each step is waited for up to seconds.
// What did not come; empty when the click was made.
template <class Run>
std::string click_text(Run& run, const ZVNFONT::FontDef& font, const char* text, int seconds, uint8_t flags = 0) {
    const TextShape t(font, text, flags);
    Picture pic;
    std::pair<int, int> at{-1, -1};
    if (!run.pump([&] { return (at = text_at(pic = window_picture(run.d, run.w), t)).first >= 0; }, seconds))
        return std::string("the text ") + text;
    const auto [x0, y0] = at;
    const std::vector<uint8_t> before = pic.part(x0, y0, t.width, t.height).rgb;
    const int x = x0 + t.width / 2, y = y0 + t.height / 2;
    XWarpPointer(run.d, 0, run.w, 0, 0, 0, 0, x, y);
    XSync(run.d, False);
    const auto moved = [&] {
        const std::vector<uint8_t> now = window_picture(run.d, run.w).part(x0, y0, t.width, t.height).rgb;
        return !now.empty() && now != before;
    };
    if (!run.pump(moved, seconds))
        return std::string("the pointer shown over ") + text;
    for (int type : {ButtonPress, ButtonRelease})
        send_pointer(run.d, run.w, type, x, y, type == ButtonRelease ? Button1Mask : 0);
    pointer_off(run.d);
    return {};
}

} // namespace zvntest
