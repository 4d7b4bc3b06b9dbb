// Key to bytes written: a key typed on the commander's 0x80 screen, through
// one application pass, to the frame at the adapter; with the port writes
// per command. The anchors write the same frame to the same adapter byte by
// byte through the serial stream (what a per-character frame writer does)
// and as one prepared buffer (the least a command can cost).
#include <benchmark/benchmark.h>

#include "apps/commander/app_commander.hpp"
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

void BM_CommanderKeyToPort(benchmark::State& state) {
    Port port;
    if (!port.ok) {
        state.SkipWithError("the bench adapter did not open");
        return;
    }
    App_Commander app;
    app.setup();
    app.request_tab(1);
    app.loop();
    port.backend.writes = port.backend.bytes = 0;
    for (auto _ : state) {
        ZVN::the_keyboard->push(' ');
        app.loop();
    }
    report(state, port.backend);
}
BENCHMARK(BM_CommanderKeyToPort)->Unit(benchmark::kMicrosecond);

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
    ZVNSERCMD::Payload p(256);
    for (uint8_t b : CMD80) p.push_back(b);
    ZVNUTILS::SmplBuf_ByteSL<64> frame;
    ZVNSERCMD::AsciiParser::s_vOutput(p, frame);
    for (auto _ : state) ZVN::WrtZVN.write(frame.begin(), frame.length());
    report(state, port.backend);
}
BENCHMARK(BM_PreparedFrameOneWrite)->Unit(benchmark::kMicrosecond);

} // namespace
