// Erasing, writing and verifying an image into the module simulator with
// the engine driven directly (a loop polling the port), against the wire's
// lower bound at 500000 baud: the bytes on the wire both ways at 50000
// bytes a second. Counters: wire_s (the bound), x_wire (time / bound), and
// x_reply (time / the module's replies alone at 50000 bytes a second: the
// simulator paces only what the module sends).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "tests/host/modctrl/sim_rig.hpp"

namespace {

uint64_t g_tx = 0;
void count_tx(const uint8_t*, int n) { g_tx += uint64_t(n); }

void BM_WriteVerify(benchmark::State& st, bool socket) {
    const uint32_t image = uint32_t(st.range(0));
    zvntest::SimRig r(socket);
    if (!r.ok) {
        st.SkipWithError("no simulator");
        return;
    }
    std::string path = (r.dir / "firm.bin").string();
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        for (uint32_t i = 0; i < image + 4; i++) std::fputc(int((i * 7 + 3) & 0xFF), f);
        std::fclose(f);
    }
    r.port.set_write_hook(&count_tx);
    double wire = 0, reply = 0, took = 0;
    for (auto _ : st) {
        auto file = std::make_shared<ZVN::ZvnFile>(4096);
        ZVNUTILS::SmplBuf_WChar w;
        w << path.c_str();
        file->open(w);
        r.prog.set_firmware_data(file);
        if (!socket) r.enter_bootloader();
        g_tx = 0;
        r.rx_bytes = 0;
        auto t0 = std::chrono::steady_clock::now();
        bool ok = r.prog.begin(ZVN::ZvnProg::BL_PROTOCOL_ERASE_AND_WRITE) && r.run(120000) &&
                  r.prog.get_state() == ZVN::ZvnProg::FINISH;
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        st.SetIterationTime(s);
        if (!ok) {
            st.SkipWithError("the run failed");
            return;
        }
        wire = double(g_tx + r.rx_bytes) / 50000.0;
        reply = double(r.rx_bytes) / 50000.0;
        took = s;
        r.transport->reset_module();
    }
    st.counters["wire_s"] = wire;
    st.counters["x_wire"] = wire > 0 ? took / wire : 0;
    st.counters["x_reply"] = reply > 0 ? took / reply : 0;
}

} // namespace

BENCHMARK_CAPTURE(BM_WriteVerify, socket, true)
    ->Arg(64 * 1024)->Arg(512 * 1024 - 4)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_WriteVerify, pty, false)
    ->Arg(64 * 1024)->Arg(512 * 1024 - 4)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
