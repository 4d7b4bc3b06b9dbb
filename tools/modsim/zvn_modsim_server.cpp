// Serving the simulated module on a pseudo-terminal and a Unix socket.
#include "tools/modsim/zvn_modsim.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace ZVNMODSIM {

namespace {

constexpr size_t kPendingMax = 1 << 20;

uint64_t now_us() {
    return uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

void set_nonblock(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

uint32_t speed_to_baud(speed_t s) {
    switch (s) {
    case B9600: return 9600;
    case B19200: return 19200;
    case B38400: return 38400;
    case B57600: return 57600;
    case B115200: return 115200;
    case B230400: return 230400;
    case B460800: return 460800;
    case B500000: return 500000;
    case B921600: return 921600;
    case B1000000: return 1000000;
    case B2000000: return 2000000;
    default: return 0;
    }
}

bool is_8n1(const struct termios& t) {
    return (t.c_cflag & CSIZE) == CS8 && !(t.c_cflag & PARENB) && !(t.c_cflag & CSTOPB);
}

// Writes what the descriptor takes now; returns the count.
size_t write_some(int fd, const std::string& s, size_t n, bool sock) {
    if (n == 0) return 0;
    ssize_t r = sock ? ::send(fd, s.data(), n, MSG_NOSIGNAL | MSG_DONTWAIT) : ::write(fd, s.data(), n);
    return r > 0 ? size_t(r) : 0;
}

} // namespace

Simulator::Simulator(Options o) : _opt(std::move(o)), _core(_opt.module) {
    if (!_opt.clock) {
        uint64_t t0 = now_us();
        _opt.clock = [t0] { return uint32_t((now_us() - t0) / 1000); };
    }
}

Simulator::~Simulator() {
    stop();
    if (_slave >= 0) close(_slave);
    if (_master >= 0) close(_master);
    if (_client >= 0) close(_client);
    if (_listen >= 0) {
        close(_listen);
        unlink(_sock_path.c_str());
    }
}

bool Simulator::open_pty() {
    int m = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m < 0) return false;
    if (grantpt(m) != 0 || unlockpt(m) != 0) {
        close(m);
        return false;
    }
    char name[128];
    if (ptsname_r(m, name, sizeof name) != 0) {
        close(m);
        return false;
    }
    // Our own descriptor on the slave keeps the line up between the host's
    // opens, and starts it raw so nothing is echoed back to us.
    int s = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (s < 0) {
        close(m);
        return false;
    }
    struct termios t{};
    tcgetattr(s, &t);
    cfmakeraw(&t);
    cfsetispeed(&t, B115200);
    cfsetospeed(&t, B115200);
    tcsetattr(s, TCSANOW, &t);
    set_nonblock(m);
    _master = m;
    _slave = s;
    _pty_name = name;
    _pty_baud = 115200;
    return true;
}

bool Simulator::listen(const std::string& path) {
    sockaddr_un a{};
    if (path.empty() || path.size() >= sizeof a.sun_path) return false;
    struct stat sb{};
    if (lstat(path.c_str(), &sb) == 0) {
        if (!S_ISSOCK(sb.st_mode)) return false;
        unlink(path.c_str());
    }
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    a.sun_family = AF_UNIX;
    std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 1) != 0) {
        close(fd);
        return false;
    }
    set_nonblock(fd);
    _listen = fd;
    _sock_path = path;
    return true;
}

bool Simulator::start() {
    if (_running) return true;
    if (pipe2(_stop_pipe, O_CLOEXEC) != 0) return false;
    {
        std::lock_guard<std::mutex> lk(_m);
        _core.power_on(_opt.clock());
    }
    _credit_at = now_us();
    _running = true;
    _thr = std::thread([this] { run(); });
    return true;
}

