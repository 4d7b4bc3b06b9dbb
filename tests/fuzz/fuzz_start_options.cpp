// Start options and what start-up reads beside them: the command line
// (NUL-separated words after byte 0), the window position of the
// configuration (the last two words when bits 0 and 1 of byte 0 say so),
// the displays the position is kept on (bits 2-4: how many, drawn from the
// words' bytes; bit 5: a window without a frame), the asked video drivers
// (the first word) with DISPLAY (the second) and, when bit 6 says so,
// WAYLAND_DISPLAY (the third), and the SDK path.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/process/zvn_main_state.hpp"
#include "host/sdl2_main/zvn_screen_calc.hpp"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

bool undefined(int v) { return (unsigned(v) & 0xFFFF0000u) == unsigned(ZVN_WINDOWPOS_UNDEFINED); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t flags = data[0];
    std::vector<std::string> words;
    std::string w;
    for (size_t i = 1; i < size && words.size() < 64; i++) {
        if (data[i] == 0) {
            words.push_back(w);
            w.clear();
        } else {
            w.push_back(char(data[i]));
        }
    }
    words.push_back(w);

    std::vector<std::string> args{"zvnkestra"};
    args.insert(args.end(), words.begin(), words.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    zvn_pref pref;
    bool fade = true;
    if (parse_options(int(args.size()), argv.data(), pref, fade)) {
        const char* hint = pref.render_driver_hint();
        check(!hint || std::strlen(hint) > 0);
        check(pref.pos_given || (pref.x == ZVN_WINDOWPOS_UNDEFINED && pref.y == ZVN_WINDOWPOS_UNDEFINED));
    }

    // The configuration's position counts only when no option gave one.
    const zvn_pref before = pref;
    const std::string gx = words.size() >= 2 ? words[words.size() - 2] : "", gy = words.back();
    position_from_conf(pref, [&](const char* key, std::string& v) {
        if (!std::strcmp(key, "GEOM_X") && (flags & 1)) v = gx;
        else if (!std::strcmp(key, "GEOM_Y") && (flags & 2)) v = gy;
        else return false;
        return true;
    });
    if (before.pos_given) check(pref.x == before.x && pref.y == before.y);

    // Displays from the words' bytes: place and a size of at least 128
    // pixels. The placed window's top left corner, frame included, is on one.
    std::vector<ZVNSDL::Rect> displays;
    const std::string& raw = words[0];
    for (size_t k = 0; k < size_t((flags >> 2) & 7) && (k + 1) * 8 <= raw.size(); k++) {
        const uint8_t* b = reinterpret_cast<const uint8_t*>(raw.data()) + k * 8;
        displays.push_back({int16_t(b[0] | b[1] << 8) * 4, int16_t(b[2] | b[3] << 8) * 4, 128 + (b[4] | b[5] << 8),
                            128 + (b[6] | b[7] << 8)});
    }
    const ZVNSDL::Borders frame = (flags & 0x20) ? ZVNSDL::Borders{0, 0, 0, 0} : ZVNSDL::BORDERS_ASSUMED;
    const ZVNSDL::Point p = ZVNSDL::place_window(pref.x, pref.y, 640, 480, frame, displays);
    if (undefined(pref.x)) check(p.x == pref.x);
    if (undefined(pref.y)) check(p.y == pref.y);
    if (!displays.empty() && !undefined(p.x) && !undefined(p.y)) {
        bool seen = false;
        const long long fx = (long long)p.x - frame.left, fy = (long long)p.y - frame.top;
        for (const ZVNSDL::Rect& d : displays)
            seen = seen || (fx >= d.x && fx < (long long)d.x + d.w && fy >= d.y && fy < (long long)d.y + d.h);
        check(seen);
    }

    // SDL_VIDEODRIVER as asked: a list naming the driver chosen is no
    // error; a driver that shows windows is none either.
    const char* x11 = words.size() >= 2 ? words[1].c_str() : nullptr;
    const char* wayland = (flags & 0x40) && words.size() >= 3 ? words[2].c_str() : nullptr;
    for (const char* driver : {"offscreen", "dummy", "x11"}) {
        const std::string e = no_display_error(driver, words[0].c_str(), x11, wayland);
        if (!e.empty()) check(std::strcmp(driver, "x11") != 0);
    }
    check(no_display_error("dummy", (words[0] + ",DUMMY").c_str(), x11, wayland).empty());

    std::wstring path(words[0].begin(), words[0].end());
    kqsdk_path_ok(path.data(), uint32_t(path.size()));
    return 0;
}
