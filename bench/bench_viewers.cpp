// The packet list under load. Intake: 1 000 received frames of 50 nodes
// through the packet monitor's list screen (parse, decode, list, draw),
// beside the anchor of the same frames through the parser and decoder only;
// the counter cpu_at_230fps is the share of one core that 230 frames/s
// would take, in percent. Byte to row: one frame pushed into the received-byte queue
// until its row is drawn in the frame buffer. Model: add_entry and each of
// the five sorts over 100, 1 000 and 10 000 nodes, beside a linear search
// by serial and a sort of the bare serial numbers. Each anchor runs in the
// same benchmark, the two taking turns at going first: counters ours and
// anchor (the unit in the label) and ratio = ours / anchor.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

#include <chrono>

#include "apps/viewers/app_zuvurir.hpp"
#include "bench/anchor.hpp"
#include "core/sercmd/zvn_sercmd.hpp"
#include "core/settings/zvn_stgsmenu.hpp"
#include "core/utils/zvn_queue.hpp"
#include "core/utils/zvn_sys.hpp"
#include "tests/support/zvn_packet_fixture.hpp"

using View = App_Zuvurir::SCR_ZUVURIR::pkt_data_and_view;

namespace {

ZVNTEST::Bytes node_payload(uint32_t i) {
    ZVNTEST::JovBuilder b;
    b.source = 0x82000000 + i;
    b.lid = uint8_t(i);
    b.lqi = uint8_t(i * 37);
    b.volt(uint16_t(2000 + i * 13 % 1500)).data_info(0).u8(0x00, 0x00, {0x01});
    return b.build();
}

std::string frames(int n, int nodes) {
    std::string s;
    for (int i = 0; i < n; i++) s += ZVNTEST::ascii_frame(node_payload(uint32_t(i % nodes)));
    return s;
}

struct Monitor {
    std::unique_ptr<App_Zuvurir> app;
    Monitor() {
        // No settings file: the built-in values.
        ZVN::the_settings_menu = nullptr;
        ZVNSYS::TestClock::enable(100000);
        app = std::make_unique<App_Zuvurir>();
        app->setup();
        app->request_tab(1);
        step();
    }
    void step() {
        ZVNSYS::TestClock::advance(6);
        app->loop();
    }
};

void BM_IntakeListScreen(benchmark::State& st) {
    Monitor m;
    const std::string in = frames(1000, 50);
    ZVNSERCMD::AsciiParser parser(256);
    size_t kinds = 0;
    double cpu_s = 0, anchor_s = 0;
    const auto screen = [&] {
        const std::clock_t t0 = std::clock();
        // About what arrives between two passes at 115200 baud.
        for (size_t i = 0; i < in.size(); i += 70) {
            for (size_t k = i; k < i + 70 && k < in.size(); k++) the_uart_queue.push(uint8_t(in[k]));
            m.step();
        }
        const double s = double(std::clock() - t0) / CLOCKS_PER_SEC;
        cpu_s += s;
        st.SetIterationTime(s);
    };
    const auto parse_decode = [&] {
        const std::clock_t t0 = std::clock();
        for (char c : in)
            if (parser._u8Parse(uint8_t(c)) == ZVNSERCMD::E_ST_COMPLETE)
                kinds += ZVNFMT::newZvnPacket(parser.get_payload())->get_type();
        anchor_s += double(std::clock() - t0) / CLOCKS_PER_SEC;
    };
    bool screen_first = true;
    for (auto _ : st) {
        if (screen_first) screen(), parse_decode();
        else parse_decode(), screen();
        screen_first = !screen_first;
    }
    benchmark::DoNotOptimize(kinds);
    const double n = double(st.iterations());
    st.counters["frames/s"] = 1000.0 * n / cpu_s;
    st.counters["anchor_frames/s"] = 1000.0 * n / anchor_s;
    // Percent of one core that 230 frames a second take.
    st.counters["core%_at_230fps"] = 230.0 * cpu_s / (1000.0 * n) * 100.0;
    zvnbench::put_anchor(st, cpu_s / n * 1e3, anchor_s / n * 1e3);
    st.SetLabel("CPU ms a 1000 frames; anchor: parse and decode only");
}
BENCHMARK(BM_IntakeListScreen)->UseManualTime()->Unit(benchmark::kMillisecond);

// One frame from the queue to its row in the frame buffer: the pass that
// parses it and the refresh that draws it (the throttle is let through).
void BM_ByteToRow(benchmark::State& st) {
    Monitor m;
    std::vector<std::string> f;
    for (uint32_t i = 0; i < 40; i++) f.push_back(ZVNTEST::ascii_frame(node_payload(i)));
    size_t i = 0;
    for (auto _ : st) {
        for (char c : f[i++ % f.size()]) the_uart_queue.push(uint8_t(c));
        ZVNSYS::TestClock::advance(40);
        m.app->loop();
    }
}
BENCHMARK(BM_ByteToRow)->Unit(benchmark::kMicrosecond);

// A model holding n nodes.
struct Model {
    View v;
    std::vector<ZVNFMT::spZvnPacket> pkts;
    explicit Model(int n) {
        ZVNSYS::TestClock::enable(100000);
        for (int i = 0; i < n; i++) {
            ZVNSYS::TestClock::advance(uint32_t(i * 7919 % 13));
            const ZVNTEST::Bytes b = node_payload(uint32_t(i * 7919 % n));
            pkts.push_back(ZVNFMT::newZvnPacket(b.data(), uint32_t(b.size())));
            v.add_entry(pkts.back());
        }
    }
};

using Clock = std::chrono::steady_clock;
double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// Runs ours and the anchor once each, in turns at going first; their
// seconds add up, ours is the iteration's time.
template <class A, class B>
void in_turns(benchmark::State& st, double& ours_s, double& anchor_s, A&& ours, B&& anchor) {
    const auto timed = [](auto& f) {
        const auto t0 = Clock::now();
        f();
        return seconds_since(t0);
    };
    double a;
    if (st.iterations() & 1) {
        anchor_s += timed(anchor);
        a = timed(ours);
    } else {
        a = timed(ours);
        anchor_s += timed(anchor);
    }
    ours_s += a;
    st.SetIterationTime(a);
}

// add_entry of known nodes, 256 a batch; anchor: finding the node's entry
// by a linear search over the list.
constexpr int BATCH = 256;
void BM_AddEntryUpdate(benchmark::State& st) {
    Model m(int(st.range(0)));
    size_t i = 0, j = 0;
    double ours = 0, anchor = 0;
    for (auto _ : st)
        in_turns(
            st, ours, anchor,
            [&] {
                for (int b = 0; b < BATCH; b++) benchmark::DoNotOptimize(m.v.add_entry(m.pkts[i++ % m.pkts.size()]));
            },
            [&] {
                for (int b = 0; b < BATCH; b++) {
                    const uint32_t ser = m.pkts[j++ % m.pkts.size()]->u32addr_src;
                    int k = 0;
                    while (k < m.v._entry_count && m.v._entries[k]->u32addr_src != ser) k++;
                    benchmark::DoNotOptimize(k);
                }
            });
    const double ops = double(st.iterations()) * BATCH;
    st.SetItemsProcessed(int64_t(ops));
    zvnbench::put_anchor(st, ours / ops * 1e9, anchor / ops * 1e9);
    st.SetLabel("ns an entry; anchor: linear search by serial");
}
BENCHMARK(BM_AddEntryUpdate)->Arg(100)->Arg(1000)->Arg(10000)->UseManualTime();

// Each sort key in turn on a freshly mixed list (the mixing is not timed);
// anchor: the bare serial numbers mixed and sorted the same way.
void BM_Sort(benchmark::State& st) {
    Model m(int(st.range(0)));
    const int key = int(st.range(1));
    std::vector<uint32_t> ser;
    for (int i = 0; i < m.v._entry_count; i++) ser.push_back(m.v._entries[i]->u32addr_src);
    double ours = 0, anchor = 0;
    for (auto _ : st) {
        std::rotate(m.v._entries.begin(), m.v._entries.begin() + m.v._entry_count / 3,
                    m.v._entries.begin() + m.v._entry_count);
        m.v._sort_key = key;
        std::rotate(ser.begin(), ser.begin() + long(ser.size() / 3), ser.end());
        in_turns(
            st, ours, anchor, [&] { m.v.sort_entries(); }, [&] { std::stable_sort(ser.begin(), ser.end()); });
    }
    const double n = double(st.iterations());
    zvnbench::put_anchor(st, ours / n * 1e6, anchor / n * 1e6);
    st.SetLabel("us a sort; anchor: stable sort of the bare serials");
}
BENCHMARK(BM_Sort)->ArgsProduct({{100, 1000, 10000}, {0, 1, 2, 3, 4}})->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
