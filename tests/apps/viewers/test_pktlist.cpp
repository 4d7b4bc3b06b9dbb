// The packet list: intake rows and log lines, the time field, pages and the
// selection, the sorts, solo mode and the muted log after a sort; the title
// drawn only when it changes; the model finding its nodes after sorts.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <utility>
#include <vector>

#include "core/cui/zvn_keys.hpp"
#include "viewer_rig.hpp"

using namespace ZVNCUI;
using namespace viewtest;
using View = App_Zuvurir::SCR_ZUVURIR::pkt_data_and_view;

namespace {

class PacketListTest : public ViewerRig {
protected:
    void SetUp() override {
        ViewerRig::SetUp();
        ZVN::g_lang = 1;
        start_monitor(1);
    }
    App_Zuvurir::SCR_ZUVURIR& scr() { return static_cast<App_Zuvurir::SCR_ZUVURIR&>(*z()._hndlr_dc); }
    View& view() { return scr()._view; }
    // A node's packet received at the virtual time ms.
    void node_at(uint32_t ms, uint32_t serial, uint8_t lid = 1, uint8_t lqi = 120, uint16_t mv = 3000) {
        ZVNSYS::TestClock::set(ms - PASS_MS); // parsed one pass later
        frame(node_packet(serial, lid, lqi, mv));
    }
    // The serials of the rows shown, top to bottom.
    std::vector<uint32_t> shown() {
        std::vector<uint32_t> r;
        for (int i = 0; i < z()._trm_main.rows(); i++) {
            const std::string s = main_row(i);
            const size_t x = s.find("/x");
            if (x != std::string::npos) r.push_back(uint32_t(std::stoul(s.substr(x + 2, 8), nullptr, 16)));
        }
        return r;
    }
};

TEST_F(PacketListTest, EntersWithItsLayoutBannerTitleAndLegend) {
    EXPECT_EQ(20, z()._trm_main.rows());
    EXPECT_EQ(400, z()._trm_main.rect.h);
    // 56 columns without wrap: the banner's end is cut.
    EXPECT_EQ("-- Displays packet information received in ZORVANE Fenra", main_row(6));
    EXPECT_EQ("ZORVANE®KESTRA Simple Mon: Zuvurir : [1/1]", title());
    EXPECT_EQ("     ↑/Long:BACK         ELECT/SORT              ↓/RST", row_text(z()._trm_nav, 0));
    steps(40);
    save_screen("pktlist_entered");
}

TEST_F(PacketListTest, OneRowPerNodeUpdatedInPlaceAndNewNodesAtTheEnd) {
    node_at(12345, 0x82000001, 5, 100, 3100);
    EXPECT_EQ(" 1:JOV  5/x82000001 100Lq 3100mV   12.3s", main_row(0));
    EXPECT_EQ("", main_row(6)); // the first list redraw erased the banner
    const std::string log = log_text();
    EXPECT_NE(std::string::npos, log.find(":Typ=2:Lq=100:Ad=82000001(05),Tms=12345")) << log;

    node_at(20000, 0x82000002, 6);
    node_at(30000, 0x82000001, 5, 90, 3050);
    EXPECT_EQ(" 1:JOV  5/x82000001  90Lq 3050mV   30.0s", main_row(0));
    EXPECT_EQ(std::vector<uint32_t>({0x82000001, 0x82000002}), shown());

    keys({KEY_BTN_B_LONG}); // sort by LID: already in order
    step();
    node_at(40000, 0x82000003, 1);
    EXPECT_EQ(std::vector<uint32_t>({0x82000001, 0x82000002, 0x82000003}), shown());
}

TEST_F(PacketListTest, PacketsNotListedAreStillLogged) {
    // Bit 31 of the serial clear (no kind's layout lets one through): no entry.
    auto low = std::make_shared<ZVNFMT::ZvnPacketZorvane>();
    low->u32addr_src = 0x02000001;
    EXPECT_FALSE(view().add_entry(low));
    EXPECT_EQ(0, view()._entry_count);
    // A payload no kind fits, typed on the keyboard.
    text_keys(":0102X");
    step();
    EXPECT_NE(std::string::npos, log_text().find(":Typ=0")) << log_text();
    EXPECT_EQ(std::string::npos, log_text().find(":Lq="));
    EXPECT_TRUE(shown().empty());
    EXPECT_EQ("ZORVANE®KESTRA Simple Mon: Zuvurir : [1/1]", title());
}

TEST_F(PacketListTest, LogCountsFramesAcrossVisits) {
    node_at(1000, 0x82000001);
    const std::string first = log_text();
    unsigned n = 0;
    ASSERT_EQ(1, std::sscanf(first.c_str(), "PKT(%u)", &n)) << first;
    z().request_tab(0);
    step();
    z().request_tab(1);
    step();
    node_at(2000, 0x82000001);
    EXPECT_EQ(0u, log_text().find("PKT(" + std::to_string(n + 1) + ")")) << log_text();
}

TEST_F(PacketListTest, TimeFieldRoundsToTenthsAndWraps) {
    const std::pair<uint32_t, const char*> cases[] = {
        {12345, "   12.3s"}, {5049, "    5.0s"}, {5050, "    5.1s"}, {9999949, " 9999.9s"}, {9999960, "    0.0s"},
    };
    for (const auto& [ms, want] : cases) {
        SCOPED_TRACE(ms);
        node_at(ms, 0x82000001);
        const std::string row = main_row(0);
        EXPECT_EQ(want, row.substr(row.size() - 8));
    }
}

TEST_F(PacketListTest, SelectionWrapsAndShowsItsPage) {
    // No entries: Up keeps 0, Down gives 1 with nothing highlighted.
    keys({KEY_BTN_A});
    step();
    EXPECT_EQ(0, view()._selected);
    keys({KEY_BTN_C});
    step();
    EXPECT_EQ(1, view()._selected);
    keys({KEY_ENTER});
    step();
    EXPECT_FALSE(view()._b_solo);

    for (uint32_t i = 0; i < 45; i++) node_at(1000 + i, 0x82000100 + i);
    EXPECT_EQ("ZORVANE®KESTRA Simple Mon: Zuvurir : [1/3]", title());
    struct Step {
        int key;
        int selected, page;
    } steps_[] = {
        {KEY_UP, 45, 2},   {KEY_DOWN, 1, 0},    {KEY_UP, 45, 2},  {KEY_UP, 44, 2},  {KEY_LEFT, 20, 1},
        {KEY_DOWN, 21, 1}, {KEY_RIGHT, 40, 2},  {KEY_RIGHT, 0, 0}, {KEY_LEFT, 40, 2}, {KEY_DOWN, 41, 2},
    };
    view()._selected = 1;
    for (const Step& s : steps_) {
        SCOPED_TRACE(s.key);
        keys({s.key});
        step();
        EXPECT_EQ(s.selected, view()._selected);
        EXPECT_EQ(s.page, view()._page);
    }
    EXPECT_EQ("ZORVANE®KESTRA Simple Mon: Zuvurir : [3/3]", title());
    // Row 41 is highlighted on its page (the first row of page 3).
    const ZVNTERM::GBuffer& l = z()._trm_main.line(0);
    EXPECT_TRUE(l[4].attr & ZVNTERM::ATTR_REVERSE);
    EXPECT_EQ(0u, main_row(0).find("41:"));
}

TEST_F(PacketListTest, FiveSortsInTurnKeepEqualKeysInOrder) {
    // serial, lid, lqi, mV, reception time
    struct Node {
        uint32_t serial;
        uint8_t lid, lqi;
        uint16_t mv;
        uint32_t ms;
    } nodes[] = {
        {0x82000003, 2, 50, 3000, 1000},
        {0x82000001, 1, 200, 2500, 3000},
        {0x82000002, 2, 50, 2500, 2000},
        {0x82000004, 1, 200, 3300, 3000},
    };
    for (const Node& n : nodes) node_at(n.ms, n.serial, n.lid, n.lqi, n.mv);
    struct Sort {
        const char* name;
        std::vector<uint32_t> order;
    } sorts[] = {
        {"LID", {0x82000001, 0x82000004, 0x82000003, 0x82000002}},
        {"SerialNo", {0x82000001, 0x82000002, 0x82000003, 0x82000004}},
        {"Link Quality", {0x82000001, 0x82000004, 0x82000002, 0x82000003}},
        {"Vcc mV", {0x82000001, 0x82000002, 0x82000003, 0x82000004}},
        {"Time s", {0x82000001, 0x82000004, 0x82000002, 0x82000003}},
        {"LID", {0x82000001, 0x82000004, 0x82000002, 0x82000003}},
    };
    for (const Sort& s : sorts) {
        SCOPED_TRACE(s.name);
        keys({KEY_BTN_B_LONG});
        step();
        EXPECT_EQ(s.order, shown());
        EXPECT_EQ("Sorted by [" + std::string(s.name) + "]", row_text(z()._trm_log, 0));
    }
}

TEST_F(PacketListTest, LogIsMutedForThreeSecondsAfterASort) {
    node_at(1000, 0x82000001);
    keys({KEY_BTN_B_LONG});
    step();
    const uint32_t sorted_at = now();
    node_at(sorted_at + 2000, 0x82000002);
    EXPECT_EQ("Sorted by [LID]", row_text(z()._trm_log, 0));
    EXPECT_EQ(2u, shown().size()); // still listed
    node_at(sorted_at + 3010, 0x82000003);
    EXPECT_EQ(0u, log_text().find("PKT(")) << log_text();
    EXPECT_NE(std::string::npos, log_text().find("Ad=82000003"));
}

TEST_F(PacketListTest, SoloViewKeepsTheNodesLast32Packets) {
    node_at(1000, 0x82000001);
    node_at(1100, 0x82000002);
    keys({KEY_DOWN, KEY_DOWN, KEY_BTN_B});
    step();
    ASSERT_TRUE(view()._b_solo);
    EXPECT_EQ("     --/Long:BACK            --/--                --/RST", row_text(z()._trm_nav, 0));
    EXPECT_EQ("ZORVANE®KESTRA Simple Mon: Zuvurir : ---", title());
    for (int i = 1; i < 40; i++) node_at(2000 + 100 * uint32_t(i), 0x82000002, 1, uint8_t(i));
    // Another node updates its entry without a redraw.
    const std::string before = main_row(0);
    node_at(9000, 0x82000001, 1, 7);
    EXPECT_EQ(before, main_row(0));
    EXPECT_EQ(7, view()._entries[0]->u8lqi);

    EXPECT_EQ(32, view()._solo_ring.count());
    // 19 newest, oldest first: LQI 21 to 39; average over 32 (LQI 8 to 39).
    EXPECT_NE(std::string::npos, main_row(0).find(" 21Lq")) << main_row(0);
    EXPECT_NE(std::string::npos, main_row(18).find(" 39Lq")) << main_row(18);
    EXPECT_EQ("Total=40pkt LQav=23(of32)", main_row(19));

    keys({KEY_ESC});
    step();
    EXPECT_FALSE(view()._b_solo);
    EXPECT_EQ(0, view()._solo_ring.count());
    EXPECT_EQ(std::vector<uint32_t>({0x82000001, 0x82000002}), shown());
    EXPECT_EQ(0, request().first);
}

TEST_F(PacketListTest, TitleIsDrawnOnlyWhenItsTextChanges) {
    const auto node = [&](uint32_t n) { node_at(now() + 10, 0x82000000u + n); };
    const struct {
        const char* what;
        std::function<void()> act;
        const char* status;
        bool drawn;
    } cases[] = {
        {"a first node", [&] { node(1); }, "[1/1]", false},
        {"the same node again", [&] { node(1); }, "[1/1]", false},
        {"a full page", [&] { for (uint32_t n = 2; n <= 20; n++) node(n); }, "[1/1]", false},
        {"a node on a second page", [&] { node(21); }, "[1/2]", true},
        {"the next page", [&] { keys({KEY_RIGHT}); step(); }, "[2/2]", true},
        {"a node of the first page", [&] { node(3); }, "[2/2]", false},
    };
    steps(40);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        M5.Lcd.clear_row_flags();
        c.act();
        steps(40);
        EXPECT_EQ(std::string("ZORVANE®KESTRA Simple Mon: Zuvurir : ") + c.status, title());
        bool drawn = false;
        for (int y = 0; y < z()._trm_title.rect.h; y++) drawn |= M5.Lcd.is_row_changed(y);
        EXPECT_EQ(c.drawn, drawn);
    }
}

