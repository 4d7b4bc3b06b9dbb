// zvnmodsim: a simulated ZORVANE module on a pseudo-terminal and, with
// --socket (or ZVN_FTDI_SIM set), on the socket of the FTDI simulator adapter.
// Commands on standard input: "reset", "interactive" (reset with the aux pin
// held), "frames on" / "frames off" (print each frame the host sends),
// "quit".
#include "tools/modsim/zvn_modsim.hpp"
#include "tools/modsim/zvn_modsim_bootloader.hpp"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

static volatile std::sig_atomic_t g_quit = 0;
static void on_signal(int) { g_quit = 1; }

static int usage() {
    std::fprintf(stderr, "usage: zvnmodsim [--socket PATH] [--script FILE] [--interval MS] [--baud N] [--no-pace] "
                         "[--pace-host] [--frames]\n");
    return 2;
}

namespace {

// The command lines typed on standard input. A terminal is read only while
// this process is its foreground job: started with "&" beside the program,
// it is never stopped by the terminal for reading it (SIGTTIN), and takes
// commands again once brought to the foreground ("fg").
class Console {
public:
    Console() : _tty(isatty(0) == 1) {
        if (!_tty) return;
        // A job moved to the background between the check and the read gets
        // EIO instead of being stopped; frames printed there are not held
        // back by "stty tostop" either.
        std::signal(SIGTTIN, SIG_IGN);
        std::signal(SIGTTOU, SIG_IGN);
    }

    // The next line, waiting up to ms for it; false when none came.
    bool line(std::string& out, int ms) {
        if (take(out)) return true;
        if (_ended || (_tty && tcgetpgrp(0) != getpgrp())) {
            poll(nullptr, 0, ms);
            return false;
        }
        struct pollfd p = {0, POLLIN, 0};
        if (poll(&p, 1, ms) <= 0) return false;
        char b[256];
        const ssize_t r = read(0, b, sizeof b);
        if (r > 0) {
            _buf.append(b, size_t(r));
            return take(out);
        }
        // A terminal's end of file (Ctrl+D) is only a key; a closed terminal
        // or the end of a pipe or file ends the commands.
        const bool ended = r == 0 ? !_tty || (p.revents & POLLHUP) : errno != EINTR && errno != EAGAIN && errno != EIO;
        if (!ended) return false;
        _ended = true;
        out.swap(_buf);
        _buf.clear();
        return !out.empty();
    }

private:
    bool take(std::string& out) {
        const size_t nl = _buf.find('\n');
        if (nl == std::string::npos) return false;
        out = _buf.substr(0, nl);
        _buf.erase(0, nl + 1);
        if (!out.empty() && out.back() == '\r') out.pop_back();
        return true;
    }

    bool _tty;
    bool _ended = false;
    std::string _buf;
};

void print_frames(ZVNMODSIM::Simulator& sim) {
    const auto frames = sim.with_core([](ZVNMODSIM::ModuleCore& c) { return c.take_frames(); });
    for (const std::string& f : frames) std::printf("frame from host: %s\n", f.c_str());
    if (!frames.empty()) std::fflush(stdout);
}

void log_frames(ZVNMODSIM::Simulator& sim, bool on) {
    sim.with_core([on](ZVNMODSIM::ModuleCore& c) { c.log_frames(on); });
}

} // namespace

int main(int argc, char** argv) {
    ZVNMODSIM::Simulator::Options opt;
    std::string sock, script;
    uint32_t interval = 1000;
    bool frames = false;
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
        else if (a == "--frames") frames = true;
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
    log_frames(sim, frames);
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
    Console console;
    std::string line;
    while (!g_quit) {
        const bool got = console.line(line, 100);
        print_frames(sim);
        if (!got) continue;
        if (line == "quit") break;
        if (line == "frames on" || line == "frames off") {
            log_frames(sim, line == "frames on");
            std::printf("%s\n", line.c_str());
            std::fflush(stdout);
        }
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
