// zvnmodsim: a simulated ZORVANE module on a pseudo-terminal and, with
// --socket (or ZVN_FTDI_SIM set), on the socket of the FTDI simulator adapter.
// Commands on standard input: "reset", "interactive" (reset with the aux pin
// held), "quit".
#include "tools/modsim/zvn_modsim.hpp"
#include "tools/modsim/zvn_modsim_bootloader.hpp"

#include <poll.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

static volatile std::sig_atomic_t g_quit = 0;
static void on_signal(int) { g_quit = 1; }

static int usage() {
    std::fprintf(stderr,
                 "usage: zvnmodsim [--socket PATH] [--script FILE] [--interval MS] [--baud N] [--no-pace] [--pace-host]\n");
    return 2;
}

int main(int argc, char** argv) {
    ZVNMODSIM::Simulator::Options opt;
    std::string sock, script;
    uint32_t interval = 1000;
    if (const char* e = std::getenv("ZVN_FTDI_SIM")) sock = e;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        const char* v = nullptr;
        if (a == "--socket" && (v = next())) sock = v;
        else if (a == "--script" && (v = next())) script = v;
        else if (a == "--interval" && (v = next())) interval = uint32_t(std::strtoul(v, nullptr, 10));
        else if (a == "--baud" && (v = next())) opt.module.settings.baud = uint32_t(std::strtoul(v, nullptr, 10));
        else if (a == "--no-pace") opt.pace = false;
        else if (a == "--pace-host") opt.pace_host = true;
        else return usage();
    }
    if (!script.empty()) {
        std::string err;
        if (!ZVNMODSIM::load_script(script, interval, opt.module.script, &err)) {
            std::fprintf(stderr, "zvnmodsim: %s\n", err.c_str());
            return 1;
        }
    }
    ZVNMODSIM::Simulator sim(opt);
    sim.with_core([](ZVNMODSIM::ModuleCore& c) { c.set_bootloader(std::make_unique<ZVNMODSIM::Bootloader>()); });
    if (!sim.open_pty()) {
        std::fprintf(stderr, "zvnmodsim: cannot open a pseudo-terminal\n");
        return 1;
    }
    std::printf("pty: %s\n", sim.pty_name().c_str());
    if (!sock.empty()) {
        if (!sim.listen(sock)) {
            std::fprintf(stderr, "zvnmodsim: cannot listen on %s\n", sock.c_str());
            return 1;
        }
        std::printf("socket: %s\n", sock.c_str());
    }
    std::fflush(stdout);
    std::signal(SIGINT, on_signal);
    std::signal(SIGTERM, on_signal);
    sim.start();
    std::string line;
    while (!g_quit) {
        struct pollfd p = {0, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        if (!std::getline(std::cin, line)) {
            // No console (e.g. started in the background): run until a signal.
            while (!g_quit) pause();
            break;
        }
        if (line == "quit") break;
        bool aux = line == "interactive";
        if (line == "reset" || aux) {
            sim.set_pins(true, false, aux);
            usleep(20000);
            sim.set_pins(false, false, aux);
            usleep(20000);
            sim.set_pins(false, false, false);
        }
    }
    sim.stop();
    return 0;
}