void Simulator::stop() {
    if (!_running) return;
    char c = 0;
    (void)!write(_stop_pipe[1], &c, 1);
    _thr.join();
    close(_stop_pipe[0]);
    close(_stop_pipe[1]);
    _stop_pipe[0] = _stop_pipe[1] = -1;
    _running = false;
}

void Simulator::link_changed(uint32_t baud, bool ok8n1) {
    if (_bauds.empty() || _bauds.back() != baud) _bauds.push_back(baud);
    _core.set_link(baud, ok8n1);
}

void Simulator::handle_client_bytes(const uint8_t* p, size_t n, uint32_t now) {
    bool ok = _reader.feed(p, n, [&](uint8_t type, const std::string& pl) {
        switch (type) {
        case ZVNFTDI::kSimData:
            for (char c : pl) _core.rx(uint8_t(c), now);
            break;
        case ZVNFTDI::kSimBaud:
            _sock_baud = ZVNFTDI::sim_u32(pl);
            link_changed(_sock_baud, _sock_8n1);
            break;
        case ZVNFTDI::kSimFormat:
            _sock_8n1 = pl.size() == 3 && pl[0] == 8 && pl[1] == 0 && pl[2] == 0;
            link_changed(_sock_baud, _sock_8n1);
            break;
        case ZVNFTDI::kSimPins: {
            if (pl.size() < 2) break;
            _cbus_mask = uint8_t(pl[0]);
            _cbus_mode = uint8_t(pl[1]);
            // CBUS1 aux, CBUS2 reset, CBUS3 program; an output driven low is active.
            bool cbus = _cbus_mode == 0x20;
            uint8_t dir = uint8_t(_cbus_mask >> 4), lvl = uint8_t(_cbus_mask & 0x0F);
            auto active = [&](int bit) { return cbus && ((dir >> bit) & 1) && !((lvl >> bit) & 1); };
            _core.set_pins(active(2), active(3), active(1), now);
            break;
        }
        default: break;
        }
    });
    if (!ok) drop_client();
}

void Simulator::drop_client() {
    if (_client < 0) return;
    close(_client);
    _client = -1;
    _reader = ZVNFTDI::SimFrameReader{};
    _pending_sock.clear();
    _cbus_mask = _cbus_mode = 0;
    _core.set_pins(false, false, false, _opt.clock());
    if (_master >= 0) link_changed(_pty_baud, true);
}

size_t Simulator::credit(uint64_t t) {
    if (!_opt.pace) return kPendingMax;
    double per_us = double(_core.link_baud()) / 10.0 / 1e6;
    _credit += double(t - _credit_at) * per_us;
    _credit_at = t;
    double cap = std::max(64.0, per_us * 10000.0); // at most 10 ms worth at once
    if (_credit > cap) _credit = cap;
    return size_t(_credit);
}

