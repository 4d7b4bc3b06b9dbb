// zvnkestra against the module simulator on its FTDI socket, the module
// sending sensor packets of three nodes by its script: choose the adapter,
// open the packet monitor from the root menu, choose the packet list and see
// one row per node in the window. The pictures are saved in the build tree
// (tests/apps/viewers/e2e/run).
#include <string>

#include <gtest/gtest.h>

#include "tests/support/zvn_packet_fixture.hpp"

// After gtest: X11 defines macros such as None and Bool.
#include "tests/support/zvn_program_run.hpp"

namespace {

// A data packet of the magnet board from node `serial`.
std::string node_payload_hex(uint32_t serial) {
    ZVNTEST::JovBuilder b;
    b.source = serial;
    b.volt(3000).data_info(0).u8(0x00, 0x00, {0x01});
    return ZVNTEST::hex(b.build());
}

TEST(ViewersEndToEnd, PacketListShowsARowPerNode) {
    ZVNMODSIM::Simulator::Options opt;
    std::string script = "@every 150\n";
    for (uint32_t s : {0x82000001u, 0x82000002u, 0x82000003u}) script += "@frame " + node_payload_hex(s) + "\n";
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

    // Rows 1 to 3 of the list (20 pixels each from y 40) hold text; row 4
    // none, also after every node has sent twice more.
    auto row_lit = [&](int r) { return run.screenshot(shot, 40 + 20 * r, 60 + 20 * r) > 150; };
    run.pump([&] { return row_lit(0) && row_lit(1) && row_lit(2); }, 60);
    uint64_t loop_bytes = 0;
    for (const ZVNMODSIM::ScriptStep& st : opt.module.script.steps) loop_bytes += st.bytes.size();
    const uint64_t later = run.sim.bytes_sent() + 2 * loop_bytes;
    run.pump([&] { return run.sim.bytes_sent() >= later; }, 60);
    for (int r = 0; r < 3; r++) EXPECT_TRUE(row_lit(r)) << "no text in row " << r + 1;
    EXPECT_LT(run.screenshot(shot, 100, 120), 20) << "a fourth row";
}

} // namespace
