// The accelerometer tab headless: the sample period estimate, the due test
// across the tick's wrap, gap markers, node slots, the per-node CSV, the
// demo's spectrum, the window rules, HOLD and the snapshot CSV; a full disk
// and a log folder that is not there under the per-node CSV and the snapshot.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cerrno>
#include <cmath>
#include <complex>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "apps/graph/app_graph.hpp"
#include "apps/graph/scr_yul_fifo.hpp"
#include "apps/graph/yul_fft.hpp"
#include "core/utils/zvn_queue.hpp"
#include "host/zvn_file/zvn_cwd.hpp"
#include "tests/support/file_size_limit.hpp"
#include "tests/support/shell/shell_fixture.hpp"
#include "tests/support/shell/shell_opener.hpp"
#include "tests/support/zvn_packet_fixture.hpp"

namespace fs = std::filesystem;
using namespace ZVNTEST;
using Scr = App_Graph::SCR_YUL_FIFO;
using XYZT = Scr::XYZT;

namespace {

// Runs the accelerometer tab without hardware: packets are queued as serial bytes, the log folder
// is a temporary one, and the tests read the screen's slots, terminals and files. Each slot has a
// pend queue of samples waiting for their time and a disp queue of samples already released.
class YulFifo : public shelltest::ShellFixture {
protected:
    ZVNUTILS::SmplBuf_WChar saved_log;
    fs::path log;

    void SetUp() override {
        ShellFixture::SetUp();
        // 1 selects the English messages that the tests compare; two tests switch to 0 to check
        // the Japanese ones.
        ZVN::g_lang = 1;
        saved_log = ZVN::the_cwd._dir_log;
        log = dir / "log";
        fs::create_directories(log);
        // The << below appends, so the old path must be emptied first.
        ZVN::the_cwd._dir_log.resize(0);
        ZVN::the_cwd._dir_log << log.string().c_str();
        the_uart_queue.clear();
    }
    void TearDown() override {
        ShellFixture::TearDown();
        // The queue, the_cwd and their contents are global and outlive a test, so leftover bytes
        // and the temporary path must not reach the next one.
        the_uart_queue.clear();
        ZVN::the_cwd._dir_log = saved_log;
    }
    App_Graph& graph() { return static_cast<App_Graph&>(*app); }
    // Starts the app again on each call and returns its screen. The check on _scr_id comes before
    // the cast, which is valid only for this screen type.
    Scr& screen() {
        start<App_Graph>(1);
        pass();
        EXPECT_EQ(graph()._hndlr_dc->_scr_id, Scr::SCR_ID);
        return static_cast<Scr&>(*graph()._hndlr_dc);
    }
    // Only queues the packet as an ASCII frame. It is parsed later, by pass() or run(), or by a
    // loop over parse_a_byte() where a test wants the samples still waiting in pend.
    void receive(const Bytes& payload) {
        for (char c : ascii_frame(payload)) the_uart_queue.push(uint8_t(c));
    }
    std::string pkt_row() { return shelltest::row_text(graph()._trm_log, 0); }
    std::string main_row(int r) { return shelltest::row_text(graph()._trm_main, r); }

