// Key to bytes written: a key typed on the commander's 0x80 screen, through
// one application pass, to the frame at the adapter; with the port writes
// per command. Its anchor, in the same run and taking turns at going first,
// writes the same frame to the same adapter as one prepared buffer (the
// least a command can cost): counters ours and anchor (us a command),
// ratio. Beside it, the same frame written byte by byte through the serial
// stream (what a per-character frame writer does) and the prepared write
// alone.
#include <benchmark/benchmark.h>

#include <chrono>

#include "apps/commander/app_commander.hpp"
#include "bench/anchor.hpp"
#include "bench/settings_beside.hpp"
#include "core/cui/zvn_keyinput.hpp"
#include "host/serial/ftdi/zvn_ftdi_backend.hpp"
#include "host/serial/zvn_serial.hpp"

namespace {

// One adapter that counts what is written to it.
class CountingBackend : public ZVNFTDI::Backend {
public:
    uint64_t writes = 0, bytes = 0;

    FT_STATUS list(std::vector<ZVNFTDI::DeviceInfo>& out) override {
        ZVNFTDI::DeviceInfo d;
        d.serial = "BENCH001";
        d.description = "QORASTICK";
        out.push_back(d);
        return FT_OK;
    }
    std::unique_ptr<ZVNFTDI::Device> open(const std::string&, FT_STATUS* status) override {
        *status = FT_OK;
        return std::make_unique<Dev>(*this);
    }

private:
    struct Dev : ZVNFTDI::Device {
        CountingBackend& b;
        explicit Dev(CountingBackend& o) : b(o) {}
        FT_STATUS set_latency(uint8_t) override { return FT_OK; }
        FT_STATUS set_timeouts(uint32_t, uint32_t) override { return FT_OK; }
        FT_STATUS set_baud(uint32_t) override { return FT_OK; }
        FT_STATUS set_flow(uint16_t, uint8_t, uint8_t) override { return FT_OK; }
        FT_STATUS set_data(uint8_t, uint8_t, uint8_t) override { return FT_OK; }
        FT_STATUS purge(uint32_t) override { return FT_OK; }
        FT_STATUS queue_status(uint32_t* q) override {
            *q = 0;
            return FT_OK;
        }
        FT_STATUS read(void*, uint32_t, uint32_t* got) override {
            *got = 0;
            return FT_OK;
        }
        FT_STATUS write(const void*, uint32_t n, uint32_t* written) override {
            b.writes++;
            b.bytes += n;
            *written = n;
            return FT_OK;
        }
        FT_STATUS get_bitmode(uint8_t* pins) override {
            *pins = 0;
            return FT_OK;
        }
        FT_STATUS set_bitmode(uint8_t, uint8_t) override { return FT_OK; }
    };
};

// The port open on the counting adapter for one benchmark.
struct Port {
    CountingBackend backend;
    ZVNFTDI::ScopedBackends scoped{{&backend}};
    Port() {
        ZVN::SerialPortEntries::rescan();
        ok = Serial2.open_by_name("BENCH001");
        backend.writes = backend.bytes = 0;
    }
    ~Port() { Serial2.close_port(); }
    bool ok = false;
};

void report(benchmark::State& state, const CountingBackend& b) {
    const double n = double(state.iterations());
    state.counters["writes_per_command"] = double(b.writes) / n;
    state.counters["bytes_per_command"] = double(b.bytes) / n;
}

// The initial 0x80 command.
const uint8_t CMD80[] = {0x78, 0x80, 0x01, 0x03, 0x03, 0x03, 0x33, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// The initial 0x80 frame as one prepared buffer.
struct PreparedFrame {
    ZVNUTILS::SmplBuf_ByteSL<64> frame;
    PreparedFrame() {
        ZVNSERCMD::Payload p(256);
        for (uint8_t b : CMD80) p.push_back(b);
        ZVNSERCMD::AsciiParser::s_vOutput(p, frame);
    }
    void write() { ZVN::WrtZVN.write(frame.begin(), frame.length()); }
};

void BM_CommanderKeyToPort(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    Port port;
    if (!port.ok) {
        state.SkipWithError("the bench adapter did not open");
        return;
    }
    zvnbench::keep_settings_beside_program();
    App_Commander app;
    app.setup();
    app.request_tab(1);
    app.loop();
    PreparedFrame prepared;
    uint64_t writes = 0, bytes = 0;
    double ours = 0, anchor = 0;
    const auto key = [&] {
        const uint64_t w0 = port.backend.writes, b0 = port.backend.bytes;
        const auto t0 = Clock::now();
        ZVN::the_keyboard->push(' ');
        app.loop();
        const double s = std::chrono::duration<double>(Clock::now() - t0).count();
        ours += s;
        state.SetIterationTime(s);
        writes += port.backend.writes - w0;
        bytes += port.backend.bytes - b0;
    };
    const auto direct = [&] {
        const auto t0 = Clock::now();
        prepared.write();
        anchor += std::chrono::duration<double>(Clock::now() - t0).count();
    };
    for (auto _ : state) zvnbench::in_turns(state, key, direct);
    const double n = double(state.iterations());
    state.counters["writes_per_command"] = double(writes) / n;
    state.counters["bytes_per_command"] = double(bytes) / n;
    zvnbench::put_anchor(state, ours / n * 1e6, anchor / n * 1e6);
    zvnbench::set_label(state, "us a command", "anchor: the prepared frame in one write");
}
BENCHMARK(BM_CommanderKeyToPort)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_FrameBytePerByte(benchmark::State& state) {
    Port port;
    ZVNSERCMD::Payload p(256);
    for (uint8_t b : CMD80) p.push_back(b);
    for (auto _ : state) ZVNSERCMD::AsciiParser::s_vOutput(p, ZVN::WrtZVN);
    report(state, port.backend);
}
BENCHMARK(BM_FrameBytePerByte)->Unit(benchmark::kMicrosecond);

void BM_PreparedFrameOneWrite(benchmark::State& state) {
    Port port;
    PreparedFrame prepared;
    for (auto _ : state) prepared.write();
    report(state, port.backend);
}
BENCHMARK(BM_PreparedFrameOneWrite)->Unit(benchmark::kMicrosecond);

} // namespace
