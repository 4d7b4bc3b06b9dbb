#pragma once
// Where a text shows on a picture of the window, and a click of the left
// mouse button there, as the X server would send it.
// Include after gtest: X11 defines macros such as None and Bool.
#include <unistd.h>

#include <utility>
#include <vector>

#include "tests/support/window_text.hpp"

namespace zvntest {

// The top left corner of the text in the picture, found row band by row
// band; (-1, -1) when it is not there.
inline std::pair<int, int> text_at(const Picture& pic, const TextShape& t) {
    for (int y = 0; y + t.height <= pic.height; y++) {
        const uint8_t* band = pic.rgb.data() + size_t(y) * size_t(pic.width) * 3;
        if (!t.found_in(band, pic.width, t.height)) continue;
        // The rightmost left edge with the text still found right of it.
        auto found_from = [&](int x0) {
            std::vector<uint8_t> crop;
            for (int r = 0; r < t.height; r++) {
                const uint8_t* row = band + (size_t(r) * size_t(pic.width) + size_t(x0)) * 3;
                crop.insert(crop.end(), row, row + size_t(pic.width - x0) * 3);
            }
            return t.found_in(crop.data(), pic.width - x0, t.height);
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

// A press and release of the left button at (x, y) of the window: the
// pointer moved there first (the window learns where it is from its
// motion), and off the window again after.
inline void click_at(Display* d, Window w, int x, int y) {
    XWarpPointer(d, 0, w, 0, 0, 0, 0, x, y);
    XSync(d, False);
    usleep(80000);
    for (int type : {ButtonPress, ButtonRelease}) {
        send_pointer(d, w, type, x, y, type == ButtonRelease ? Button1Mask : 0);
        usleep(80000);
    }
    const Window root = DefaultRootWindow(d);
    XWarpPointer(d, 0, root, 0, 0, 0, 0, DisplayWidth(d, 0) - 1, DisplayHeight(d, 0) - 1);
    XSync(d, False);
}

// Clicks the middle of the text once a program run's window shows it
// (waited for up to seconds); false when it did not show.
template <class Run>
bool click_text(Run& run, const ZVNFONT::FontDef& font, const char* text, int seconds, uint8_t flags = 0) {
    const TextShape t(font, text, flags);
    std::pair<int, int> at{-1, -1};
    if (!run.pump([&] { return (at = text_at(window_picture(run.d, run.w), t)).first >= 0; }, seconds)) return false;
    click_at(run.d, run.w, at.first + t.width / 2, at.second + t.height / 2);
    return true;
}

} // namespace zvntest
