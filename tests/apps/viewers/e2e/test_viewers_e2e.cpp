// zvnkestra against the module simulator on its FTDI socket, the module
// sending sensor packets of three nodes by its script: choose the adapter,
// open the packet monitor from the root menu, choose the packet list and see
// one row per node in the window, also once each row has shown its node's
// newer packets. The pictures are saved in the build tree
// (tests/apps/viewers/e2e/run).
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/zvn_packet_fixture.hpp"

// After gtest: X11 defines macros such as None and Bool.
#include "tests/support/window_click.hpp"
#include "tests/support/zvn_program_run.hpp"

namespace {

using zvntest::EVENT_WAIT_S;

// A data packet of the magnet board from node `serial`.
std::string node_payload_hex(uint32_t serial) {
    ZVNTEST::JovBuilder b;
    b.source = serial;
    b.volt(3000).data_info(0).u8(0x00, 0x00, {0x01});
    return ZVNTEST::hex(b.build());
}

TEST(ViewersEndToEnd, PacketListShowsARowPerNode) {
    const uint32_t nodes[] = {0x82000001u, 0x82000002u, 0x82000003u};
    ZVNMODSIM::Simulator::Options opt;
    std::string script = "@every 150\n";
    for (uint32_t s : nodes) script += "@frame " + node_payload_hex(s) + "\n";
    script += "@loop\n";
    std::string err;
    ASSERT_TRUE(ZVNMODSIM::parse_script(script, 150, opt.module.script, &err)) << err;
    zvntest::SimulatorRun run("tests/apps/viewers/e2e", opt);
    ASSERT_TRUE(run.start());

    // In the root menu the viewers, then their fourth entry (the packet
    // monitor); on its opening list the first item, the packet list.
    const std::string shot = run.out_dir + "/packet_list.png";
    const std::string missed = zvntest::keys_on_screens(run, {
                                                                 zvntest::on_root_menu(XK_1),
                                                                 zvntest::on_viewer_page(XK_4),
                                                                 {zvntest::tab_main_font(), "グランサー", XK_1},
                                                             });
    if (!missed.empty()) run.screenshot(shot, 0, 0);
    ASSERT_EQ("", missed) << "the screen with this text did not come: " << shot;

    // Each node's row (known by its serial number), once the list shows it;
    // the row's time changes with each packet of its node.
    struct Row {
        zvntest::TextShape id;
        int y;                     // the top of its band, once found
        std::vector<uint8_t> shown; // its band as last seen
        int changes;
    };
    std::vector<Row> rows;
    for (uint32_t s : nodes) {
        char id[16];
        std::snprintf(id, sizeof id, "x%08X", s);
        rows.push_back(Row{zvntest::TextShape(zvntest::tab_main_font(), id), -1, {}, 0});
    }
    zvntest::Picture pic;
    auto band = [&](const Row& r) { return pic.part(0, r.y, pic.width, r.id.height).rgb; };
    const bool listed = run.pump(
        [&] {
            pic = zvntest::window_picture(run.d, run.w);
            for (Row& r : rows)
                if ((r.y = zvntest::text_at(pic, r.id).second) < 0) return false;
            return true;
        },
        EVENT_WAIT_S);
    run.screenshot(shot, 0, 0);
    ASSERT_TRUE(listed) << "not every node is listed: " << shot;
    for (Row& r : rows) r.shown = band(r);
    // Every node's row showed two newer packets of it, unless a node shows
    // in two rows or a fourth row comes first.
    const zvntest::TextShape fourth(zvntest::tab_main_font(), "4:");
    auto more_rows = [&] {
        return zvntest::text_at(pic, fourth).second >= 0 ||
               std::any_of(rows.begin(), rows.end(), [&](const Row& r) { return zvntest::rows_showing(pic, r.id) > 1; });
    };
    const bool updated = run.pump(
        [&] {
            pic = zvntest::window_picture(run.d, run.w);
            for (Row& r : rows) {
                std::vector<uint8_t> now = band(r);
                if (now.empty() || now == r.shown) continue;
                r.shown = std::move(now);
                r.changes++;
            }
            return more_rows() || std::all_of(rows.begin(), rows.end(), [](const Row& r) { return r.changes >= 2; });
        },
        EVENT_WAIT_S);
    run.screenshot(shot, 0, 0);
    for (size_t i = 0; i < rows.size(); i++)
        EXPECT_EQ(1, zvntest::rows_showing(pic, rows[i].id)) << "rows of node " << i + 1 << ": " << shot;
    EXPECT_EQ(-1, zvntest::text_at(pic, fourth).second) << "a fourth row: " << shot;
    EXPECT_TRUE(updated) << "a row did not show its node's newer packets: " << shot;
}

} // namespace
