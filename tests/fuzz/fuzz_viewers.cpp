// Received bytes through the packet viewers: the packet list, the YUL and
// NESK pages and the standard-firmware viewer. Byte 0 picks the screen
// (0-2 the monitor's tabs 1-3, 3 the viewer; bit 2 adds keys that sort and
// open the per-node view); the rest is records: n, then n payload bytes
// sent as one ASCII frame with its checksum (bit 7 of n: the bytes as they
// are, unframed). A pass of the screen runs once 512 bytes wait, and at
// the end.
#include <cstdint>
#include <string>

#include "apps/viewers/app_zorvane.hpp"
#include "apps/viewers/app_zuvurir.hpp"
#include "core/cui/zvn_keyinput.hpp"
#include "core/settings/zvn_stgsmenu.hpp"
#include "core/sercmd/zvn_sercmd.hpp"
#include "core/utils/zvn_buffer.hpp"
#include "core/utils/zvn_queue.hpp"
#include "core/utils/zvn_sys.hpp"

namespace {
struct StringOut : ZVN::IStreamOut {
    std::string s;
    ZVN::IStreamOut& operator()(char c) override {
        s += c;
        return *this;
    }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    ZVNSYS::TestClock::enable(1000);
    the_uart_queue.clear();
    ZVN::the_keyboard->clear();
    // No settings file: the apps keep the built-in values.
    ZVN::the_settings_menu = nullptr;
    // Built once; each input enters its tab afresh.
    static App_Zuvurir* monitor = [] {
        auto* z = new App_Zuvurir();
        z->setup();
        // Text only: drawing pixels reads nothing from the input.
        for (auto* t : {&z->_trm_title, &z->_trm_tabs, &z->_trm_main, &z->_trm_log, &z->_trm_nav}) t->set_visible(false);
        return z;
    }();
    static App_ZorVane* viewer = [] {
        auto* v = new App_ZorVane();
        v->setup();
        for (auto* t : {&v->_trm_title, &v->_trm_board, &v->_trm_log, &v->_trm_nav}) t->set_visible(false);
        return v;
    }();
    const int screen = data[0] & 3;
    ZVN::APP_DEF* app = viewer;
    if (screen != 3) {
        monitor->request_tab(0);
        monitor->loop();
        monitor->request_tab(screen + 1);
        app = monitor;
    }
    app->loop();

    for (size_t i = 1; i < size;) {
        const size_t n = data[i] & 0x7F;
        const bool raw = data[i] & 0x80;
        i++;
        const size_t m = n < size - i ? n : size - i;
        if (raw) {
            for (size_t k = 0; k < m; k++) the_uart_queue.push(data[i + k]);
        } else {
            StringOut out;
            ZVNSERCMD::AsciiParser::s_vOutput(data + i, uint32_t(m), out);
            for (char c : out.s) the_uart_queue.push(uint8_t(c));
        }
        i += m;
        // A pass takes what some passes' worth of received bytes brought.
        if (the_uart_queue.size() < 512 && i < size) continue;
        if (data[0] & 4) {
            for (int k : {ZVNCUI::KEY_BTN_B_LONG, ZVNCUI::KEY_DOWN, ZVNCUI::KEY_ENTER, ZVNCUI::KEY_RIGHT})
                ZVN::the_keyboard->push(k);
        }
        ZVNSYS::TestClock::advance(6);
        app->loop();
    }
    the_uart_queue.clear();
    ZVN::the_keyboard->clear();
    return 0;
}
