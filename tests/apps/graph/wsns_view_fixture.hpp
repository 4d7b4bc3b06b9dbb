#pragma once
// The graph view on the database screen of a started graph app (tab 2),
// with rows, pixel probes and a probe for a text drawn on the graph.
#include <gtest/gtest.h>

#include <vector>

#include "apps/graph/scr_wsns_view.hpp"
#include "core/lcd/fonts/zvn_fonts.hpp"
#include "tests/apps/graph/graph_app_fixture.hpp"

namespace graphtest {

// The font of the graph's texts.
inline constexpr uint8_t GRAPH_FONT = 14;

// 2026-03-01 00:00:00 in JST.
inline constexpr uint64_t T0 = 1772290800;

// A temperature and humidity row (data type 6) of one node.
inline WSnsDb::SENSOR_DATA rec(int64_t ts, double value, uint32_t sid = 0x81000001u) {
    WSnsDb::SENSOR_DATA d;
    d.sid = int32_t(sid);
    d.ts = ts;
    d.ts_msec = 0;
    d.pkt_type = 6;
    d.value = value;
    return d;
}

class ViewScreen : public GraphAppFixture {
protected:
    using View = App_Graph::SCR_WSNS_DB::_VIEW;

    void SetUp() override {
        GraphAppFixture::SetUp();
        start<App_Graph>(2);
        pass();
        ASSERT_EQ(graph()._hndlr_dc->_scr_id, App_Graph::SCR_WSNS_DB::SCR_ID);
        ASSERT_TRUE(scr()._db);
    }
    App_Graph::SCR_WSNS_DB& scr() { return static_cast<App_Graph::SCR_WSNS_DB&>(*graph()._hndlr_dc); }
    View& view() { return *scr()._view; }
    void store(WSnsDb::SENSOR_DATA d) { ASSERT_FALSE(scr()._db->sensor_data_add(d)); }
    // The day from T0 in the raw slots, rebuilt at zoom z.
    void show_day(const std::vector<WSnsDb::SENSOR_DATA>& rows, uint8_t z = 1) {
        View& v = view();
        v._t0 = T0;
        v._t1 = T0 + 86400;
        v._clear_raw();
        for (const auto& d : rows) v._raw[int(*d.ts - int64_t(T0))] = d;
        v._rebuild(z);
    }
    static ZVNARD::RGBA px(int x, int y) { return M5.Lcd.pixel(x, y); }
    static int cw(uint8_t font = GRAPH_FONT) { return ZVNFONT::queryFont(font).pitch_width(); }
    static int ch(uint8_t font = GRAPH_FONT) { return ZVNFONT::queryFont(font).pitch_height(); }
    static int width(const wchar_t* s, uint8_t font = GRAPH_FONT) { return cw(font) * int(ZVNUTILS::strlen_vis(s)); }

    // True when the text in that colour is on the frame buffer at (x, y):
    // drawing it again there changes no pixel. The pixels are put back.
    static bool shows(int x, int y, const wchar_t* s, uint16_t color, uint8_t font = GRAPH_FONT) {
        const int w = width(s, font), h = ch(font);
        std::vector<ZVNARD::RGBA> before;
        for (int j = 0; j < h; j++)
            for (int i = 0; i < w; i++) before.push_back(px(x + i, y + j));
        ZVNARD::drawChar(ZVNFONT::queryFont(font), x, y, s, color, 0xFFFF, 0, M5);
        bool same = true;
        size_t k = 0;
        for (int j = 0; j < h; j++)
            for (int i = 0; i < w; i++, k++) {
                same = same && px(x + i, y + j) == before[k];
                M5.Lcd.writePixel(x + i, y + j, before[k]);
            }
        return same;
    }
};

} // namespace graphtest
