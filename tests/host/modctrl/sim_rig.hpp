#pragma once
// The bootloader engine over a port of its own, connected to the module
// simulator (with its bootloader) through a pseudo-terminal or the FTDI
// simulator socket, driven directly on real time.
#include "apps/firmprog/zvn_firmprog.hpp"
#include "host/modctrl/zvn_modctrl.hpp"
#include "host/serial/ftdi/zvn_ftdi_backend.hpp"
#include "tools/modsim/zvn_modsim_bootloader.hpp"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace zvntest {

template <class F>
bool wait_for(F&& cond, int ms = 3000) {
    for (int i = 0; i < ms; i++) {
        if (cond()) return true;
        usleep(1000);
    }
    return cond();
}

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

struct SimRig {
    SimLink link; // destroyed after the port below is closed
    ZVNMODSIM::Simulator& sim = link.sim;
    std::filesystem::path& dir = link.dir;
    ZVNMODSIM::Bootloader* bl = nullptr;
    ZVN::SerialDuo port{2048};
    ZvnModCtlFTDI ftdi{&port.ftdi()};
    ZvnModCtlRaspi raspi{nullptr, false};
    ZvnModCtlDuo duo{&port, &raspi, &ftdi};
    ZVN::ZvnBlProtocol* transport = new ZVN::ZvnBlProtocol(&port, &duo);
    ZVN::ZvnProg prog{transport};
    // States of the requests reported, and the accepted responses.
    std::vector<int> requests, responses;
    uint64_t rx_bytes = 0; // received by run()
    bool ok = false;

    // Over the FTDI simulator socket (pins included), or a pseudo-terminal.
    explicit SimRig(bool socket, ZVNMODSIM::Simulator::Options o = {}) : link(std::move(o)) {
        auto b = std::make_unique<ZVNMODSIM::Bootloader>();
        bl = b.get();
        if (!link.connect(port, socket, std::move(b))) return;
        prog._cb = &SimRig::cb;
        prog._cb_user = this;
        ok = true;
    }
    ~SimRig() { port.close_port(); }

    static void cb(ZVN::ZvnProg::E_ST_ZVNBLP st, int is_resp, ZVN::APIRET r, ZVN::BlFrame&, void* user) {
        auto* s = static_cast<SimRig*>(user);
        if (!is_resp) s->requests.push_back(int(st));
        else if (ZVN::apiret_ok(r)) s->responses.push_back(int(st));
    }

    template <class F>
    static bool wait_for(F&& cond, int ms = 3000) { return zvntest::wait_for(std::forward<F>(cond), ms); }

    // The module as a person would hold it: program pin down while reset is released.
    void enter_bootloader() {
        sim.set_pins(true, true, false);
        sim.set_pins(false, true, false);
        sim.set_pins(false, false, false);
    }

    // Feeds the engine until the run ends (1) or max_ms pass (0).
    int run(int max_ms = 60000) {
        auto t0 = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - t0 < std::chrono::milliseconds(max_ms)) {
            port.update();
            bool any = false;
            for (int c; (c = port.get_a_byte()) >= 0;) {
                any = true;
                ++rx_bytes;
                if (prog.process_input(c)) return 1;
            }
            if (prog.process_input(-1)) return 1;
            if (!any) usleep(50);
        }
        return 0;
    }

    std::vector<uint8_t> flash() {
        return sim.with_core([&](ZVNMODSIM::ModuleCore&) { return bl->flash(); });
    }
};

} // namespace zvntest
