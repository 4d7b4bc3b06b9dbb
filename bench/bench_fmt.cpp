// Frame parsing and packet decoding: bytes/s through the ASCII parser on a
// mixed stream, both parsers with a time-out set beside the same parser
// without one, fed the same way (byte by byte, or in received chunks; the
// binary one's bytes/s among them), packets/s per kind, and heap allocations per byte and
// per packet (counted by replacing the global operator new).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "bench/anchor.hpp"
#include "bench/task_cpu.hpp"
#include "core/fmt/zvn_fmt.hpp"
#include "core/sercmd/zvn_sercmd.hpp"
#include "tests/support/zvn_packet_fixture.hpp"

namespace {
std::atomic<uint64_t> g_allocs{0};
}

// The replacements below pair malloc with free, which GCC cannot see through.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void* operator new(size_t n) {
    g_allocs.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }

using namespace ZVNTEST;

namespace {

Bytes payload_of_kind(int kind) {
    switch (kind) {
    case ZVNFMT::E_PKT_ZORVANE: { ZorvaneReport r; r.adc_hi[0] = 0x40; return r.build(); }
    case ZVNFMT::E_PKT_JOV: {
        JovBuilder j;
        j.board = 3;
        j.event_pkt = true;
        j.volt(3000);
        for (uint8_t i = 0; i < 2; i++) j.sample(i, 2, 10, 20, 1000); // 26 entry bytes: inline
        return j.build();
    }
    case ZVNFMT::E_PKT_APPQUELL: return quell_report(0x81000003, 2, 60, 1, 2, 3);
    case ZVNFMT::E_PKT_APPBRISK: return bridge_packet(0xA0, 0x81000001, 0x82000002, 1, 50, 7, Bytes(16, 0x5A));
    case ZVNFMT::E_PKT_APPMARL: return tag_packet(0x81000001, 0x82000002, 3, 80, 9, 0x35, 100, Bytes(12, 1));
    case ZVNFMT::E_PKT_PLYXSTD: return bridge_packet(0xAA, 0x81000001, 0x82000002, 1, 50, 7, Bytes(16, 0x5A));
    default: return {};
    }
}

// Frames of every kind with noise between them: stray text, a bad checksum,
// a frame cut by a colon, lowercase digits.
std::string mixed_stream() {
    std::string s;
    for (int round = 0; round < 50; round++) {
        for (int k = 1; k <= 6; k++) {
            s += ascii_frame(payload_of_kind(k));
            s += "!boot banner v1.2.3\r\n";
        }
        s += ":0102FE\r\n:0102:0304F9\r\n:01fd\r\n";
        for (int i = 0; i < 64; i++) s += char((round * 131 + i * 17) & 0xFF);
        s += "\r\n";
    }
    return s;
}

void BM_AsciiParser_MixedStream(benchmark::State& state) {
    const std::string s = mixed_stream();
    ZVNSERCMD::AsciiParser p(512);
    uint64_t frames = 0;
    uint64_t a0 = g_allocs.load();
    for (auto _ : state) {
        for (char c : s) if (p._u8Parse(uint8_t(c)) == 0x80) frames++;
        benchmark::DoNotOptimize(frames);
    }
    uint64_t allocs = g_allocs.load() - a0;
    double bytes = double(s.size()) * double(state.iterations());
    state.SetBytesProcessed(int64_t(bytes));
    state.counters["frames"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
    state.counters["allocs_per_byte"] = double(allocs) / bytes;
}
BENCHMARK(BM_AsciiParser_MixedStream);

// The same frames in the binary framing (A5 5A, length, payload, XOR, 04),
// with the same noise between them.
std::string binary_stream() {
    std::string s;
    struct Out : ZVN::IStreamOut {
        std::string* s;
        explicit Out(std::string* t) : s(t) {}
        ZVN::IStreamOut& operator()(char c) override {
            s->push_back(c);
            return *this;
        }
    } out(&s);
    for (int round = 0; round < 50; round++) {
        for (int k = 1; k <= 6; k++) {
            const Bytes b = payload_of_kind(k);
            ZVNSERCMD::BinaryParser::s_vOutput(b.data(), uint32_t(b.size()), out);
            s += char(0x04);
            s += "!boot banner v1.2.3\r\n";
        }
        s += "\xA5\x5A\x03\x01\x02\x03\xFF\x04"; // a bad checksum
        for (int i = 0; i < 64; i++) s += char((round * 131 + i * 17) & 0x7F);
    }
    return s;
}

// The stream through p byte by byte (chunk 0) or in chunks of that many
// bytes, as the port hands them over; the frames found.
template <class P>
uint64_t feed(P& p, const std::string& s, size_t chunk) {
    uint64_t frames = 0;
    if (chunk == 0) {
        for (char c : s) frames += p._u8Parse(uint8_t(c)) == ZVNSERCMD::E_ST_COMPLETE;
        return frames;
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(s.data());
    for (size_t i = 0; i < s.size(); i += chunk)
        ZVNSERCMD::feed_chunk(p, bytes + i, std::min(chunk, s.size() - i), [&](const ZVNSERCMD::Payload&) { frames++; });
    return frames;
}

// Bytes per second through a parser with a 100 ms time-out set, beside the
// same parser without one on the same stream in the same run (x_untimed:
// the timed parser's time over the untimed one's), on thread CPU time;
// ours and anchor are the CPU us of one stream, ratio = ours / anchor, the
// two taking turns at going first. Both take the stream byte by byte
// (chunk 0: the timed one reads the clock per byte) or in the same chunks
// of that many bytes (one reading per chunk).
template <class P>
void BM_ParserTimeout(benchmark::State& state, P*, bool binary, size_t chunk) {
    const std::string s = binary ? binary_stream() : mixed_stream();
    P timed(512, 100), untimed(512);
    uint64_t frames = 0, frames_untimed = 0;
    double a = 0, b = 0;
    const auto timed_side = [&] {
        const double t0 = zvnbench::thread_cpu_s();
        frames += feed(timed, s, chunk);
        const double d = zvnbench::thread_cpu_s() - t0;
        a += d;
        state.SetIterationTime(d);
    };
    const auto untimed_side = [&] {
        const double t0 = zvnbench::thread_cpu_s();
        frames_untimed += feed(untimed, s, chunk);
        b += zvnbench::thread_cpu_s() - t0;
    };
    for (auto _ : state) {
        zvnbench::in_turns(state, timed_side, untimed_side);
        benchmark::DoNotOptimize(frames + frames_untimed);
    }
    if (frames != frames_untimed) state.SkipWithError("the time-out changed the frames found");
    const double bytes = double(s.size()) * double(state.iterations());
    state.counters["MBps"] = bytes / a / 1e6;
    state.counters["untimed_MBps"] = bytes / b / 1e6;
    state.counters["x_untimed"] = a / b;
    zvnbench::put_anchor(state, a / double(state.iterations()) * 1e6, b / double(state.iterations()) * 1e6);
    std::string label = binary ? "binary framing, 100 ms time-out" : "ascii framing, 100 ms time-out";
    label += chunk ? ", both fed " + std::to_string(chunk) + "-byte chunks (a clock reading per chunk)"
                   : ", both fed byte by byte (a clock reading per byte)";
    zvnbench::set_label(state, "CPU us a stream", label + "; anchor: the parser without a time-out");
}
BENCHMARK_CAPTURE(BM_ParserTimeout, ascii, (ZVNSERCMD::AsciiParser*)nullptr, false, 0)->UseManualTime();
BENCHMARK_CAPTURE(BM_ParserTimeout, binary, (ZVNSERCMD::BinaryParser*)nullptr, true, 0)->UseManualTime();
// 62 bytes: what one USB packet of an FTDI adapter carries.
BENCHMARK_CAPTURE(BM_ParserTimeout, ascii_chunk, (ZVNSERCMD::AsciiParser*)nullptr, false, 62)->UseManualTime();
BENCHMARK_CAPTURE(BM_ParserTimeout, binary_chunk, (ZVNSERCMD::BinaryParser*)nullptr, true, 62)->UseManualTime();

void BM_Decode(benchmark::State& state) {
    const Bytes b = payload_of_kind(int(state.range(0)));
    uint64_t a0 = g_allocs.load();
    for (auto _ : state) {
        auto sp = ZVNFMT::newZvnPacket(b.data(), uint32_t(b.size()));
        benchmark::DoNotOptimize(sp.get());
    }
    uint64_t allocs = g_allocs.load() - a0;
    state.SetItemsProcessed(int64_t(state.iterations()));
    std::string label;
    for (const wchar_t* w = ZVNFMT::pkt_type_label(uint32_t(state.range(0))); w && *w; w++) label += char(*w);
    state.SetLabel(label);
    state.counters["allocs_per_packet"] = double(allocs) / double(state.iterations());
}
BENCHMARK(BM_Decode)->DenseRange(1, 6);

// A decoded sensor-board packet through an extractor.
void BM_JovExtractMotion(benchmark::State& state) {
    const Bytes b = payload_of_kind(ZVNFMT::E_PKT_JOV);
    auto sp = ZVNFMT::newZvnPacketJov(b.data(), uint32_t(b.size()));
    for (auto _ : state) {
        ZVNFMT::JovDuz d;
        *sp >> d;
        benchmark::DoNotOptimize(d.u8samples);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_JovExtractMotion);

} // namespace
