// The packet list under load. Intake: 1 000 received frames of 50 nodes
// through the packet monitor's list screen (parse, decode, list, draw),
// beside the anchor of the same frames through the parser and decoder only;
// the counter core%_at_230fps is the share of one core that 230 frames/s
// would take, in percent. Byte to row: one frame pushed into the received-byte queue
// until its row is drawn in the frame buffer. Model: add_entry of known
// nodes beside an unordered_map lookup of the same serials, and each of the
// five sorts over 100, 1 000 and 10 000 nodes beside a stable sort of the
// same values in a plain array. Each anchor runs in the same benchmark, the
// two taking turns at going first: counters ours and anchor (the unit in
// the label) and ratio = ours / anchor.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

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
    for (auto _ : st) zvnbench::in_turns(st, screen, parse_decode);
    benchmark::DoNotOptimize(kinds);
    const double n = double(st.iterations());
    st.counters["frames/s"] = 1000.0 * n / cpu_s;
    st.counters["anchor_frames/s"] = 1000.0 * n / anchor_s;
    // Percent of one core that 230 frames a second take.
    st.counters["core%_at_230fps"] = 230.0 * cpu_s / (1000.0 * n) * 100.0;
    zvnbench::put_anchor(st, cpu_s / n * 1e3, anchor_s / n * 1e3);
    zvnbench::set_label(st, "CPU ms a 1000 frames", "anchor: parse and decode only");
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

// Ours and the anchor in turns, each timed; their seconds add up, ours is
// the iteration's time.
template <class A, class B>
void timed_in_turns(benchmark::State& st, double& ours_s, double& anchor_s, A&& ours, B&& anchor) {
    zvnbench::in_turns(
        st,
        [&] {
            const auto t0 = Clock::now();
            ours();
            const double a = seconds_since(t0);
            ours_s += a;
            st.SetIterationTime(a);
        },
        [&] {
            const auto t0 = Clock::now();
            anchor();
            anchor_s += seconds_since(t0);
        });
}

// add_entry of known nodes, 256 a batch; anchor: an unordered_map from
// serial to entry, looked up for the same serials.
constexpr int BATCH = 256;
void BM_AddEntryUpdate(benchmark::State& st) {
    Model m(int(st.range(0)));
    std::unordered_map<uint32_t, int> index;
    for (int k = 0; k < m.v._entry_count; k++) index.emplace(m.v._entries[k]->u32addr_src, k);
    size_t i = 0, j = 0;
    double ours = 0, anchor = 0;
    for (auto _ : st)
        timed_in_turns(
            st, ours, anchor,
            [&] {
                for (int b = 0; b < BATCH; b++) benchmark::DoNotOptimize(m.v.add_entry(m.pkts[i++ % m.pkts.size()]));
            },
            [&] {
                for (int b = 0; b < BATCH; b++)
                    benchmark::DoNotOptimize(index.find(m.pkts[j++ % m.pkts.size()]->u32addr_src)->second);
            });
    const double ops = double(st.iterations()) * BATCH;
    st.SetItemsProcessed(int64_t(ops));
    zvnbench::put_anchor(st, ours / ops * 1e9, anchor / ops * 1e9);
    zvnbench::set_label(st, "ns an entry", "anchor: unordered_map lookup of the same serials");
}
BENCHMARK(BM_AddEntryUpdate)->Arg(100)->Arg(1000)->Arg(10000)->UseManualTime();

// The field a sort by key k orders, and whether high values come first.
uint32_t key_field(int k, const ZVNFMT::ZvnPacket& p) {
    switch (k) {
    case 0: return p.u8id_src;
    case 1: return p.u32addr_src;
    case 2: return p.u8lqi;
    case 3: return p.u16volt;
    default: return p.u32tick;
    }
}
bool high_first(int k) { return k == 2 || k == 4; }

// Each sort key on the list as the sort by the key before it left it (the
// program's keys go round; that sort is not timed); anchor: the same
// fields in the same order in a plain array, stable-sorted the same way.
void BM_Sort(benchmark::State& st) {
    Model m(int(st.range(0)));
    View& v = m.v;
    const int key = int(st.range(1));
    std::vector<uint32_t> fields;
    double ours = 0, anchor = 0;
    for (auto _ : st) {
        v._sort_key = (key + View::SORT_KEYS - 1) % View::SORT_KEYS;
        v.sort_entries();
        fields.clear();
        for (int i = 0; i < v._entry_count; i++) fields.push_back(key_field(key, *v._entries[i]));
        v._sort_key = key;
        timed_in_turns(
            st, ours, anchor, [&] { v.sort_entries(); },
            [&] {
                if (high_first(key)) std::stable_sort(fields.begin(), fields.end(), std::greater<>());
                else std::stable_sort(fields.begin(), fields.end());
            });
    }
    const double n = double(st.iterations());
    zvnbench::put_anchor(st, ours / n * 1e6, anchor / n * 1e6);
    zvnbench::set_label(st, "us a sort", "anchor: stable sort of the same fields in a plain array");
}
BENCHMARK(BM_Sort)->ArgsProduct({{100, 1000, 10000}, {0, 1, 2, 3, 4}})->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