void Simulator::run() {
    uint8_t buf[4096];
    for (;;) {
        struct pollfd fds[4];
        int n = 0;
        fds[n++] = {_stop_pipe[0], POLLIN, 0};
        int im = -1, il = -1, ic = -1;
        if (_master >= 0) {
            im = n;
            fds[n++] = {_master, short(POLLIN | (_pending_pty.empty() ? 0 : POLLOUT)), 0};
        }
        if (_listen >= 0 && _client < 0) {
            il = n;
            fds[n++] = {_listen, POLLIN, 0};
        }
        if (_client >= 0) {
            ic = n;
            fds[n++] = {_client, short(POLLIN | (_pending_sock.empty() ? 0 : POLLOUT)), 0};
        }
        poll(fds, nfds_t(n), 1);
        if (fds[0].revents) break;

        std::lock_guard<std::mutex> lk(_m);
        uint32_t now = _opt.clock();
        if (im >= 0) {
            struct termios t{};
            if (tcgetattr(_master, &t) == 0) {
                uint32_t b = speed_to_baud(cfgetospeed(&t));
                if (b != _pty_baud) {
                    _pty_baud = b;
                    if (_client < 0) link_changed(b, is_8n1(t));
                }
            }
            ssize_t r;
            while ((r = ::read(_master, buf, sizeof buf)) > 0)
                for (ssize_t i = 0; i < r; ++i) _core.rx(buf[i], now);
        }
        if (il >= 0 && (fds[il].revents & POLLIN)) {
            int c = accept4(_listen, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (c >= 0) {
                _client = c;
                _reader = ZVNFTDI::SimFrameReader{};
            }
        }
        if (ic >= 0 && _client >= 0 && (fds[ic].revents & (POLLIN | POLLHUP | POLLERR))) {
            ssize_t r = recv(_client, buf, sizeof buf, MSG_DONTWAIT);
            if (r > 0)
                handle_client_bytes(buf, size_t(r), now);
            else if (r == 0 || (errno != EAGAIN && errno != EINTR))
                drop_client();
        }
        _core.tick(now);
        std::string out = _core.take_output();
        if (!out.empty()) {
            if (_master >= 0 && _pending_pty.size() < kPendingMax) _pending_pty += out;
            if (_client >= 0 && _pending_sock.size() < kPendingMax) _pending_sock += out;
        }
        size_t allow = credit(now_us());
        size_t used = 0;
        if (_master >= 0 && !_pending_pty.empty()) {
            size_t w = write_some(_master, _pending_pty, std::min(allow, _pending_pty.size()), false);
            _pending_pty.erase(0, w);
            used = w;
            _sent += w;
        }
        if (_client >= 0 && !_pending_sock.empty()) {
            size_t k = std::min({allow, _pending_sock.size(), ZVNFTDI::kSimMaxPayload});
            if (k > 0) {
                std::string f = ZVNFTDI::sim_frame(ZVNFTDI::kSimData,
                                                   reinterpret_cast<const uint8_t*>(_pending_sock.data()), k);
                // A stream socket: a short send would split a frame, so send it whole.
                size_t off = 0;
                while (off < f.size()) {
                    ssize_t r = ::send(_client, f.data() + off, f.size() - off, MSG_NOSIGNAL);
                    if (r < 0 && (errno == EINTR || errno == EAGAIN)) {
                        struct pollfd p = {_client, POLLOUT, 0};
                        poll(&p, 1, 10);
                        continue;
                    }
                    if (r <= 0) break;
                    off += size_t(r);
                }
                if (off < f.size()) {
                    drop_client();
                } else {
                    _pending_sock.erase(0, k);
                    used = std::max(used, k);
                    _sent += k;
                }
            }
        }
        if (_opt.pace) _credit -= double(used);
    }
}

void Simulator::set_pins(bool reset, bool program, bool aux) {
    std::lock_guard<std::mutex> lk(_m);
    _core.set_pins(reset, program, aux, _opt.clock());
}

void Simulator::say(const std::string& bytes) {
    std::lock_guard<std::mutex> lk(_m);
    _core.say(bytes);
}

Mode Simulator::mode() {
    std::lock_guard<std::mutex> lk(_m);
    return _core.mode();
}

std::string Simulator::received() {
    std::lock_guard<std::mutex> lk(_m);
    return _core.received();
}

uint32_t Simulator::link_baud() {
    std::lock_guard<std::mutex> lk(_m);
    return _core.link_baud();
}

std::vector<uint32_t> Simulator::baud_changes() {
    std::lock_guard<std::mutex> lk(_m);
    return _bauds;
}

std::pair<uint8_t, uint8_t> Simulator::cbus() {
    std::lock_guard<std::mutex> lk(_m);
    return {_cbus_mask, _cbus_mode};
}

bool Simulator::client_connected() {
    std::lock_guard<std::mutex> lk(_m);
    return _client >= 0;
}

uint64_t Simulator::bytes_sent() {
    std::lock_guard<std::mutex> lk(_m);
    return _sent;
}

} // namespace ZVNMODSIM