    // Sensor-tag packet of sensor type 0x35 with n samples (x = 100 i, y = -i, z = 1000).
    static Bytes tag(uint32_t source, uint16_t seq, int n) {
        // The fifth and sixth bytes come back in the packet trace, as M=12 and Ct=n. Three 16-bit
        // values per sample follow.
        Bytes d = {0, 0, 0, 0, 0x12, uint8_t(n)};
        for (int i = 0; i < n; i++) {
            put16(d, uint16_t(100 * i));
            put16(d, uint16_t(-i));
            put16(d, 1000);
        }
        return tag_packet(0x81000001, source, 1, 100, seq, 0x35, 100, d);
    }
    // Motion-board packet with n samples.
    static Bytes board(uint32_t source, uint16_t seq, int n = 16) {
        JovBuilder j;
        j.board = 3;
        j.event_pkt = true;
        j.source = source;
        j.seq = seq;
        j.volt(3000);
        // The second argument, 4, is the one printed as SR=4 in the trace. n may be 0, which gives
        // a packet without samples.
        for (int i = 0; i < n; i++) j.sample(uint8_t(i), 4, int16_t(10 * i), int16_t(-10 * i), 1000);
        return j.build();
    }
    // Motion-tag packet with n samples.
    static Bytes motion_tag(uint32_t source, uint16_t seq, int n) {
        JovBuilder j;
        j.board = 5;
        j.source = source;
        j.seq = seq;
        j.volt(3000).data_info(0x00);
        for (int i = 0; i < n; i++) j.sample(uint8_t(i), 2, int16_t(i), 0, 1000);
        return j.build();
    }
    static int gaps(Scr::Queue& q) {
        int n = 0;
        for (int i = 0; i < q.count(); i++) n += q._at(i).is_gap();
        return n;
    }
    static std::vector<std::string> lines(const fs::path& p) {
        std::vector<std::string> r;
        std::ifstream f(p);
        for (std::string l; std::getline(f, l);) r.push_back(l);
        return r;
    }
    std::vector<fs::path> files(const std::string& prefix) {
        std::vector<fs::path> r;
        for (auto& e : fs::directory_iterator(log))
            if (e.path().filename().string().rfind(prefix, 0) == 0) r.push_back(e.path());
        return r;
    }
    // A history of n samples 10 ms apart, the current node.
    static Scr::_DATA& fill(Scr& s, int n, uint32_t sid = 0x81111111) {
        const int slot = s.locate_data_buffer(sid, true);
        Scr::_DATA& d = s._slots[slot];
        // Puts the newest sample 10 ms before now, so the history ends just in time to count as
        // current. The samples share one packet time, t0, and are numbered by their index in seq.
        const uint32_t t0 = ZVNSYS::u32GetTick_ms() - uint32_t(10 * n);
        for (int i = 0; i < n; i++)
            d.disp->_push(XYZT{i, -i, 1000, t0 + uint32_t(10 * i), int32_t(t0), uint16_t(i)});
        return d;
    }
};

// The expected period is the sum of the usable intervals times 1024, divided by intervals * n - 1.
// Three arrivals 160 ms apart with n = 8 give 320 * 1024 / 15 = 21845. The default is 10240, 10 ms
// in the same unit.
TEST_F(YulFifo, PeriodEstimateFollowsTheArrivals) {
    struct Case {
        const char* name;
        std::vector<uint32_t> arrivals;
        int n;
        int32_t last;
    };
    // The edge cases: two arrivals still give the default, and so does n = 1 with one usable
    // interval, where the divisor 1 * 1 - 1 would be 0. An interval of 3000 ms is left out, and a
    // step backwards turns into a huge unsigned difference and is left out too.
    const Case cases[] = {
        {"first_two_default", {1000, 1160}, 8, 10240},
        {"steady_160ms_8", {1000, 1160, 1320}, 8, 160 * 2 * 1024 / 15},
        {"ten_steady", {0, 160, 320, 480, 640, 800, 960, 1120, 1280, 1440}, 8, 160 * 9 * 1024 / 71},
        {"eleventh_drops_oldest", {0, 5000, 5160, 5320, 5480, 5640, 5800, 5960, 6120, 6280, 6440}, 8,
         160 * 9 * 1024 / 71},
        {"long_intervals_skipped", {1000, 4000, 4100, 7000}, 10, 100 * 1024 / 9},
        {"nothing_qualifies", {1000, 4000, 7000}, 10, 10240},
        {"one_sample_k_1", {1000, 1100, 5000}, 1, 10240},
        {"across_the_wrap", {0xFFFFFF00u, 0xFFFFFFA0u, 0x40u}, 4, 320 * 1024 / 7},
        {"backwards_counts_as_long", {5000, 4000, 4100}, 4, 100 * 1024 / 3},
    };
    Scr& s = screen();
    for (const Case& c : cases) {
        // A fresh slot for each case, since the arrivals are remembered in it and would otherwise
        // run into the next case.
        s._slots[0] = Scr::_DATA{};
        s._slots[0].alloc_data(0x81000001);
        int32_t p = 0;
        for (uint32_t t : c.arrivals) p = s.assume_sample_period_us(0, t, c.n);
        EXPECT_EQ(p, c.last) << c.name;
    }
    // Slot 1 is free, and 4 and -1 lie outside the four slots. All three must answer 0 instead of
    // the default period.
    EXPECT_EQ(s.assume_sample_period_us(1, 100, 8), 0) << "free slot";
    EXPECT_EQ(s.assume_sample_period_us(4, 100, 8), 0);
    EXPECT_EQ(s.assume_sample_period_us(-1, 100, 8), 0);
}

TEST_F(YulFifo, DueTestIsSafeAcrossTheWrap) {
    struct Case {
        uint32_t t, now;
        bool due;
    };
    // Times are compared by their unsigned difference. A sample up to 2^27 ms ahead waits, and
    // anything beyond that counts as late: 5 - 0xFFFFFFF0 wraps to 21, so it waits, while
    // 0xFFFFFFF8 - 10 is a huge number, so it is due.
    const Case cases[] = {
        {1000, 1000, true},
        {1001, 1000, false},
        {1000 + 0x8000000u, 1000, false}, // 2^27 ahead: still waits
        {1001 + 0x8000000u, 1000, true},
        {999, 1000, true},
        {5, 0xFFFFFFF0u, false}, // after the wrap, 21 ms ahead
        {0xFFFFFFF8u, 10, true}, // before the wrap, 18 ms late
        {0xFFFFFFF0u, 0xFFFFFFF0u, true},
    };
    for (const Case& c : cases) {
        XYZT s{1, 2, 3, c.t, 1, 0};
        EXPECT_EQ(Scr::is_due(s, c.now), c.due) << c.t << " at " << c.now;
    }
    EXPECT_TRUE(Scr::is_due(XYZT{}, 0)) << "a gap marker is always due";

    // Samples of one packet received 30 ms before the wrap come out one by
    // one, across it; the one that falls on time 0 gets 1 (0 marks a gap).
    Scr& s = screen();
    // 30 ms before the tick wraps to 0. The eight samples 10 ms apart then fall at -30, -20, -10,
    // 0, 10, 20, 30 and 40.
    ZVNSYS::TestClock::set(0xFFFFFFE2u);
    receive(board(0x81000002, 1, 8));
    // Parses the bytes directly instead of calling pass(), so that all eight samples can be
    // inspected in pend before any is released.
    for (int c; (c = the_uart_queue.pop_front()) >= 0;) s.parse_a_byte(char(c));
    Scr::_DATA& d = s._slots[0];
    ASSERT_EQ(d.pend->count(), 8);
    for (int i = 0; i < 8; i++) EXPECT_FALSE(d.pend->_at(i).is_gap()) << i;
    EXPECT_EQ(d.pend->_at(3).t_smpl, 1u);
    EXPECT_EQ(d.pend->_at(4).t_smpl, 10u);
    std::vector<int> shown;
    for (int ms = 0; ms <= 80; ms += 10) {
        s.release_due(ZVNSYS::u32GetTick_ms());
        shown.push_back(d.disp->count());
        ZVNSYS::TestClock::advance(10);
    }
    // At tick 0 the fourth sample, moved to 1, is still 1 ms ahead, so the count stays at 3. At
    // tick 10 it is released together with the fifth, which makes 5.
    EXPECT_EQ(shown, (std::vector<int>{1, 2, 3, 3, 5, 6, 7, 8, 8})) << "the sample at 1 waits at 0";
}

TEST_F(YulFifo, SilenceGivesOneGroupOfFourMarkers) {
    Scr& s = screen();
    receive(tag(0x81000003, 1, 5));
    // Five samples 10 ms apart need 40 ms, so after this all of them have moved to disp.
    run(100);
    Scr::_DATA& d = s._slots[0];
    ASSERT_EQ(d.disp->count(), 5);
    // The silence is counted from the packet time of the newest sample, not from the time it was
    // shown.
    const uint32_t t = uint32_t(d.disp->_at(-1).t_pkt);
    s.release_due(t + 3000);
    EXPECT_EQ(gaps(*d.disp), 0) << "3 s is not yet silence";
    s.release_due(t + 3001);
    EXPECT_EQ(gaps(*d.disp), 4);
    // A longer silence must not add a second group; the four markers at the end show that the gap
    // is already there.
    s.release_due(t + 20000);
    EXPECT_EQ(gaps(*d.disp), 4);
    EXPECT_EQ(d.disp->count(), 9);
    EXPECT_TRUE(d.disp->_at(-1).is_gap());
}

TEST_F(YulFifo, SequencesAreKeptPerNode) {
    Scr& s = screen();
    // Two motion boards sending alternately, each in sequence.
    for (uint16_t k = 0; k < 4; k++) {
        // Node 0x81000010 starts at sequence 1, which follows the 0 of a new slot. Node 0x81000020
        // starts at 100, which does not, so its first packet counts as a break.
        receive(board(0x81000010, uint16_t(1 + k), 4));
        receive(board(0x81000020, uint16_t(100 + k), 4));
    }
    for (int c; (c = the_uart_queue.pop_front()) >= 0;) s.parse_a_byte(char(c));
    EXPECT_EQ(gaps(*s._slots[0].pend), 0) << "sequence 1 continues the fresh slot";
    EXPECT_EQ(gaps(*s._slots[1].pend), 4) << "only its first packet breaks";
    EXPECT_EQ(s._slots[0].seq_cont, 4u);
    // The count restarts at the break and then rises with the three packets that follow in order.
    EXPECT_EQ(s._slots[1].seq_cont, 3u);
    const std::string trace = shelltest::screen_text(graph()._trm_log);
    EXPECT_NE(trace.find(":SAMPLES=4:SR=4:SQT=3/"), std::string::npos) << trace;

    // A lost packet breaks only its own node.
    receive(board(0x81000010, 7, 4));
    for (int c; (c = the_uart_queue.pop_front()) >= 0;) s.parse_a_byte(char(c));
    EXPECT_EQ(gaps(*s._slots[0].pend), 4);
    EXPECT_EQ(s._slots[0].seq_cont, 0u);
    EXPECT_EQ(s._slots[1].seq_cont, 3u);

    // Every motion-tag packet is followed by four markers.
    receive(motion_tag(0x81000030, 1, 10));
    receive(motion_tag(0x81000030, 2, 10));
    for (int c; (c = the_uart_queue.pop_front()) >= 0;) s.parse_a_byte(char(c));
    // Two packets of 10 samples and 4 markers each: 2 * 14 = 28, of which 8 are markers.
    EXPECT_EQ(s._slots[2].pend->count(), 28);
    EXPECT_EQ(gaps(*s._slots[2].pend), 8);
    EXPECT_TRUE(s._slots[2].pend->_at(-1).is_gap());
}

TEST_F(YulFifo, PacketTraceAndAFifthNodeIsRefused) {
    Scr& s = screen();
    receive(tag(0x81000001, 7, 3));
    pass();
    // The three numbers are averages over the packet: x is 0, 100 and 200, so 100, and y is 0, -1
    // and -2, so -1.
    EXPECT_EQ(pkt_row(), "PKT(0000):Typ=5:M=12:Ct=3/  100,   -1, 1000");
    receive(board(0x81000002, 9, 2));
    pass();
    const std::string trace = shelltest::screen_text(graph()._trm_log);
    // Two samples with x 0 and 10 and y 0 and -10 average to 5 and -5. SQT=0 because sequence 9
    // does not continue a new slot.
    EXPECT_NE(trace.find(":SAMPLES=2:SR=4:SQT=0/    5,   -5, 1000"), std::string::npos) << trace;
    receive(tag(0x81000003, 1, 1));
    receive(tag(0x81000004, 1, 1));
    receive(tag(0x81000005, 1, 1));
    pass();
    for (int i = 0; i < 4; i++) EXPECT_EQ(s._slots[i].sid, 0x81000001u + uint32_t(i)) << i;
    // With the four slots taken, a new node gets -1 even when allocation is asked for. No slot is
    // reused, the current one stays 0, and no CSV is started for the fifth node.
    EXPECT_EQ(s.locate_data_buffer(0x81000005, true), -1);
    EXPECT_EQ(s._i_cur, 0);
    EXPECT_EQ(files("accel_").size(), 4u);
    // The demo needs a slot under its own id, so it meets the same limit.
    s.put_demo_data();
    EXPECT_NE(pkt_row().find("ERROR: REACHES MAX NODES."), std::string::npos) << pkt_row();

    // The node button cycles through the taken slots.
    keys({'i'});
    pass();
    EXPECT_EQ(s._i_cur, 1);
    EXPECT_NE(main_row(3).find("(i)ID#1: 81000002"), std::string::npos) << main_row(3);
}

TEST_F(YulFifo, PerNodeCsvHasInfoLinesThenNumberedRows) {
    // This wall time is 2024-01-02 12:34:56 UTC plus 250 ms; the fraction must appear as
    // Time_Msec_part in the file.
    ZVNSYS::TestClock::set_wall_ns(int64_t(1704198896) * 1000000000 + 250000000);
    Scr& s = screen();
    receive(tag(0x863ABCDF, 7, 2));
    receive(board(0x81000002, 1, 0)); // no samples: the file has no rows
    pass();
    pass();
    receive(tag(0x863ABCDF, 8, 1));
    pass();
    const auto f = files("accel_863ABCDF_");
    ASSERT_EQ(f.size(), 1u);
    const std::string name = f[0].filename().string();
    // Compares the length only, so the date and time in the name may be those of any time zone.
    EXPECT_EQ(name.size(), std::string("accel_863ABCDF_20240102-123456.csv").size()) << name;
    EXPECT_EQ(name.substr(name.size() - 4), ".csv");
    // The log is still open, so its buffered rows must be written out before the file is read.
    s._slots[0].log->flush();
    const auto l = lines(f[0]);
    // One heading, five info lines and three rows. The rows are numbered from 1 and go on counting
    // across packets, so the sample of the second packet is number 3.
    ASSERT_EQ(l.size(), 9u);
    EXPECT_EQ(l[0], "#,T_PKT[ms],SEQ,T_SMPL[ms],X[G],Y[G],Z[G],Label,Info");
    EXPECT_EQ(l[1], ",,,,,,,ModuleSID,863ABCDF");
    EXPECT_EQ(l[2].rfind(",,,,,,,Tick[ms],", 0), 0u) << l[2];
    EXPECT_EQ(l[3].rfind(",,,,,,,Date,20", 0), 0u) << l[3];
    EXPECT_EQ(l[4].rfind(",,,,,,,Time,", 0), 0u) << l[4];
    EXPECT_EQ(l[5], ",,,,,,,Time_Msec_part,250");
    const uint32_t t = s._slots[0].disp->_at(0).t_pkt;
    EXPECT_EQ(l[6], "1," + std::to_string(t) + ",7," + std::to_string(t) + ",0.000,0.000,1.000");
    // The second sample of tag() has x = 100 and y = -1, in thousandths of a G, and comes 10 ms
    // after the first by the default period.
    EXPECT_EQ(l[7], "2," + std::to_string(t) + ",7," + std::to_string(t + 10) + ",0.100,-0.001,1.000");
    EXPECT_EQ(l[8].rfind("3,", 0), 0u) << l[8];
    EXPECT_EQ(s._slots[0].rows, 3);
    ZVNSYS::TestClock::set_wall_ns(0);

    // The info block: 16 lines at most, then ",," columns.
    Scr::_INFO info;
    // One entry more than fits. The last one is not counted, yet printing into what add() returns
    // for it must still work.
    for (int i = 0; i < 17; i++) ZVN::fPrintf(info.add("L"), "%d", i);
    EXPECT_EQ(info.n, 16);
    std::ostringstream o;
    // Each call writes the next entry. The 17th finds none left and adds just two commas, which
    // keeps the columns in place.
    for (int i = 0; i < 17; i++) info.csv_out(o);
    EXPECT_EQ(o.str().substr(o.str().size() - 7), ",L,15,,") << o.str();
}

TEST_F(YulFifo, FullDiskEndsTheNodesCsvOnAWholeLine) {
    Scr& s = screen();
    receive(tag(0x863ABCDF, 7, 1));
    pass();
    pass();
    const auto f = files("accel_863ABCDF_");
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(main_row(13), "[now saving capt.]");
    // Taken after the heading, the info lines and the first row are in the file, so the limit
    // below is measured from a whole line.
    const auto before = fs::file_size(f[0]);
    {
        // Room for a little more than one row: the next packet's second
        // row is cut short by the write and must not stay.
        zvntest::FileSizeLimit full(before + 40);
        receive(tag(0x863ABCDF, 8, 3));
        pass();
        receive(tag(0x863ABCDF, 9, 2));
        pass();
    }
    pass();
    const auto l = lines(f[0]);
    // The heading, five info lines and two rows: the one written before the limit and the first of
    // the packet with three samples.
    ASSERT_EQ(l.size(), 8u);
    EXPECT_EQ(l[6].rfind("1,", 0), 0u) << l[6];
    EXPECT_EQ(l[7].rfind("2,", 0), 0u) << l[7];
    EXPECT_EQ(l[7].substr(l[7].size() - 18), ",0.000,0.000,1.000") << l[7];
    // Read in binary, because std::getline() in lines() gives the same text whether or not the
    // last line ends with a newline.
    std::ifstream in(f[0], std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes.back(), '\n');
    EXPECT_EQ(s._slots[0].rows, 2);
    EXPECT_FALSE(s._slots[0].csv_open());
    // Said on the screen, in both languages; the samples still show.
    EXPECT_EQ(main_row(13), "[saving failed]");
    EXPECT_EQ(main_row(14), " disk full");
    graph().refresh_terms();
    save_screen("graph_yul_save_failed");
    ZVN::g_lang = 0;
    // Language and terminal are changed behind the screen's back, so the terminal is cleared and
    // drawn again to show the Japanese lines.
    graph()._trm_main.clear_screen();
    s.update_screen();
    EXPECT_EQ(main_row(13), "[取得ﾃﾞｰﾀ保存失敗]");
    EXPECT_EQ(main_row(14), " ディスク容量不足");
    // Packets of 1, 3 and 2 samples: the failed saving must not cost a sample on the screen.
    EXPECT_EQ(s._slots[0].disp->count() + s._slots[0].pend->count(), 6);
    // The saving stays ended: nothing more is written.
    receive(tag(0x863ABCDF, 10, 2));
    pass();
    EXPECT_EQ(fs::file_size(f[0]), bytes.size());
}

// A node's CSV that cannot be made, or that finds the disk full at once,
// ends the saving with the reason on the screen and leaves no file.
TEST_F(YulFifo, NodeCsvThatCannotBeMadeSaysWhyAndLeavesNoFile) {
    // A plain file in the place of a folder makes opening a path below it fail with ENOTDIR,
    // unlike a missing folder, which gives ENOENT.
    std::ofstream(dir / "plain") << "x";
    struct Case {
        const char* name;
        fs::path folder;
        bool full;
        std::string reason; // row 14 on
    };
    const Case cases[] = {
        {"missing_folder", dir / "missing", false, std::string(" ") + std::strerror(ENOENT)},
        {"folder_under_a_file", dir / "plain" / "log", false, std::string(" ") + std::strerror(ENOTDIR)},
        {"full_disk", log, true, " disk full"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZVN::the_cwd._dir_log.resize(0);
        ZVN::the_cwd._dir_log << c.folder.string().c_str();
        Scr& s = screen();
        {
            // Holds the limit just for the case that needs it. The inner block ends it before the
            // screenshot is saved, which has to write a file itself.
            std::optional<zvntest::FileSizeLimit> full;
            if (c.full) full.emplace(0);
            receive(tag(0x863ABCDF, 7, 3));
            run(100);
        }
        EXPECT_FALSE(s._slots[0].csv_open());
        EXPECT_EQ(main_row(13), "[saving failed]");
        // The reason may be wrapped over several rows of the narrow terminal, so it is collected
        // from row 14 on rather than read from one row.
        int r = 14;
        EXPECT_EQ(shelltest::row_group(graph()._trm_main, r, " "), c.reason)
            << shelltest::screen_text(graph()._trm_main);
        EXPECT_TRUE(files("accel_").empty());
        EXPECT_EQ(s._slots[0].disp->count() + s._slots[0].pend->count(), 3) << "the samples still show";
        graph().refresh_terms();
        save_screen(std::string("graph_yul_csv_not_made_") + c.name);
    }
}

// A snapshot that cannot be saved says so, and why, above its button and
// leaves nothing of itself behind; one that is saved clears the lines.
TEST_F(YulFifo, SnapshotThatCannotBeSavedSaysWhyAndLeavesNothing) {
    // Takes the place of the system's opener and records the paths it is asked to open, so the
    // test can tell that no failed snapshot was opened.
    shelltest::RecordingOpener opener(dir / "opener");
    Scr& s = screen();
    fill(s, 100, 0x81000100);
    s.update_screen();
    const int row = graph()._trm_main.rows() - 7;
    auto set_log = [](const fs::path& p) {
        ZVN::the_cwd._dir_log.resize(0);
        ZVN::the_cwd._dir_log << p.string().c_str();
    };
    struct Case {
        const char* name;
        fs::path folder;
        rlim_t limit; // of every file's size; RLIM_INFINITY: none
        int error;
    };
    // FileSizeLimit caps the size a file can grow to, so a write beyond it fails with EFBIG. With
    // 10000 the file exists and has content by then, so this case shows that a partly written
    // snapshot is removed.
    const Case cases[] = {
        {"missing_folder", dir / "missing", RLIM_INFINITY, ENOENT},
        {"full_disk", log, 0, EFBIG},
        {"full_part_way", log, 10000, EFBIG}, // the first writes go through
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set_log(c.folder);
        {
            zvntest::FileSizeLimit full(c.limit);
            keys({'c'});
            pass();
        }
        EXPECT_TRUE(files("acc_snap_").empty());
        EXPECT_EQ(main_row(row), "[Data Save failed]");
        int r = row + 1;
        EXPECT_EQ(shelltest::row_group(graph()._trm_main, r, " "), std::string(" ") + std::strerror(c.error))
            << shelltest::screen_text(graph()._trm_main);
    }
    graph().refresh_terms();
    save_screen("graph_yul_snapshot_failed");
    ZVN::g_lang = 0;
    set_log(dir / "missing");
    s.export_sensor_data();
    EXPECT_EQ(main_row(row), "[表示ﾃﾞｰﾀ保存失敗]");
    EXPECT_TRUE(opener.opened().empty());

    set_log(log);
    // Called on the same screen after the failures, so this also checks that an earlier error does
    // not block saving and that its three rows are cleared.
    s.export_sensor_data();
    EXPECT_EQ(files("acc_snap_").size(), 1u);
    for (int r = row; r < row + 3; r++) EXPECT_EQ(main_row(r), "") << r;
    EXPECT_EQ(opener.opened().size(), 1u);
}

TEST_F(YulFifo, FftMatchesADirectTransformAndScalesSines) {
    YulFft fft;
    for (int n : {64, 128, 256}) {
        // The small sawtooth added to the sine spreads energy over many bins, so the comparison is
        // not made on values near zero alone.
        for (int i = 0; i < n; i++) fft.in()[i] = std::complex<double>(std::sin(i * 0.37) + 0.1 * (i % 7), 0.0);
        // Copies the input before forward() runs, so the direct sum does not depend on the buffer
        // being left unchanged.
        std::vector<std::complex<double>> x(fft.in(), fft.in() + n);
        const std::complex<double>* out = fft.forward(n);
        ASSERT_NE(out, nullptr);
        for (int k = 0; k < n; k += 7) {
            std::complex<double> sum = 0;
            // The plain definition of the transform, with a negative exponent and no scaling.
            // Checking every seventh bin keeps this slow sum short.
            for (int j = 0; j < n; j++) sum += x[size_t(j)] * std::polar(1.0, -2 * M_PI * k * j / n);
            EXPECT_NEAR(std::abs(out[k] - sum), 0.0, 1e-9) << n << " bin " << k;
        }
        // A sine of amplitude a at bin k shows a/2 once scaled by 1/N.
        const double a = 0.75;
        // Bin n / 8 makes the sine fit a whole number of periods, so nothing leaks into the next
        // bin. The expected height is 0.75 / 2 = 0.375.
        const int k = n / 8;
        for (int i = 0; i < n; i++) fft.in()[i] = a * std::sin(2 * M_PI * k * i / n);
        out = fft.forward(n);
        EXPECT_NEAR(std::abs(out[k]) / n, a / 2, 1e-12) << n;
        EXPECT_NEAR(std::abs(out[k + 1]) / n, 0.0, 1e-12) << n;
    }
    // 100 is not a power of two, and the refusal is a null pointer, which callers have to check
    // for.
    EXPECT_EQ(fft.forward(100), nullptr);
}

TEST_F(YulFifo, DemoShowsItsRateAndPeaks) {
    Scr& s = screen();
    keys({ZVNCUI::KEY_BTN_B_LONG});
    pass();
    ASSERT_EQ(s._slots[0].sid, Scr::DEMO_SID);
    EXPECT_EQ(s._i_cur, 0);
    EXPECT_EQ(s._slots[0].pend->count(), 512);
    EXPECT_EQ(s._slots[0].rows, 0) << "demo samples are not written to the CSV";
    // The 512 samples are 10 ms apart and need about 5120 ms to pass from pend to disp.
    run(5200);
    // The demo's packet time is older than 3 s by then: four markers follow
    // its samples, and the last spectrum is held.
    EXPECT_EQ(s._slots[0].disp->count(), 516);
    EXPECT_TRUE(s._b_valid || s._b_hold);
    // _fs is in hundredths of a hertz, so 10000 is shown as 100.00Hz. A peak at bin 4 of 64 is 4 *
    // 100 / 64 = 6.25 Hz, and one at bin 16 is 25 Hz.
    EXPECT_EQ(s._fs, 10000);
    EXPECT_EQ(s._peak_k[0], 4u);
    EXPECT_EQ(s._peak_k[1], 16u);
    EXPECT_EQ(s._peak_k[2], 4u);
    EXPECT_EQ(main_row(6), "[FreqDomain:Est]");
    EXPECT_EQ(main_row(7), "   Freq: 100.00Hz");
    EXPECT_EQ(main_row(9).substr(0, 14), "  Ｘ   6.25Hz") << main_row(9);
    EXPECT_EQ(main_row(10).substr(0, 14), "  Ｙ  25.00Hz") << main_row(10);
    EXPECT_EQ(main_row(11).substr(0, 14), "  Ｚ   6.25Hz") << main_row(11);
    EXPECT_EQ(main_row(13), "[now saving capt.]");
    graph().refresh_terms();
    save_screen("graph_yul_demo");
}

TEST_F(YulFifo, WindowRules) {
    Scr& s = screen();
    // Ten samples are fewer than the 64 points of a spectrum, so rows 6 to 12 stay empty.
    fill(s, 10);
    s.update_screen();
    EXPECT_EQ(s._L, 10);
    EXPECT_FALSE(s._b_valid);
    for (int r = 6; r <= 12; r++) EXPECT_EQ(main_row(r), "") << r;

    struct Case {
        const char* name;
        int count, offset, K, N;
        int first, M, L, offset_after;
    };
    // The window ends at _M = count - 1 - offset and holds at most 512 / K samples: for K = 3 that
    // is 170, from 4950 to 5119. The offset is limited so that N samples remain, 5120 - 64 = 5056,
    // and falls to 0 when there are fewer than N, as with 40.
    const Case cases[] = {
        {"newest_512", 5120, 0, 1, 64, 5120 - 512, 5119, 512, 0},
        {"scrolled_100", 5120, 100, 1, 64, 5019 - 511, 5019, 512, 100},
        {"past_the_oldest", 5120, 9000, 1, 64, 0, 63, 64, 5056},
        {"past_the_oldest_K4", 5120, 9000, 4, 64, 0, 63, 64, 5056},
        {"K3_170", 5120, 0, 3, 64, 5119 - 169, 5119, 170, 0},
        {"few", 40, 7, 1, 64, 0, 39, 40, 0},
        {"K2_N256", 300, 0, 2, 256, 44, 299, 256, 0},
    };
    for (const Case& c : cases) {
        Scr::_DATA& d = s._slots[0];
        d.disp->clear();
        // The times start at 1000 because a sample time of 0 would make the entry a gap marker.
        for (int i = 0; i < c.count; i++) d.disp->_push(XYZT{0, 0, 0, uint32_t(1000 + i), 1000, 0});
        s._offset = c.offset;
        s._K = c.K;
        s._N = c.N;
        s.update_screen();
        EXPECT_EQ(s._first, c.first) << c.name;
        EXPECT_EQ(s._M, c.M) << c.name;
        EXPECT_EQ(s._L, c.L) << c.name;
        EXPECT_EQ(s._offset, c.offset_after) << c.name;
    }

    // Zoom stays 1 to 4, and at most 2 with 256 points.
    s._N = 64;
    s._D = 4;
    s._K = 1;
    // More key presses than there are steps, to show that the zoom stops at 4 instead of wrapping.
    for (int i = 0; i < 6; i++) keys({ZVNCUI::KEY_UP});
    pass();
    EXPECT_EQ(s._K, 4);
    // The key steps 64, 128, 256 and then back to 64. At 256 points the zoom has to drop from 4 to
    // 2, since 2 * 256 already fills the 512 samples of the window.
    keys({'f', 'f'});
    pass();
    EXPECT_EQ(s._N, 256);
    EXPECT_EQ(s._D, 1);
    EXPECT_EQ(s._K, 2);
    keys({ZVNCUI::KEY_UP});
    pass();
    EXPECT_EQ(s._K, 2);
    keys({'f'});
    pass();
    EXPECT_EQ(s._N, 64);
    EXPECT_NE(main_row(4).find("(f)SMP#: 064"), std::string::npos) << main_row(4);
    for (int i = 0; i < 3; i++) keys({ZVNCUI::KEY_DOWN});
    pass();
    EXPECT_EQ(s._K, 1);
}

TEST_F(YulFifo, HoldKeepsTheLastSpectrumForItsTime) {
    Scr& s = screen();
    Scr::_DATA& d = fill(s, 200);
    s.update_screen();
    ASSERT_TRUE(s._b_valid);
    // Copied by value, because the pushes below move what _at(-1) refers to.
    const XYZT newest = d.disp->_at(-1);
    // One gap marker among the newest 64: the spectrum is held.
    d.disp->_push(XYZT{});
    // Three newer samples with values and times easy to tell apart. If the held window let them
    // in, the checks on t_smpl and on the last CSV row would fail.
    for (int i = 0; i < 3; i++) d.disp->_push(XYZT{9000, 9000, 9000, 50000u + uint32_t(i), 50000, 77});
    ZVNSYS::TestClock::advance(9000);
    s.update_screen();
    EXPECT_FALSE(s._b_valid);
    EXPECT_TRUE(s._b_hold);
    EXPECT_EQ(s._entry(*d.disp, 0).t_smpl, newest.t_smpl) << "the held window is drawn in place of the newest";
    EXPECT_EQ(main_row(6), "[FreqDomain:Est]");
    M5.Lcd.clear_row_flags();
    graph().refresh_terms();
    save_screen("graph_yul_hold");

    shelltest::RecordingOpener opener(dir / "opener");
    s.export_sensor_data();
    auto f = files("acc_snap_");
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(opener.opened(), std::vector<std::string>{f[0].string()});
    const auto l = lines(f[0]);
    // One heading and 512 rows, so row number r is also l[r].
    ASSERT_EQ(l.size(), 513u);
    EXPECT_EQ(l[0], "#,T_PKT[ms],SEQ,T_SMPL[ms],X[G],Y[G],Z[G],FD#,Hz,X,Y,Z,Label,Info");
    // The last row is the held window's newest sample, not the new ones.
    EXPECT_EQ(l[512].rfind("512," + std::to_string(newest.t_pkt) + ",199," + std::to_string(newest.t_smpl), 0), 0u)
        << l[512];
    // The spectrum's columns stand beside the newest 64 rows, which start at 512 - 64 + 1 = 449.
    // Row 449 carries the DC entry, and row 448 has these columns empty.
    EXPECT_NE(l[7].find("FD_Len,64"), std::string::npos) << l[7];
    EXPECT_NE(l[8].find("FD_Start#,449"), std::string::npos) << l[8];
    EXPECT_NE(l[449].find(",DC,0,"), std::string::npos) << l[449];
    EXPECT_NE(l[448].find(",,,,,"), std::string::npos) << l[448];
    fs::remove(f[0]);

    // 9999 ms after the last valid spectrum the HOLD ends.
    ZVNSYS::TestClock::advance(1000);
    s.update_screen();
    EXPECT_FALSE(s._b_hold);
    for (int r = 6; r <= 12; r++) EXPECT_EQ(main_row(r), "") << r;
}

TEST_F(YulFifo, SnapshotsHave512RowsWithFillersFirst) {
    shelltest::RecordingOpener opener(dir / "opener");
    Scr& s = screen();
    struct Case {
        int count;
        int fillers;
    };
    for (Case c : {Case{100, 412}, Case{5120, 0}}) {
        // Starts from an empty slot, so the 100 samples of the first case are not part of the
        // second history.
        s._slots[0] = Scr::_DATA{};
        fill(s, c.count, 0x81000100);
        s.update_screen();
        s.export_sensor_data();
        auto f = files("acc_snap_");
        ASSERT_EQ(f.size(), 1u) << c.count;
        const auto l = lines(f[0]);
        ASSERT_EQ(l.size(), 513u) << c.count;
        for (int r = 1; r <= 512; r++) ASSERT_EQ(l[size_t(r)].rfind(std::to_string(r) + ",", 0), 0u) << l[size_t(r)];
        if (c.fillers) {
            // Twelve commas skip from the row number to the Label column, so filler rows can still
            // carry the info entries while their sample and spectrum columns stay empty.
            const std::string empty(12, ',');
            EXPECT_EQ(l[1], "1" + empty + "ModuleSID,81000100");
            EXPECT_EQ(l[6], "6" + empty + "Samples,100");
            EXPECT_EQ(l[412].rfind("412" + empty, 0), 0u) << l[412];
            // 512 - 100 = 412 fillers come first, so the oldest sample, x = 0 and y = 0, is on row
            // 413.
            EXPECT_NE(l[413].find(",0.000,0.000,1.000"), std::string::npos) << l[413];
        } else {
            // seq is the sample's index here: the last row holds 5119 and the first 5120 - 512 =
            // 4608. The spectrum starts on row 449, so bin 31 is on row 480 and row 481 has none.
            EXPECT_NE(l[512].find(",5119,"), std::string::npos) << l[512];
            EXPECT_NE(l[1].find(",4608,"), std::string::npos) << l[1];
            EXPECT_NE(l[480].find(",31,"), std::string::npos) << "bin 31 is the last of N/2: " << l[480];
            EXPECT_NE(l[481].find("1.000,,,,,,,"), std::string::npos) << l[481];
        }
        // The next case expects to find exactly one snapshot in the folder.
        fs::remove(f[0]);
    }
    EXPECT_EQ(opener.opened().size(), 2u);
}

// The screen's openers (its help page, the log folder, a snapshot) that
// fail long after they started are told on the status line when they end,
// where the packet trace waits until the hold is over.
TEST_F(YulFifo, AnOpenerThatFailsLateIsToldOnTheStatusLine) {
    // Keeps a started opener running until release() and then lets it fail, so the failure arrives
    // long after the key press.
    shelltest::HeldOpener opener(dir / "opener");
    const std::string told = shelltest::HeldOpener::REASON;
    Scr& s = screen();
    receive(tag(0x863ABCDF, 1, 3));
    pass();
    ASSERT_TRUE(s.current() && s.current()->csv_open());
    // Uses the id of the node already received, so the samples go into its slot and the snapshot
    // key has data to save.
    fill(s, 100, 0x863ABCDF);
    uint16_t seq = 2;
    for (int key : {'h', 'l', 'c'}) {
        SCOPED_TRACE(char(key));
        keys({key});
        pass();
        // Long enough for the opener to count as still running while new packets take the status
        // line again, which the check below confirms.
        run(7000);
        receive(tag(0x863ABCDF, seq++, 3));
        pass();
        EXPECT_EQ(0u, pkt_row().rfind("PKT(", 0)) << pkt_row();
        opener.release();
        pass();
        EXPECT_EQ(0u, pkt_row().rfind(told, 0)) << pkt_row();
        // A packet arriving right after the message must leave it in place. Once LOG_HOLD_MS has
        // passed, the next packet's trace may replace it.
        receive(tag(0x863ABCDF, seq++, 3));
        pass();
        EXPECT_EQ(0u, pkt_row().rfind(told, 0)) << "a packet's trace took the status line";
        run(ZVNTAB::LOG_HOLD_MS);
        receive(tag(0x863ABCDF, seq++, 3));
        pass();
        EXPECT_EQ(0u, pkt_row().rfind("PKT(", 0)) << pkt_row();
    }
}

} // namespace
