// The standard-firmware viewer: board rows, analog bands, the built-in test
// frames and the font cycle.
#include "apps/viewers/app_zorvane.hpp"

#include "core/cui/zvn_keys.hpp"
#include "viewer_rig.hpp"

using namespace ZVNCUI;
using namespace viewtest;

namespace {

// Tests read the app's own terminals through these helpers; board and log return one row as text,
// so an expected string also fixes the column layout.
class ZorVaneTest : public ViewerRig {
protected:
    void SetUp() override {
        ViewerRig::SetUp();
        // Language 1 is chosen before the app is built, so text picked while it starts is already
        // in the language the tests expect.
        ZVN::g_lang = 1;
        start<App_ZorVane>();
        step();
    }
    App_ZorVane& zv() { return static_cast<App_ZorVane&>(*app); }
    std::string board(int r) { return row_text(zv()._trm_board, r); }
    std::string log(int r) { return row_text(zv()._trm_log, r); }
};

TEST_F(ZorVaneTest, StartsWithLabelsTitleAndLegend) {
    EXPECT_EQ("TimCT  Id# SerialNo", board(0));
    EXPECT_EQ(" D1   D2   D3   D4", board(2));
    EXPECT_EQ(" A1   A2   A3   A4", board(4));
    EXPECT_EQ("", board(1));
    EXPECT_EQ("ZORVANE®KESTRA Std App (stat 0x81)", row_text(zv()._trm_title, 0));
    EXPECT_EQ("     --/Long:MENU          Font/test              --/RST", row_text(zv()._trm_nav, 0));
    EXPECT_EQ(19, zv()._trm_board.cols());
    EXPECT_EQ(6, zv()._trm_board.rows());
}

TEST_F(ZorVaneTest, StatusFrameShowsItsValuesAndLogLine) {
    ZVNTEST::ZorvaneReport r;
    r.lid = 0x05;
    r.source = 0x81ABCDEF;
    // Without the flag, 0x8123 is 0x0123, which is the 291 in the TimCT column.
    r.timestamp = 0x8123; // bit 15 is the flag
    // 0x05 is binary 0101: inputs 1 and 3 are set, so lamps 1 and 3 are filled and the log line
    // ends in DI=0101.
    r.di = 0x05;
    r.adc_hi[0] = 31; // 496 + 4 * lo
    r.adc_hi[1] = 62;
    r.adc_hi[2] = 93;
    // Two bits a channel, channel 1 lowest: 496 + 4 * 1 = 500, 992 + 4 * 2 = 1000, 1488 + 4 * 3 =
    // 1500.
    r.adc_lo = 0x01 | 0x02 << 2 | 0x03 << 4; // 500, 1000, 1500, absent
    frame(r.build());
    EXPECT_EQ("  291    5 81ABCDEF", board(1));
    EXPECT_EQ(" ●   〇   ●   〇", board(3));
    EXPECT_EQ(" 500 1000 1500 ----", board(5));
    EXPECT_EQ("PKT(0):Typ=1:Lq=150:Ad=81ABCDEF:ID=05:DI=0101", log(0));
    // Lamps: red and yellow for inputs 1 and 3, magenta for the clear ones.
    const ZVNTERM::GBuffer& lamps = zv()._trm_board.line(3);
    // The indices count cells, not display columns: a lamp is one cell however wide it is drawn,
    // so the lamps stand four apart.
    EXPECT_EQ(1, lamps[1].attr & 7);
    EXPECT_EQ(5, lamps[5].attr & 7);
    EXPECT_EQ(3, lamps[9].attr & 7);

    // A frame of another kind only rewrites the log line.
    receive(":0102X");
    EXPECT_EQ("PKT(1):Typ=0", log(0));
    EXPECT_EQ(" 500 1000 1500 ----", board(5));
}

TEST_F(ZorVaneTest, AnalogValuesAreColouredByBand) {
    // Each band limit is tried from both sides: 499 and 500, 999 and 1000, 1499 and 1500, 4999 and
    // 5000.
    const struct {
        uint16_t v;
        const char* text;
        int colour; // SGR colour number, -1 for none
    } cases[] = {
        {0, "   0", 4},    {499, " 499", 4},  {500, " 500", 2},  {999, " 999", 2},  {1000, "1000", 3},
        {1499, "1499", 3}, {1500, "1500", 1}, {4999, "4999", 1}, {5000, "----", -1}, {0xFFFF, "----", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.v);
        auto p = std::make_shared<ZVNFMT::ZvnPacketZorvane>();
        for (uint16_t& a : p->u16adc) a = c.v;
        // The packet goes straight into the app because a frame carries analog values in steps of
        // 4, and 499 or 999 could not be sent that way.
        zv()._pkt = p;
        zv().update_screen(false);
        EXPECT_EQ(std::string(c.text) + " " + c.text + " " + c.text + " " + c.text, board(5));
        // Below 1000 the first cell is a padding blank, so the colour has to cover the padding as
        // well as the digits.
        const ZVNTERM::GChar& g = zv()._trm_board.line(5)[0];
        const int want = c.colour >= 0 ? c.colour | ZVNTERM::ATTR_FG_SET | ZVNTERM::ATTR_BOLD : 0;
        EXPECT_EQ(want, g.attr);
    }
}

TEST_F(ZorVaneTest, ButtonBLongFeedsTheTestFramesInTurn) {
    // A frame half-received from the module does not swallow the test frame.
    receive(":78811501");
    // The first press gives DATA2, and DATA1 comes last, when the turn wraps around.
    const struct {
        const char* name;
        const char* time;
    } cases[] = {{"DATA2", "10117"}, {"DATA3", "10319"}, {"DATA1", " 9929"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        keys({KEY_BTN_B_LONG});
        step();
        EXPECT_EQ(std::string("TEST DATA: ") + c.name, log(0));
        EXPECT_EQ(std::string(c.time) + "  120 81000038", board(1));
    }
}

TEST_F(ZorVaneTest, ButtonBCyclesTheBoardFont) {
    // Font 11 is followed by 12 the first time and by 11 the second, so the next font cannot be
    // worked out from the current one alone.
    const uint8_t fonts[] = {11, 12, 13, 11, 11};
    for (uint8_t f : fonts) {
        SCOPED_TRACE(int(f));
        keys({KEY_BTN_B});
        step();
        EXPECT_EQ(f, zv()._trm_board.font_id);
        EXPECT_EQ("TimCT  Id# SerialNo", board(0)); // labels drawn again
        EXPECT_EQ(0u, log(0).find("Font: ")) << log(0);
        EXPECT_NE(std::string::npos, log(1).find("ID=" + std::to_string(f))) << log(1);
    }
}

TEST_F(ZorVaneTest, EscTwiceOrALongLeaves) {
    keys({KEY_ESC});
    step();
    EXPECT_EQ(0, request().first);
    // After 600 ms the first ESC no longer counts, so the next one is a first press again and
    // requests nothing.
    steps(600);
    keys({KEY_ESC});
    step();
    EXPECT_EQ(0, request().first);
    // 400 ms is still soon enough, and a right-button release serves as the second ESC.
    ZVNSYS::TestClock::advance(400);
    keys({mouse_code(MOUSE_R_UP, 5, 5)});
    step();
    EXPECT_EQ(std::make_pair(-1, 2), request());
    clear_request();
    keys({KEY_BTN_A_LONG, KEY_BTN_B});
    step();
    EXPECT_EQ(std::make_pair(-1, 2), request());
    EXPECT_EQ(1, ZVN::the_keyboard->count()); // A long returns at once
}

} // namespace
