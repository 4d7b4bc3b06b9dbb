#pragma once
// The packet viewers in-process on the virtual clock: frames pushed into
// the received-byte queue, keys into the key queue, the terminals read back.
#include <string>

#include "apps/viewers/app_zuvurir.hpp"
#include "core/utils/zvn_queue.hpp"
#include "tests/support/shell/shell_fixture.hpp"
#include "tests/support/zvn_packet_fixture.hpp"

namespace viewtest {

using shelltest::row_text;
using ZVNTEST::Bytes;

// A data packet of the magnet board from node `serial`.
inline Bytes node_packet(uint32_t serial, uint8_t lid = 1, uint8_t lqi = 120, uint16_t mv = 3000) {
    ZVNTEST::JovBuilder b;
    b.source = serial;
    b.lid = lid;
    b.lqi = lqi;
    b.volt(mv).data_info(0).u8(0x00, 0x00, {0x01});
    return b.build();
}

// A row's text from display column col on, empty cells as blanks,
// trailing blanks removed.
inline std::string text_from(const ZVNTERM::ITerm& t, int row, int col) {
    const ZVNTERM::GBuffer& l = t.line(row);
    std::wstring w;
    int dcol = 0;
    for (uint32_t i = 0; i < l.length(); i++) {
        const ZVNTERM::GChar& g = l[int(i)];
        if (dcol >= col) w.push_back(g.chr ? wchar_t(g.chr) : L' ');
        dcol += g.chr ? g.width() : 1;
    }
    while (!w.empty() && w.back() == L' ') w.pop_back();
    std::string s;
    for (wchar_t c : w) {
        const uint32_t u = uint32_t(c);
        if (u < 0x80) s += char(u);
        else if (u < 0x800) s += {char(0xC0 | u >> 6), char(0x80 | (u & 0x3F))};
        else s += {char(0xE0 | u >> 12), char(0x80 | ((u >> 6) & 0x3F)), char(0x80 | (u & 0x3F))};
    }
    return s;
}
// The attribute of the first cell holding c in a row (0xFFFF when none).
inline uint16_t attr_of(const ZVNTERM::ITerm& t, int row, wchar_t c) {
    const ZVNTERM::GBuffer& l = t.line(row);
    for (uint32_t i = 0; i < l.length(); i++)
        if (l[int(i)].chr == uint16_t(c)) return l[int(i)].attr;
    return 0xFFFF;
}

class ViewerRig : public shelltest::ShellFixture {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        the_uart_queue.clear();
    }
    void TearDown() override {
        ShellFixture::TearDown();
        the_uart_queue.clear();
    }
    void step() { pass(); }
    void steps(uint32_t ms) { run(ms); }
    static uint32_t now() { return ZVNSYS::u32GetTick_ms(); }
    App_Zuvurir& z() { return static_cast<App_Zuvurir&>(*app); }
    // The monitor on tab `tab` after one pass.
    void start_monitor(int tab) {
        start<App_Zuvurir>();
        step();
        z().request_tab(tab);
        step();
    }
    // Bytes as received from the module, then one pass.
    void receive(const std::string& s) {
        for (char c : s) the_uart_queue.push(uint8_t(c));
        step();
    }
    void frame(const Bytes& payload) { receive(ZVNTEST::ascii_frame(payload)); }
    std::string main_row(int r) { return row_text(z()._trm_main, r); }
    std::string log_text() { return shelltest::screen_text(z()._trm_log); }
    std::string title() { return row_text(z()._trm_title, 0); }
};

} // namespace viewtest
