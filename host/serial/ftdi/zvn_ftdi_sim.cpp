// The simulator's adapter: listed when ZVN_FTDI_SIM names a Unix socket,
// connected to the module simulator listening there.
#include "host/serial/ftdi/zvn_ftdi_backend.hpp"
#include "host/serial/ftdi/zvn_ftdi_simproto.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace ZVNFTDI {

namespace {

// The socket kSimEnv names (path empty: none), and why it cannot be
// reached; whether anyone listens there is seen only when it is opened.
SimSocketFault check_socket() {
    const char* p = std::getenv(kSimEnv);
    if (!p || !*p) return {};
    SimSocketFault f{p, 0};
    struct stat sb{};
    if (f.path.size() >= sizeof(sockaddr_un::sun_path)) f.err = ENAMETOOLONG;
    else if (stat(p, &sb) != 0) f.err = errno;
    else if (!S_ISSOCK(sb.st_mode)) f.err = ENOTSOCK;
    return f;
}

std::string sim_path() {
    SimSocketFault f = check_socket();
    return f.err ? std::string() : std::move(f.path);
}

int connect_to(const std::string& path) {
    sockaddr_un a{};
    if (path.size() >= sizeof a.sun_path) return -1;
    a.sun_family = AF_UNIX;
    std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        const int e = errno;
        close(fd);
        errno = e;
        return -1;
    }
    return fd;
}

// Frames go out without waiting: what the socket does not take at once
// stays in a tail of at most one data frame (plus any settings queued
// behind it), sent before anything newer; a write takes no more data
// while a tail waits.
class SimDevice : public Device {
public:
    explicit SimDevice(int fd) : _fd(fd) { _reader = std::thread([this] { run(); }); }
    ~SimDevice() override {
        shutdown(_fd, SHUT_RDWR);
        _reader.join();
        close(_fd);
    }

    FT_STATUS set_latency(uint8_t) override { return FT_OK; }
    FT_STATUS set_timeouts(uint32_t rd, uint32_t) override {
        _read_timeout = rd;
        return FT_OK;
    }
    FT_STATUS set_baud(uint32_t baud) override {
        if (baud == 0) return FT_INVALID_BAUD_RATE;
        return control(sim_frame_u32(kSimBaud, baud));
    }
    FT_STATUS set_flow(uint16_t, uint8_t, uint8_t) override { return FT_OK; }
    FT_STATUS set_data(uint8_t bits, uint8_t stop, uint8_t parity) override {
        uint8_t p[3] = {bits, stop, parity};
        return control(sim_frame(kSimFormat, p, 3));
    }
    FT_STATUS purge(uint32_t mask) override {
        if (mask & FT_PURGE_RX) _rx.clear();
        return FT_OK;
    }
    FT_STATUS queue_status(uint32_t* q) override {
        {
            std::lock_guard<std::mutex> lk(_wm);
            push_tail();
        }
        // What arrived before the link broke is still read.
        *q = _rx.queued();
        return _broken && *q == 0 ? FT_IO_ERROR : FT_OK;
    }
    FT_STATUS read(void* buf, uint32_t n, uint32_t* got) override {
        *got = _rx.read(static_cast<uint8_t*>(buf), n, _read_timeout);
        return FT_OK;
    }
    // Takes what the socket takes now: *written may be short, 0 while a
    // tail waits.
    FT_STATUS write(const void* buf, uint32_t n, uint32_t* written) override {
        const uint8_t* p = static_cast<const uint8_t*>(buf);
        std::lock_guard<std::mutex> lk(_wm);
        if (!push_tail()) return _broken ? FT_IO_ERROR : FT_OK;
        for (uint32_t off = 0; off < n;) {
            const uint32_t k = uint32_t(std::min<size_t>(n - off, kSimMaxPayload));
            const std::string f = sim_frame(kSimData, p + off, k);
            const ssize_t r = send_now(f.data(), f.size());
            if (r < 0) return _broken ? FT_IO_ERROR : FT_OK;
            // A frame the socket took in part is sent: its rest goes first.
            if (size_t(r) < f.size()) _tail.assign(f, size_t(r), std::string::npos);
            off += k;
            *written = off;
            if (!_tail.empty()) break;
        }
        return FT_OK;
    }
    FT_STATUS get_bitmode(uint8_t* pins) override {
        std::lock_guard<std::mutex> lk(_wm);
        *pins = _cbus.levels();
        return FT_OK;
    }
    FT_STATUS set_bitmode(uint8_t mask, uint8_t mode) override {
        {
            std::lock_guard<std::mutex> lk(_wm);
            _cbus.set(mask, mode);
        }
        uint8_t p[2] = {mask, mode};
        return control(sim_frame(kSimPins, p, 2));
    }

private:
    // Sends what the socket takes now: the bytes sent (0 when it takes
    // none), -1 when it takes none or the link broke (_broken then says).
    ssize_t send_now(const char* p, size_t n) {
        for (;;) {
            const ssize_t r = ::send(_fd, p, n, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (r >= 0) return r;
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) _broken = true;
            return -1;
        }
    }
    // Sends the tail; true when none is left. _wm held.
    bool push_tail() {
        while (!_tail.empty()) {
            const ssize_t r = send_now(_tail.data(), _tail.size());
            if (r <= 0) return false;
            _tail.erase(0, size_t(r));
        }
        return true;
    }
    // A settings frame: never dropped, sent behind any tail.
    FT_STATUS control(const std::string& f) {
        std::lock_guard<std::mutex> lk(_wm);
        _tail += f;
        push_tail();
        return _broken ? FT_IO_ERROR : FT_OK;
    }

    void run() {
        SimFrameReader rd;
        uint8_t buf[4096];
        for (;;) {
            ssize_t r = recv(_fd, buf, sizeof buf, 0);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) break;
            bool ok = rd.feed(buf, size_t(r), [&](uint8_t type, const std::string& p) {
                if (type == kSimData)
                    _rx.push(reinterpret_cast<const uint8_t*>(p.data()), p.size());
            });
            if (!ok) break;
        }
        _broken = true;
    }

    int _fd;
    std::mutex _wm; // the tail, the CBUS state, sending
    std::string _tail;
    CbusState _cbus;
    HostBuffer _rx;
    std::atomic<uint32_t> _read_timeout{0};
    std::atomic<bool> _broken{false};
    std::thread _reader;
};

class SimBackend : public Backend {
public:
    FT_STATUS list(std::vector<DeviceInfo>& out) override {
        if (sim_path().empty()) return FT_OK;
        DeviceInfo d;
        d.serial = kSimSerial;
        d.description = kSimDescription;
        d.type = FT_DEVICE_232R;
        d.id = uint32_t(kFtdiVendor) << 16 | kFtdiProducts[0];
        out.push_back(std::move(d));
        return FT_OK;
    }
    std::unique_ptr<Device> open(const std::string& serial, FT_STATUS* status) override {
        *status = FT_DEVICE_NOT_FOUND;
        std::string path = sim_path();
        if (serial != kSimSerial || path.empty()) return nullptr;
        int fd = connect_to(path);
        if (fd < 0) {
            *status = FT_DEVICE_NOT_OPENED;
            return nullptr;
        }
        return std::make_unique<SimDevice>(fd);
    }
    SimSocketFault socket_fault() override { return check_socket(); }
};

} // namespace

Backend& sim_backend() {
    static SimBackend b;
    return b;
}

} // namespace ZVNFTDI
