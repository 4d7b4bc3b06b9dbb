#pragma once
// The bootloader engine over a port of its own, connected to the module
// simulator (with its bootloader) through a pseudo-terminal or the FTDI
// simulator socket, driven directly: on program time that waits for the
// simulator (tests), or on real time (benchmarks).
#include "apps/firmprog/zvn_firmprog.hpp"
#include "core/utils/zvn_sys.hpp"
#include "host/modctrl/zvn_modctrl.hpp"
#include "host/serial/ftdi/zvn_ftdi_backend.hpp"
#include "tools/modsim/zvn_modsim_bootloader.hpp"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace zvntest {

// Waits for cond on real time (for the simulator's thread or a
// pseudo-terminal), with room for a loaded machine.
template <class F>
bool wait_for(F&& cond, int ms = 30000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!cond()) {
        if (std::chrono::steady_clock::now() >= end) return cond();
        usleep(1000);
    }
    return true;
}

// Program time (the test clock) that waits for the module simulator: it
// passes only while the module owes the host nothing at the time it is, so
// the program's time limits hold however slow the machine or the line. The
// simulator runs on the same clock (options()); the host tells what it
// wrote and read.
class SimTime {
public:
    explicit SimTime(ZVNMODSIM::Simulator& sim) : _sim(sim) {}

    // Options for a simulator on program time.
    static ZVNMODSIM::Simulator::Options options(ZVNMODSIM::Simulator::Options o = {}) {
        o.clock = [] { return ZVNSYS::u32GetTick_ms(); };
        return o;
    }

    void wrote(size_t n) {
        _written += n;
        _read_since_write = 0;
    }
    void read(int n) {
        if (n > 0) _read_since_write += uint64_t(n);
    }
    // Lets ms pass once the module owes nothing: it took every byte the
    // host wrote, nothing waits on the line, its latest pass saw the time
    // it is now, and with all_read (a host waiting for a reply) the host
    // read as much as the module sent since it took the host's last byte
    // (the reply, or what there is of it). True when the time passed.
    bool pass(uint32_t ms, bool all_read) {
        const ZVNMODSIM::Simulator::LineState st = _sim.line_state();
        if (!st.idle || st.taken != _written || int32_t(st.pass_ms - ZVNSYS::u32GetTick_ms()) < 0) return false;
        if (all_read && _read_since_write < st.sent_since_taken) return false;
        ZVNSYS::TestClock::advance(ms);
        return true;
    }
    // The same while t waits for a reply: at most `most` ms, never past the
    // last moment the reply is in time but by one.
    bool pass_waiting(const ZVN::IZvnBlProtocol& t, uint32_t most) {
        const int32_t left = int32_t(t.request_time() + t.timeout_ms() - ZVNSYS::u32GetTick_ms());
        return pass(left > 0 ? std::min(uint32_t(left), most) : 1, true);
    }

private:
    ZVNMODSIM::Simulator& _sim;
    uint64_t _written = 0;
    uint64_t _read_since_write = 0;
};

// The module simulator with its bootloader, reached through the FTDI
// simulator socket (pins included) or a pseudo-terminal linked as
// "/dev/serial0" in a temporary folder.
struct SimLink {
    std::filesystem::path dir; // the socket or the "/dev/" links
    ZVNMODSIM::Simulator sim;

    explicit SimLink(ZVNMODSIM::Simulator::Options o = {}) : sim(std::move(o)) {}

    // Starts the simulator and opens `port` on it; false on any failure.
    bool connect(ZVN::SerialDuo& port, bool socket, std::unique_ptr<ZVNMODSIM::Bootloader> bl) {
        char t[] = "/tmp/zvn_simXXXXXX";
        if (!mkdtemp(t)) return false;
        dir = t;
        sim.with_core([&](ZVNMODSIM::ModuleCore& c) { c.set_bootloader(std::move(bl)); });
        if (socket) {
            std::string path = (dir / "sim.sock").string();
            if (!sim.listen(path) || !sim.start()) return false;
            setenv(ZVNFTDI::kSimEnv, path.c_str(), 1);
        } else {
            if (!sim.open_pty() || !sim.start()) return false;
            unsetenv(ZVNFTDI::kSimEnv);
            ZVN::SerialTermios::set_dev_root(dir.string() + "/");
            if (symlink(sim.pty_name().c_str(), (dir / "serial0").c_str()) != 0) return false;
        }
        ZVNFTDI::reset_backends();
        ZVN::SerialPortEntries::rescan();
        if (!port.open_by_name(socket ? ZVNFTDI::kSimSerial : "serial0")) return false;
        return !socket || wait_for([&] { return sim.client_connected(); });
    }
    // The owner closes its port first.
    ~SimLink() {
        sim.stop();
        unsetenv(ZVNFTDI::kSimEnv);
        ZVN::SerialTermios::set_dev_root("/dev/");
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }
};

