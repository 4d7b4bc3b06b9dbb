// The NESK and YUL pages: which packets they take, the NESK table of the
// nine newest, the YUL event art and acceleration means.
#include "core/cui/zvn_keys.hpp"
#include "viewer_rig.hpp"

using namespace viewtest;
using ZVNTEST::JovBuilder;

namespace {

// A temperature/humidity tag packet; negative values leave an entry out.
JovBuilder nesk(int mv = 3000, int temp = 2345, int hum = 5000, int mag = 0) {
    JovBuilder b;
    b.source = 0x82000006;
    b.lid = 3;
    b.board = 6;
    // Zero is a valid reading, so a negative number stands for a missing entry here, as it does
    // for humidity and magnet.
    if (mv >= 0) b.volt(uint16_t(mv));
    b.data_info(1, 2, 3);
    if (mag >= 0) b.u8(0x00, 0x00, {uint8_t(mag)});
    // Temperatures may be below zero, so -99999, which no int16_t can hold, marks the missing
    // entry. The casts keep the two's complement bits: -250 travels as 0xFF06.
    if (temp != -99999) b.u16(0x01, 0x00, {uint16_t(int16_t(temp))});
    if (hum >= 0) b.u16(0x02, 0x00, {uint16_t(hum)});
    return b;
}

// A motion tag packet with n samples (X of sample i from xs, cycled).
JovBuilder yul(int n, std::vector<int16_t> xs = {100}, int event_id = -1) {
    JovBuilder b;
    b.source = 0x82000005;
    b.lid = 4;
    b.board = 5;
    b.volt(2900);
    // An event packet has 0x80 set in this first value as well as the event entry added at the
    // end; both depend on event_id, so they agree.
    b.data_info(uint8_t(event_id >= 0 ? 0x81 : 0x01), 0, 0);
    b.u8(0x00, 0x00, {0x02});
    // Z is the sample's index, so a mean of Z tells which samples went into it. The index is also
    // what cycles through xs, which must not be empty.
    for (int i = 0; i < n; i++) b.sample(uint8_t(i), 4, xs[size_t(i) % xs.size()], -20, int16_t(i));
    if (event_id >= 0) b.event(0x21, uint8_t(event_id), 0);
    return b;
}

class TagPageTest : public ViewerRig {
protected:
    // No page is started here; each test calls start_monitor for the tab it needs, after the
    // language is set.
    void SetUp() override {
        ViewerRig::SetUp();
        ZVN::g_lang = 1;
    }
    void at(uint32_t ms, const JovBuilder& b) {
        // The packet is parsed one pass after it is queued, so the clock starts PASS_MS early for
        // the reception time to be ms. A smaller ms than PASS_MS would wrap, as the value is
        // unsigned.
        ZVNSYS::TestClock::set(ms - PASS_MS);
        frame(b.build());
    }
    std::string log0() { return row_text(z()._trm_log, 0); }
};

TEST_F(TagPageTest, PagesEnterWithTheirTitleLegendAndBanner) {
    const struct {
        int tab;
        const char* title;
        const char* banner;
    } cases[] = {
        {2, "ZORVANE®KESTRA Simple Monitor: YUL Packet Mon", "-- Interpret and display messages from ZORVANE YUL --"},
        {3, "ZORVANE®KESTRA Simple Monitor: NESK Packet Mon", "-- Interpret and display messages from ZORVANE NESK --"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tab);
        start_monitor(c.tab);
        EXPECT_EQ(c.title, title());
        EXPECT_EQ(c.banner, main_row(6));
        EXPECT_EQ("    --/Long:BACK             --/--                --/RST", row_text(z()._trm_nav, 0));
        EXPECT_EQ(16, z()._trm_log.rect.h);
    }
}

TEST_F(TagPageTest, EachPageTakesItsBoardsOnly) {
    auto board = [](uint8_t id, bool event_pkt) {
        JovBuilder b;
        b.source = 0x82000100;
        b.board = id;
        b.event_pkt = event_pkt;
        b.volt(3000);
        // The packet carries either an event or the data info, matching the flag set above.
        if (event_pkt) b.event(0x10, 1, 0);
        else b.data_info(0);
        return b;
    };
    const struct {
        int tab;
        uint8_t board;
        bool event_pkt;
        // Boards 6 and 5 are taken as plain data packets, by tabs 3 and 2; boards 2 and 3 are
        // taken as event packets. The same board with the other flag is refused, and so is the
        // other page's data board.
        bool taken;
    } cases[] = {
        {3, 6, false, true},  {3, 6, true, false}, {3, 2, true, true},  {3, 2, false, false}, {3, 5, false, false},
        {2, 5, false, true},  {2, 5, true, false}, {2, 3, true, true},  {2, 3, false, false}, {2, 6, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.tab) + " board " + std::to_string(c.board) + (c.event_pkt ? " event" : ""));
        start_monitor(c.tab);
        frame(board(c.board, c.event_pkt).build());
        EXPECT_EQ(c.taken, main_row(0).find("Packet (#0001") != std::string::npos) << main_row(0);
        if (!c.taken) {
            EXPECT_EQ(std::string::npos, log0().find(":EX(")) << log0();
        }
    }
}

