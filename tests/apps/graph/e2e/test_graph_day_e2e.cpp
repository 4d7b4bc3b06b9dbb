// zvnkestra against the module simulator: sensor packets arrive, the user
// opens the node list of the Sensor Graph tab, picks a node and sees its
// day drawn as the 24-hour graph (pictures in tests/apps/graph/e2e/run).
#include <sys/stat.h>

#include <string>

#include <gtest/gtest.h>

#include "tests/support/zvn_packet_fixture.hpp"

// After gtest: X11 defines macros such as None and Bool.
#include "tests/support/zvn_program_run.hpp"

namespace {

// Pixels inside the upper plot (450 x 244 at 36, 54 on the 640 x 480
// screen): the grid lines of the full graph, and the red temperature line.
struct Plot {
    int grid = 0;
    int red_columns = 0;
};

Plot upper_plot(zvntest::ProgramRun& run) {
    Plot p;
    const zvntest::Picture pic = zvntest::window_picture(run.d, run.w);
    if (pic.width < 640 || pic.height < 480) return p;
    const int sx = pic.width / 640, sy = pic.height / 480;
    for (int x = 37; x < 485; x++) {
        bool red = false;
        for (int y = 55; y < 297; y++) {
            const uint8_t* c = pic.at(x * sx, y * sy);
            const int r = c[0], g = c[1], b = c[2];
            if (r > 0xC0 && r < 0xD0 && g > 0xC4 && g < 0xD4 && b > 0xC0 && b < 0xD0) p.grid++;
            if (r > 230 && g < 30 && b < 30) red = true;
        }
        p.red_columns += red;
    }
    return p;
}

TEST(GraphEndToEnd, NodeListLeadsToTheDaysGraph) {
    zvntest::SimulatorRun run("tests/apps/graph/e2e");
    mkdir((run.home + "/log").c_str(), 0700);
    ASSERT_TRUE(run.start("day_stderr.txt"));

    // The viewers, the graph app, its Sensor Graph item: the node list.
    run.choose({XK_1, XK_3, XK_2});
    run.wait(2);
    // A temperature/humidity tag, a reading a second.
    for (int i = 0; i < 5; i++) {
        ZVNTEST::JovBuilder j;
        j.seq = uint16_t(i);
        j.board = 6;
        j.source = 0x82000006;
        j.volt(3000).data_info(0x01).u16(0x01, 0, {uint16_t(2100 + 50 * i)}).u16(0x02, 0, {4000});
        run.sim.say(ZVNTEST::ascii_frame(j.build()));
        run.wait(1);
    }
    run.wait(1);
    run.screenshot(run.out_dir + "/day_node_list.png", 0, 0);
    const Plot list = upper_plot(run);

    // The first node, chosen: its day.
    run.choose({XK_Down, XK_Return});
    run.wait(2);
    run.screenshot(run.out_dir + "/day_graph.png", 0, 0);
    const Plot day = upper_plot(run);
    EXPECT_TRUE(run.stop_cleanly());

    EXPECT_LT(list.grid, 100) << "the node list shows the preview, without grid";
    EXPECT_GT(day.grid, 500) << "no 24-hour graph: " << run.out_dir << "/day_graph.png";
    EXPECT_GE(day.red_columns, 1) << "no temperature line";
}

} // namespace