// The transport as the program has it, telling the rig's time what it writes.
class TimedTransport : public ZVN::ZvnBlProtocol {
public:
    TimedTransport(ZVN::SerialDuo* port, ZvnModCtlDuo* duo, SimTime* time) : ZvnBlProtocol(port, duo), _time(time) {}
    void serial_write(const char* data, int len) override {
        ZvnBlProtocol::serial_write(data, len);
        if (_time && len > 0) _time->wrote(size_t(len));
    }

private:
    SimTime* _time;
};

struct SimRig {
    enum class Clock { Program, Real };

    const Clock clock;
    SimLink link; // destroyed after the port below is closed
    ZVNMODSIM::Simulator& sim = link.sim;
    std::filesystem::path& dir = link.dir;
    SimTime time{sim};
    ZVNMODSIM::Bootloader* bl = nullptr;
    ZVN::SerialDuo port{2048};
    ZvnModCtlFTDI ftdi{&port.ftdi()};
    ZvnModCtlRaspi raspi{nullptr, false};
    ZvnModCtlDuo duo{&port, &raspi, &ftdi};
    ZVN::ZvnBlProtocol* transport = new TimedTransport(&port, &duo, clock == Clock::Program ? &time : nullptr);
    ZVN::ZvnProg prog{transport};
    // States of the requests reported, and the accepted responses.
    std::vector<int> requests, responses;
    uint64_t rx_bytes = 0; // received by run()
    bool ok = false;

    // Over the FTDI simulator socket (pins included), or a pseudo-terminal;
    // on program time that waits for the simulator, or on real time.
    explicit SimRig(bool socket, ZVNMODSIM::Simulator::Options o = {}, Clock c = Clock::Program)
        : clock(c), link(c == Clock::Program ? SimTime::options(std::move(o)) : std::move(o)) {
        if (clock == Clock::Program) ZVNSYS::TestClock::enable(1000000);
        auto b = std::make_unique<ZVNMODSIM::Bootloader>();
        bl = b.get();
        if (!link.connect(port, socket, std::move(b))) return;
        prog._cb = &SimRig::cb;
        prog._cb_user = this;
        ok = clock == Clock::Real || settle();
    }
    ~SimRig() {
        port.close_port();
        if (clock == Clock::Program) ZVNSYS::TestClock::disable();
    }

    static void cb(ZVN::ZvnProg::E_ST_ZVNBLP st, int is_resp, ZVN::APIRET r, ZVN::BlFrame&, void* user) {
        auto* s = static_cast<SimRig*>(user);
        if (!is_resp) s->requests.push_back(int(st));
        else if (ZVN::apiret_ok(r)) s->responses.push_back(int(st));
    }

    template <class F>
    static bool wait_for(F&& cond, int ms = 30000) { return zvntest::wait_for(std::forward<F>(cond), ms); }

    // The module as a person would hold it: program pin down while reset is released.
    void enter_bootloader() {
        sim.set_pins(true, true, false);
        sim.set_pins(false, true, false);
        sim.set_pins(false, false, false);
    }

    // Feeds the engine until the run ends (1), or max_ms of real time pass
    // (0). On program time, time passes (50 ms at most at once) whenever
    // the module owes the waiting engine nothing.
    int run(int max_ms = 120000) {
        auto t0 = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - t0 < std::chrono::milliseconds(max_ms)) {
            time.read(port.update());
            bool any = false;
            for (int c; (c = port.get_a_byte()) >= 0;) {
                any = true;
                ++rx_bytes;
                if (prog.process_input(c)) return 1;
            }
            const bool passed = clock == Clock::Program && time.pass_waiting(*transport, 50);
            if (prog.process_input(-1)) return 1;
            if (!any && !passed) usleep(50);
        }
        return 0;
    }

    // The module past its start (its banner read and dropped), so that
    // nothing it said then reaches a run.
    bool settle() {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (uint32_t ms = 0; ms < 4 * ZVNMODSIM::ModuleCore::BOOT_MS;) {
            if (std::chrono::steady_clock::now() >= end) return false;
            time.read(port.update());
            port.discard_input();
            if (time.pass(1, true)) ms++;
            else usleep(100);
        }
        return true;
    }

    std::vector<uint8_t> flash() {
        return sim.with_core([&](ZVNMODSIM::ModuleCore&) { return bl->flash(); });
    }
};

} // namespace zvntest