TEST_F(TagPageTest, FramesOfOtherKindsAreCountedAndLoggedWithTheirKind) {
    // The NESK page counts from 1, the YUL page from 0.
    const struct {
        int tab;
        const char *first, *second;
    } cases[] = {{3, "PKT(1):Typ=1", "PKT(2):Typ=0"}, {2, "PKT(0):Typ=1", "PKT(1):Typ=0"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tab);
        start_monitor(c.tab);
        frame(ZVNTEST::ZorvaneReport{}.build());
        EXPECT_EQ(c.first, log0());
        // This payload fits no kind and is logged as type 0, yet it still moves the counter on by
        // one.
        receive(":0102X");
        EXPECT_EQ(c.second, log0());
        EXPECT_NE(std::string::npos, main_row(6).find("-- Interpret")); // the view is kept
    }
}

TEST_F(TagPageTest, NeskRowShowsItsCellsAndTheNewestRowFeedsTheLog) {
    start_monitor(3);
    // Chosen for two edges: 5049 ms rounds down to 5.0 s, where 5050 ms below gives 5.1, and a
    // humidity of 10050 is held at 10000, shown as 100.00 in the table and as 10000 in the log.
    at(5049, nesk(3000, 2345, 10050, 1));
    EXPECT_EQ("■ Packet (#0001, Typ:02)", main_row(0));
    EXPECT_EQ("  ID=03 AD=0x82000006 LQ=120 SQ=0258", main_row(1));
    EXPECT_EQ("｜TIME(s)｜ ID｜VCC(mV)｜TEMP(C)｜HUM (%)｜ MAG  ｜", main_row(3));
    EXPECT_EQ("｜    5.0｜  3｜  3000 ｜  23.45｜ 100.00｜[N po]｜", main_row(5));
    EXPECT_EQ("└-------┴---┴-------┴-------┴-------┴------┘", main_row(6));
    // The log's one row shows what follows the line end after the node's ids.
    EXPECT_EQ(":JOV_AMB:EX(1,2,3):VCC=3000:TMP=2345:HUM=10000:MAG=(N POLE)", log0());
    // The north label in white on red.
    EXPECT_EQ(0x9F, attr_of(z()._trm_main, 5, L'[') & 0xFF);

    // A magnet value of 0 reads None, a missing entry reads ----, and the unknown value 9 ends the
    // row after the humidity. Other missing entries leave blank cells. The temperature -5 must
    // print as -0.05: its whole part is 0, so the sign can't come from there.
    const struct {
        JovBuilder b;
        const char* row;
    } cases[] = {
        {nesk(3000, 2345, 5000, 0), "｜    5.1｜  3｜  3000 ｜  23.45｜  50.00｜ None ｜"},
        {nesk(3000, 2345, 5000, 2), "｜    5.1｜  3｜  3000 ｜  23.45｜  50.00｜[S po]｜"},
        {nesk(3000, 2345, 5000, 9), "｜    5.1｜  3｜  3000 ｜  23.45｜  50.00"},
        {nesk(-1, 2345, 5000, 0), "｜    5.1｜  3｜         ｜  23.45｜  50.00｜ None ｜"},
        {nesk(3000, -99999, -1, -1), "｜    5.1｜  3｜  3000 ｜         ｜         ｜ ---- ｜"},
        {nesk(2500, -250, 0, 0), "｜    5.1｜  3｜  2500 ｜  -2.50｜   0.00｜ None ｜"},
        {nesk(2500, -5, 0, 0), "｜    5.1｜  3｜  2500 ｜  -0.05｜   0.00｜ None ｜"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        at(5050, c.b);
        // The newest packet takes the top data row, so row 5 is the right one for each case while
        // the older ones move down.
        EXPECT_EQ(c.row, main_row(5));
    }
}

TEST_F(TagPageTest, PayloadsLongerThan255BytesAreDecodedWhole) {
    start_monitor(3);
    JovBuilder b = nesk(3100);
    // The 250 filler bytes bring the payload above 255, where a length kept in 8 bits would wrap,
    // for example 260 to 4. The readings must still come out right.
    b.raw_entry(ZVNTEST::JOV_RAW, 0x77, 0x00, Bytes(250, 0x5A));
    // Guards the test itself: with a shorter payload the check below would prove nothing about
    // long ones.
    ASSERT_GT(b.build().size(), 255u);
    at(8000, b);
    EXPECT_EQ("｜    8.0｜  3｜  3100 ｜  23.45｜  50.00｜ None ｜", main_row(5));
}

TEST_F(TagPageTest, NeskTableKeepsTheNineNewestNewestFirst) {
    start_monitor(3);
    // Ten packets for nine rows: the voltages 3010 down to 3002 stay, and 3001, the oldest, drops
    // out.
    for (int i = 1; i <= 10; i++) at(uint32_t(i) * 1000, nesk(3000 + i));
    EXPECT_EQ("■ Packet (#0010, Typ:02)", main_row(0));
    for (int r = 0; r < 9; r++) {
        SCOPED_TRACE(r);
        EXPECT_NE(std::string::npos, main_row(5 + r).find("｜  " + std::to_string(3010 - r) + " ")) << main_row(5 + r);
    }
    // Data rows run from 5 to 13, so the closing border follows directly on row 14.
    EXPECT_EQ(0u, main_row(14).find("└"));
}

TEST_F(TagPageTest, AmbientEventShowsNoMagnetAndItsEvent) {
    start_monitor(3);
    JovBuilder b;
    b.source = 0x82000002;
    b.board = 2;
    b.event_pkt = true;
    // There is no magnet entry, hence the ---- cell, and no data info, hence EX(0,255,255) in the
    // log. The event's id 0x11 is logged in decimal as 17.
    b.volt(3300).u16(0x01, 0x00, {2000}).u16(0x02, 0x00, {4000}).event(0x05, 0x11, 0);
    at(7000, b);
    EXPECT_EQ("｜    7.0｜  1｜  3300 ｜  20.00｜  40.00｜ ---- ｜", main_row(5));
    EXPECT_NE(std::string::npos, log0().find(":EVENT:ID=17:JOV_AMB:EX(0,255,255):EVENT=17")) << log0();
}

TEST_F(TagPageTest, YulShowsVoltMagnetAndTheMeanOfEightSamples) {
    start_monitor(2);
    // The mean covers the first eight of the ten samples. X sums to 8001, and 8001 >> 3 is 1000; Z
    // sums 0 to 7 to 28, and 28 >> 3 is 3. All ten would give a Z of 4.
    frame(yul(10, {1000, 1000, 1000, 1000, 1000, 1000, 1000, 1001}).build());
    EXPECT_EQ("■ Packet (#0001, Type:02)", main_row(0));
    EXPECT_EQ("■ Volt VCC=2900mV", main_row(8));
    EXPECT_EQ("■ MAGS po", main_row(10));
    EXPECT_EQ("■ Accel(Smpl=10, RateID=04)", main_row(12));
    EXPECT_EQ("   X=1000mG, Y=-020mG, Z=0003mG", main_row(13));
    EXPECT_EQ(":YUL:EX(1,0,0):VCC=2900:MAG=(S POLE)DUZ:SAMPLES=10:SR=4:(1000,-20,3)", log0());

    const struct {
        int n;
        std::vector<int16_t> xs;
        const char* row13;
        bool means;
    } cases[] = {
        {8, {-1}, "   X=-001mG, Y=-020mG, Z=0003mG", true},
        {8, {-3, -4}, "   X=-004mG, Y=-020mG, Z=0003mG", true}, // -28 >> 3 = -4 (rounded down)
        {7, {100}, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row13);
        frame(yul(c.n, c.xs).build());
        EXPECT_EQ(c.row13, main_row(13));
        EXPECT_EQ(c.means, log0().find(":(") != std::string::npos) << log0();
        if (c.n == 7) {
            EXPECT_EQ("■ Accel(Smpl=07, RateID=04)", main_row(12));
        }
    }
}

TEST_F(TagPageTest, YulEventsDrawTheirArt) {
    const struct {
        int id;
        int lang;
        const char* name;
        const char* art[3];
        // Zero where the event has no art, which skips the colour check.
        wchar_t mark; // a character of the second art line
    } cases[] = {
        {1, 1, "Dice", {"　　　", "　●　", "　　　"}, L'●'},
        {6, 0, "ダイス", {"●　●", "●　●", "●　●"}, L'●'},
        {8, 1, "SHAKE", {"    _____     SHAKE!", "(( ⇔___/| ))", "   |____|/"}, L'⇔'},
        {16, 1, "MOVE", {"    _____     ACCEL!", " ⊃★___/|", "   |____|/ ミ"}, L'★'},
        {7, 1, "その他", {"", "", ""}, 0},
        {7, 0, "その他", {"", "", ""}, 0},
        {255, 1, "その他", {"", "", ""}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        ZVN::g_lang = c.lang;
        start_monitor(2);
        frame(yul(1, {5}, c.id).build());
        const std::string head = main_row(3);
        EXPECT_NE(std::string::npos, head.find(c.name)) << head;
        for (int i = 0; i < 3; i++) {
            // The art starts at column 16 of rows 4 to 6, so the text to its left is kept out of
            // the comparison.
            EXPECT_EQ(c.art[i], text_from(z()._trm_main, 4 + i, 16)) << main_row(4 + i);
        }
        if (c.mark) {
            // The single pip of the one has a colour byte of its own; the other marks, the pips of
            // the six among them, share 0xF8. Row 5 is the second art line.
            EXPECT_EQ(c.id == 1 ? 0xF9 : 0xF8, attr_of(z()._trm_main, 5, c.mark) & 0xFF);
        }
    }
    ZVN::g_lang = 1;
    start_monitor(2);
    // An id between the two dice cases above also counts as Dice, and the heading prints the id
    // and the source as two hex digits each.
    frame(yul(1, {5}, 3).build());
    EXPECT_EQ("■ EVENT(ID = 0x 03 SRC = 0x 21) = Dice", main_row(3));
}

} // namespace
