// The program's end of the FTDI simulator socket: whatever the peer sends
// (data, other message types, bad lengths, a message cut by the close), the
// adapter hands over exactly the data bytes of the complete messages before
// the first bad length, in order, and then reports the link broken. Byte 0
// is the size of the reads (and bit 7: pins and baud set while the peer
// sends); byte 1, bit 0: short reads after the data (else only the queue
// is watched, as the program's port reader does); the rest is the peer's
// stream.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "host/serial/ftdi/zvn_ftdi_backend.hpp"
#include "host/serial/ftdi/zvn_ftdi_simproto.hpp"
#include "tests/fuzz/fuzz_tmp.hpp"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

// The simulator's side: a listening socket named by the variable the
// backend reads.
struct Peer {
    int listen_fd = -1;
    Peer() {
        const std::string path = (std::filesystem::path(zvnfuzz::tmp_dir()) / "sim.sock").string();
        listen_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        check(listen_fd >= 0 && path.size() < sizeof a.sun_path);
        path.copy(a.sun_path, sizeof a.sun_path - 1);
        check(bind(listen_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(listen_fd, 4) == 0);
        setenv(ZVNFTDI::kSimEnv, path.c_str(), 1);
    }
};

// The data bytes the adapter must hand over for a stream.
std::string expected_data(const uint8_t* p, size_t n) {
    std::string out;
    ZVNFTDI::SimFrameReader r;
    r.feed(p, n, [&](uint8_t type, const std::string& payload) {
        if (type == ZVNFTDI::kSimData) out += payload;
    });
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Peer peer;
    if (size < 2) return 0;
    const uint32_t chunk = uint32_t(data[0] & 0x7F) * 13 + 1;
    const bool settings = data[0] & 0x80;
    const bool short_reads = data[1] & 1;
    data += 2;
    size -= 2;
    const std::string want = expected_data(data, size);

    FT_STATUS st = FT_OTHER_ERROR;
    std::unique_ptr<ZVNFTDI::Device> dev = ZVNFTDI::sim_backend().open(ZVNFTDI::kSimSerial, &st);
    check(dev != nullptr);
    const int fd = accept4(peer.listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    check(fd >= 0);
    // A read waits this long for bytes that must come.
    check(dev->set_timeouts(2000, 2000) == FT_OK);

    // The whole stream fits the socket's buffer: sent at once, then the end.
    for (size_t off = 0; off < size;) {
        const ssize_t w = send(fd, data + off, size - off, MSG_NOSIGNAL);
        if (w <= 0) break;
        off += size_t(w);
    }
    shutdown(fd, SHUT_WR);
    if (settings) {
        uint8_t pins = 0;
        dev->set_baud(115200);
        dev->set_bitmode(0xF0, 0x20);
        check(dev->get_bitmode(&pins) == FT_OK);
    }

    std::string got;
    uint8_t buf[2048];
    while (got.size() < want.size()) {
        const uint32_t n = uint32_t(std::min<size_t>({size_t(chunk), sizeof buf, want.size() - got.size()}));
        uint32_t k = 0;
        check(dev->read(buf, n, &k) == FT_OK);
        check(k > 0); // the bytes never came
        got.append(reinterpret_cast<const char*>(buf), k);
    }
    check(got == want);

    // Nothing more, and the end of the stream (or a bad length) breaks the
    // link: nothing is queued, and short reads find no byte, while the
    // adapter's reader gets there. A short read that finds nothing waits
    // its whole timeout, so only inputs that ask for them make them.
    check(dev->set_timeouts(1, 2000) == FT_OK);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    uint32_t queued = 0, k = 0;
    while (dev->queue_status(&queued) == FT_OK) {
        check(queued == 0 && std::chrono::steady_clock::now() < deadline);
        if (short_reads)
            check(dev->read(buf, 1, &k) == FT_OK && k == 0);
        else
            std::this_thread::yield();
    }
    dev.reset();
    close(fd);
    return 0;
}
