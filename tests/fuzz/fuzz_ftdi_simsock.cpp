// The FTDI simulator socket protocol: the message reader gives the same
// messages however the stream is cut, and the module simulator takes any
// stream from a client on its socket (data, baud, format, pins, unknown
// types, bad lengths) and is ready for the next client.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "tools/modsim/zvn_modsim.hpp"
#include "tools/modsim/zvn_modsim_bootloader.hpp"

namespace {

void check(bool ok) { if (!ok) std::abort(); }

template <class F>
bool wait_for(F&& cond) {
    for (int i = 0; i < 2000; i++) {
        if (cond()) return true;
        usleep(200);
    }
    return cond();
}

using Messages = std::vector<std::pair<uint8_t, std::string>>;

bool read_all(const uint8_t* p, size_t n, size_t cut, Messages& out) {
    ZVNFTDI::SimFrameReader r;
    auto on = [&](uint8_t t, const std::string& pl) {
        check(pl.size() <= ZVNFTDI::kSimMaxPayload);
        out.emplace_back(t, pl);
    };
    size_t k = cut < n ? cut : n;
    return r.feed(p, k, on) && r.feed(p + k, n - k, on);
}

struct Sim {
    std::filesystem::path dir;
    std::string path;
    ZVNMODSIM::Simulator sim;
    Sim() {
        char t[] = "/tmp/zvn_fuzzsockXXXXXX";
        check(mkdtemp(t) != nullptr);
        dir = t;
        path = (dir / "sim.sock").string();
        sim.with_core([](ZVNMODSIM::ModuleCore& c) { c.set_bootloader(std::make_unique<ZVNMODSIM::Bootloader>()); });
        check(sim.listen(path) && sim.start());
    }
    ~Sim() {
        sim.stop();
        std::filesystem::remove_all(dir);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const size_t cut = data[0] * 7u;
    data++;
    size--;

    Messages whole, split;
    bool ok_whole = read_all(data, size, size, whole), ok_split = read_all(data, size, cut, split);
    check(ok_whole == ok_split);
    check(whole == split);

    static Sim s;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    check(fd >= 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    s.path.copy(a.sun_path, sizeof a.sun_path - 1);
    check(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0);
    check(wait_for([] { return s.sim.client_connected(); }));
    for (size_t off = 0; off < size;) {
        ssize_t w = send(fd, data + off, size - off, MSG_NOSIGNAL);
        if (w <= 0) break; // the simulator dropped us after a bad length
        off += size_t(w);
    }
    close(fd);
    // The client is dropped and its pins let go; the next one may connect.
    check(wait_for([] { return !s.sim.client_connected(); }));
    check(s.sim.mode() != ZVNMODSIM::Mode::Reset);
    return 0;
}