// The model alone: after sorts by each key, a packet of every node, and of
// nodes added after a sort, lands on that node's row.
TEST(PacketListModel, SortsKeepEveryNodeFound) {
    View v;
    // Few distinct values, so that every key has ties.
    const auto packet = [](uint32_t serial, uint32_t n) {
        const Bytes b = node_packet(serial, uint8_t(n % 4), uint8_t(n * 7 % 3 * 90), uint16_t(2500 + n % 5 * 100));
        ZVNFMT::spZvnPacket p = ZVNFMT::newZvnPacket(b.data(), uint32_t(b.size()));
        p->u32tick = n % 6 * 1000;
        return p;
    };
    const auto serials = [&] {
        std::vector<uint32_t> s;
        for (int r = 0; r < v._entry_count; r++) s.push_back(v._entries[r]->u32addr_src);
        return s;
    };
    // A new packet of every node: each on its own row, no row added.
    uint32_t round = 0;
    const auto every_node_found = [&] {
        const std::vector<uint32_t> rows = serials();
        round++;
        for (size_t r = 0; r < rows.size(); r++) {
            const ZVNFMT::spZvnPacket p = packet(rows[r], uint32_t(r) + round);
            EXPECT_TRUE(v.add_entry(p));
            EXPECT_EQ(p.get(), v._entries[int(r)].get()) << std::hex << rows[r];
        }
        EXPECT_EQ(rows, serials());
    };
    for (uint32_t i = 0; i < 40; i++) v.add_entry(packet(0x82000000u + i * 37 % 40, i));
    uint32_t next = 0x82000100u;
    // The order a stable sort by the field of key k gives.
    const auto stable_order = [&](int k) {
        std::vector<std::pair<uint32_t, uint32_t>> rows; // field, serial
        for (int r = 0; r < v._entry_count; r++) {
            const ZVNFMT::ZvnPacket& p = *v._entries[r];
            const uint32_t f[] = {p.u8id_src, p.u32addr_src, p.u8lqi, p.u16volt, p.u32tick};
            rows.emplace_back(f[k], p.u32addr_src);
        }
        const bool high_first = k == 2 || k == 4;
        std::stable_sort(rows.begin(), rows.end(), [&](const auto& a, const auto& b) {
            return high_first ? a.first > b.first : a.first < b.first;
        });
        std::vector<uint32_t> s;
        for (const auto& r : rows) s.push_back(r.second);
        return s;
    };
    for (int sort = 0; sort < 2 * View::SORT_KEYS; sort++) {
        SCOPED_TRACE(sort);
        const std::vector<uint32_t> want = stable_order(v._sort_key);
        v.sort_entries();
        EXPECT_EQ(want, serials());
        every_node_found();
        // A new node goes to the end and is found there.
        const int count = v._entry_count;
        EXPECT_TRUE(v.add_entry(packet(next, round)));
        ASSERT_EQ(count + 1, v._entry_count);
        EXPECT_EQ(next++, v._entries[count]->u32addr_src);
        every_node_found();
    }
}

} // namespace
