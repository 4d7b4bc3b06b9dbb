// The simulator sends over a pseudo-terminal at 1 Mbaud (10 bits a byte);
// the application pass runs every 6 ms and, as the sketch loop does, polls
// until a poll reads nothing, moving Serial2's ring into a 4096-byte queue,
// which drops its oldest bytes when a late pass brings more. Lost bytes:
// those that never arrived and those the queue dropped (goal: none).
#include "bench/anchor.hpp"
#include "core/utils/zvn_queue.hpp"
#include "host/serial/zvn_serial.hpp"
#include "tools/modsim/zvn_modsim.hpp"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

struct Link {
    std::unique_ptr<ZVNMODSIM::Simulator> sim;
    std::filesystem::path dev;
    bool ok = false;

    explicit Link(uint32_t baud) {
        ZVNMODSIM::Simulator::Options o;
        o.module.settings.baud = baud;
        sim = std::make_unique<ZVNMODSIM::Simulator>(o);
        char t[] = "/tmp/zvn_benchXXXXXX";
        if (!mkdtemp(t) || !sim->open_pty() || !sim->start()) return;
        dev = t;
        std::filesystem::create_symlink(sim->pty_name(), dev / "serial0");
        ZVN::SerialTermios::set_dev_root(dev.string() + "/");
        ZVN::SerialPortEntries::rescan();
        ok = Serial2.open_entry(0) && Serial2._set_baudrate(int(baud));
        // Let the banner pass.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        while (Serial2.update() > 0) Serial2.discard_input();
        Serial2.discard_input();
    }
    ~Link() {
        Serial2.close_port();
        sim->stop();
        if (!dev.empty()) std::filesystem::remove_all(dev);
    }
};

// One application pass: poll until nothing comes, moving the ring to q;
// dropped counts the bytes q dropped to make room.
size_t pass(ZVNUTILS::InputQueue<uint8_t, true>& q, uint64_t& dropped) {
    size_t moved = 0;
    for (;;) {
        int n = Serial2.update();
        for (int b; (b = Serial2.get_a_byte()) >= 0; ++moved) {
            dropped += q.count() == q.capacity();
            q.push(uint8_t(b));
        }
        if (n <= 0) break;
    }
    return moved;
}

void BM_PtyToQueue_1Mbaud_Pass6ms(benchmark::State& st) {
    Link link(1000000);
    if (!link.ok) {
        st.SkipWithError("no pseudo-terminal link");
        return;
    }
    ZVNUTILS::InputQueue<uint8_t, true> q(4096);
    const size_t block = size_t(st.range(0));
    std::string data;
    for (size_t i = 0; i < block; ++i) data.push_back(char('0' + i % 64));
    uint64_t total = 0, lost = 0, dropped = 0, bad = 0;
    for (auto _ : st) {
        link.sim->say(data);
        size_t got = 0, idx = 0;
        uint64_t gone = 0; // dropped by the queue in this run
        // The send takes block/100000 s at 1 Mbaud; allow three times that.
        auto end = Clock::now() + std::chrono::microseconds(block * 30) + std::chrono::milliseconds(100);
        while (got < block && Clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(6));
            got += pass(q, gone);
            // The queue drops from the front: what it holds follows on
            // what it dropped.
            for (int b; (b = q.pop_front()) >= 0; ++idx)
                if (char(b) != data[(idx + gone) % block]) ++bad;
        }
        total += got;
        dropped += gone;
        lost += block - std::min(got, block) + gone;
    }
    st.SetBytesProcessed(int64_t(total));
    st.counters["dropped_bytes"] = double(dropped);
    st.counters["wrong_bytes"] = double(bad);
    zvnbench::put_goal(st, double(lost), 0, "", zvnbench::Bound::AT_MOST);
    zvnbench::set_label(st, "bytes lost",
                        std::to_string(st.iterations()) + " x " + std::to_string(block) +
                            " bytes: never arrived or dropped by the queue (goal: none)");
}
BENCHMARK(BM_PtyToQueue_1Mbaud_Pass6ms)->Arg(50000)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// From the simulator handing a byte to the pseudo-terminal to the byte in
// Serial2's ring, polling continuously.
void BM_ArrivalToRing(benchmark::State& st) {
    Link link(115200);
    if (!link.ok) {
        st.SkipWithError("no pseudo-terminal link");
        return;
    }
    for (auto _ : st) {
        link.sim->say("x");
        auto t0 = Clock::now();
        auto end = t0 + std::chrono::seconds(1);
        while (Serial2.available() == 0 && Clock::now() < end) Serial2.update();
        auto dt = std::chrono::duration<double>(Clock::now() - t0).count();
        st.SetIterationTime(dt);
        Serial2.discard_input();
    }
}
BENCHMARK(BM_ArrivalToRing)->Iterations(200)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
