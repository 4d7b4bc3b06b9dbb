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
#include <cmath>
#include <chrono>
#include <cstring>

namespace ZVNMODSIM {

namespace {

// Real time for pacing the line; the module itself runs on _opt.clock, which a caller may supply.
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

// Writes what the descriptor takes now of the first n bytes; the count.
size_t write_some(int fd, const std::string& s, size_t n) {
    if (n == 0) return 0;
    const ssize_t r = ::write(fd, s.data(), n);
    return r > 0 ? size_t(r) : 0;
}

} // namespace

// An idle line saves up no credit: the count starts at zero with the first byte queued. Returns
// how many bytes were accepted; the rest, beyond room(), is not kept.
size_t WireQueue::push(const char* p, size_t n, uint64_t now_us) {
    if (_q.empty()) {
        _credit = 0;
        _at_us = now_us;
    }
    n = std::min(n, room());
    _q.append(p, n);
    return n;
}

// Credit is the number of bytes the line could have carried, at ten bits each: 1000 us at 115200
// baud earn 11.52, so 11 bytes are due and the fraction is kept for the next call. A baud of 0
// means no pacing, and the whole queue is due.
size_t WireQueue::due(uint64_t now_us, uint32_t baud) {
    if (_q.empty()) return 0;
    if (baud == 0) return _q.size();
    if (now_us > _at_us) _credit += double(now_us - _at_us) * double(baud) / 1e7;
    _at_us = now_us;
    return std::min(_q.size(), size_t(_credit));
}

// Byte k had crossed when the credit reached k + 1. With a credit of 5 at 115200 baud, byte 0
// crossed 4 byte times ago, about 347 us. Use it before pop, which lowers the credit.
uint64_t WireQueue::crossed_ago_us(size_t k, uint32_t baud) const {
    const double ago = _credit - double(k + 1);
    return baud == 0 || ago <= 0 ? 0 : uint64_t(ago * 1e7 / double(baud));
}

// Waits for about a millisecond's worth of bytes rather than for each one: at 115200 baud that is
// 11 bytes, or 955 us from a credit of 0. A blocked queue waits a plain millisecond, because its
// delay is not up to the line rate.
uint64_t WireQueue::wait_us(uint32_t baud) const {
    if (_blocked || _q.empty()) return 1000;
    if (baud == 0) return 0;
    const double want = double(std::min<size_t>(_q.size(), std::max<uint32_t>(1, baud / 10000)));
    return want <= _credit ? 0 : uint64_t(std::ceil((want - _credit) * 1e7 / double(baud)));
}

// A reader that did not take everything due costs the line its credit, so no burst makes up for
// the stall afterwards.
void WireQueue::pop(size_t n, bool blocked) {
    _q.erase(0, n);
    _credit = std::max(0.0, _credit - double(n));
    _blocked = blocked;
    if (blocked) _credit = 0;
}

void WireQueue::clear() {
    _q.clear();
    _credit = 0;
    _blocked = false;
}

Simulator::Simulator(Options o) : _opt(std::move(o)), _core(_opt.module) {
    if (!_opt.clock) {
        uint64_t t0 = now_us();
        _opt.clock = [t0] { return uint32_t((now_us() - t0) / 1000); };
    }
}

// The thread must end first, as it uses these descriptors.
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

// Call it before start: the thread reads _master, and this method takes no lock. The members are
// set only after every checked step has succeeded.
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

// Like open_pty, to be called before start. A socket left at the path is removed, but any other
// kind of file there makes the call fail. The path must fit in sun_path with its final zero.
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

// Powers the module on before the thread exists, so the first pass finds it running. A second call
// while running does nothing.
bool Simulator::start() {
    if (_running) return true;
    if (pipe2(_stop_pipe, O_CLOEXEC) != 0) return false;
    {
        std::lock_guard<std::mutex> lk(_m);
        _core.power_on(_opt.clock());
    }
    _running = true;
    _thr = std::thread([this] { run(); });
    return true;
}

// The byte in the pipe wakes ppoll, and the thread then leaves its loop. _m is not held here,
// since the thread may need it to finish its pass before the join.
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

// _bauds records changes only, but the link is set even at the same rate because the format may
// differ.
void Simulator::link_changed(uint32_t baud, bool ok8n1) {
    if (_bauds.empty() || _bauds.back() != baud) _bauds.push_back(baud);
    _core.set_link(baud, ok8n1);
}

// Runs with _m held, and the lambda handles one frame per call. Settings act immediately, whereas
// paced data waits in _from_host.
void Simulator::handle_client_bytes(const uint8_t* p, size_t n, uint32_t now) {
    bool ok = _reader.feed(p, n, [&](uint8_t type, const std::string& pl) {
        switch (type) {
        case ZVNFTDI::kSimData:
            _from_host.push(pl.data(), pl.size(), now_us());
            // Unpaced, it arrives before any setting that follows it.
            if (!_opt.pace_host) deliver_from_host(now);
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
            // The high half of the mask gives directions, the low half levels. 0x40 makes CBUS2 an
            // output driven low, so reset is active; 0x44 drives it high and 0x04 leaves it an
            // input, and both are inactive.
            uint8_t dir = uint8_t(_cbus_mask >> 4), lvl = uint8_t(_cbus_mask & 0x0F);
            auto active = [&](int bit) { return cbus && ((dir >> bit) & 1) && !((lvl >> bit) & 1); };
            set_core_pins(active(2), active(3), active(1), now);
            break;
        }
        default: break;
        }
    });
    // Done only after feed returns, because drop_client replaces the reader.
    if (!ok) drop_client();
}

// Releases the pins, so a module the client held in reset restarts here, and puts the line back to
// the pseudo-terminal's rate if there is one. Output waiting for the client and all of _from_host
// are thrown away.
void Simulator::drop_client() {
    if (_client < 0) return;
    close(_client);
    _client = -1;
    _reader = ZVNFTDI::SimFrameReader{};
    _to_sock.clear();
    _sock_out.clear();
    _from_host.clear();
    _cbus_mask = _cbus_mode = 0;
    set_core_pins(false, false, false, _opt.clock());
    if (_master >= 0) link_changed(_pty_baud, true);
}

void Simulator::set_core_pins(bool reset, bool program, bool aux, uint32_t now) {
    _core.set_pins(reset, program, aux, now);
    // Held in reset, the module stops sending what it had not sent yet.
    if (reset) {
        _to_pty.clear();
        _to_sock.clear();
    }
}

// WireQueue takes 0 for no pacing, so an unknown link rate becomes 115200 here instead of
// switching pacing off.
uint32_t Simulator::pace_baud(bool paced) {
    if (!paced) return 0;
    const uint32_t b = _core.link_baud();
    return b ? b : 115200;
}

void Simulator::deliver_from_host(uint32_t now) {
    const uint32_t baud = pace_baud(_opt.pace_host);
    const size_t n = _from_host.due(now_us(), baud);
    // Each byte at the time it crossed, never before the one before it: a
    // late pass of this thread is no pause on the line (the bootloader takes
    // one for a frame's end).
    for (size_t i = 0; i < n; ++i) {
        const uint32_t at = now - uint32_t(_from_host.crossed_ago_us(i, baud) / 1000);
        // The time handed on never goes back, except when it has got ahead of now, in which case
        // it is set anew.
        if (int32_t(at - _rx_ms) > 0 || int32_t(_rx_ms - now) > 0) _rx_ms = at;
        _core.rx(uint8_t(_from_host.bytes()[i]), _rx_ms);
    }
    _from_host.pop(n, false);
    if (n > 0) {
        _taken += n;
        // Marks how much had been sent, so line_state can tell what went out after this input.
        _sent_at_take = _sent;
    }
}

// _sent counts both outputs, so with a terminal and a client attached the same module byte is
// counted twice. A partial terminal write marks that queue as blocked.
void Simulator::send_to_host() {
    const uint64_t t = now_us();
    const uint32_t baud = pace_baud(_opt.pace);
    if (_master >= 0) {
        const size_t n = _to_pty.due(t, baud);
        const size_t w = write_some(_master, _to_pty.bytes(), n);
        _to_pty.pop(w, w < n);
        _sent += w;
    }
    if (_client < 0) return;
    // A stream socket: a frame goes whole, so what it did not take waits
    // before the next chunk is framed.
    const size_t due = _to_sock.due(t, baud);
    if (_sock_out.empty()) {
        const size_t k = std::min(due, ZVNFTDI::kSimMaxPayload);
        if (k == 0) return;
        _sock_out = ZVNFTDI::sim_frame(ZVNFTDI::kSimData, reinterpret_cast<const uint8_t*>(_to_sock.bytes().data()), k);
        _to_sock.pop(k, false);
        _sent += k;
    }
    // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE.
    const ssize_t r = ::send(_client, _sock_out.data(), _sock_out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (r > 0) _sock_out.erase(0, size_t(r));
    else if (r < 0 && errno != EAGAIN && errno != EINTR) return drop_client();
    // Part of the frame is left: the queue loses its credit and is tried again about a millisecond
    // later.
    if (!_sock_out.empty()) _to_sock.pop(0, true);
}

// Each pass polls without the lock, then under it reads the host, takes on line settings, feeds
// the module, ticks it and sends its output. That order lets a reply start out in the pass that
// delivered the request.
void Simulator::run() {
    uint8_t buf[ZVNFTDI::kSimMaxPayload];
    for (;;) {
        // Wakes each millisecond for the module's timing, sooner when bytes
        // on the line are due; never for a writable descriptor.
        uint64_t wait = 1000;
        bool room = false; // for what the host sends: read only what fits
        {
            std::lock_guard<std::mutex> lk(_m);
            // When the queue lacks space for a full buffer, the host's descriptors are not polled,
            // so its data stays in the kernel and the host is held back.
            room = _from_host.room() >= sizeof buf;
            const uint32_t to = pace_baud(_opt.pace), from = pace_baud(_opt.pace_host);
            wait = std::min({wait, _to_pty.wait_us(to), _to_sock.wait_us(to), _from_host.wait_us(from)});
        }
        struct pollfd fds[4];
        int n = 0;
        fds[n++] = {_stop_pipe[0], POLLIN, 0};
        int im = -1, il = -1, ic = -1;
        if (_master >= 0 && room) {
            im = n;
            fds[n++] = {_master, POLLIN, 0};
        }
        // One client at a time; another waits in the listen queue.
        if (_listen >= 0 && _client < 0) {
            il = n;
            fds[n++] = {_listen, POLLIN, 0};
        }
        if (_client >= 0 && room) {
            ic = n;
            fds[n++] = {_client, POLLIN, 0};
        }
        // wait is at most 1000 us, so it fits in tv_nsec, and ppoll keeps the resolution below a
        // millisecond that poll lacks.
        const struct timespec ts = {0, long(wait) * 1000};
        ppoll(fds, nfds_t(n), &ts, nullptr);
        if (fds[0].revents) break;

        std::lock_guard<std::mutex> lk(_m);
        if (im >= 0) {
            ssize_t r;
            // Read whether or not poll reported it; the descriptor is non-blocking, so an empty
            // one just ends the loop.
            while (_from_host.room() > 0 &&
                   (r = ::read(_master, buf, std::min(sizeof buf, _from_host.room()))) > 0)
                _from_host.push(reinterpret_cast<const char*>(buf), size_t(r), now_us());
        }
        // From the socket client: bytes, or 0 at its end, or -1 with errno.
        ssize_t from_client = -1;
        // With these defaults a pass that read nothing from the client neither handles nor drops
        // one below.
        int client_errno = EAGAIN;
        if (ic >= 0 && _client >= 0 && (fds[ic].revents & (POLLIN | POLLHUP | POLLERR))) {
            from_client = recv(_client, buf, sizeof buf, MSG_DONTWAIT);
            client_errno = errno;
        }
        // The time after the reads: what they took had been sent by then.
        const uint32_t now = _opt.clock();
        _pass_ms = now;
        // The line settings after the read: a host sets the line before it
        // talks on it, and a pseudo-terminal tells no order between the two.
        if (_master >= 0) {
            struct termios t{};
            if (tcgetattr(_master, &t) == 0) {
                uint32_t b = speed_to_baud(cfgetospeed(&t));
                if (b != _pty_baud) {
                    _pty_baud = b;
                    // While a client is attached its settings rule, and the terminal's rate is
                    // only remembered for drop_client.
                    if (_client < 0) link_changed(b, is_8n1(t));
                }
            }
        }
        if (il >= 0 && (fds[il].revents & POLLIN)) {
            int c = accept4(_listen, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (c >= 0) {
                _client = c;
                _reader = ZVNFTDI::SimFrameReader{};
            }
        }
        if (from_client > 0)
            handle_client_bytes(buf, size_t(from_client), now);
        else if (from_client == 0 || (client_errno != EAGAIN && client_errno != EINTR))
            drop_client();
        deliver_from_host(now);
        _core.tick(now);
        const std::string out = _core.take_output();
        if (!out.empty()) {
            // What does not fit is lost, as at a reader that does not keep up.
            if (_master >= 0) _to_pty.push(out.data(), out.size(), now_us());
            if (_client >= 0) _to_sock.push(out.data(), out.size(), now_us());
        }
        send_to_host();
    }
}

// Drives the same pins as a client's pin frames, so the later of the two counts.
void Simulator::set_pins(bool reset, bool program, bool aux) {
    std::lock_guard<std::mutex> lk(_m);
    set_core_pins(reset, program, aux, _opt.clock());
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

// The larger of the two, since both queues carry the same output; an unsent rest of a socket frame
// counts with its framing.
size_t Simulator::waiting_to_host() {
    std::lock_guard<std::mutex> lk(_m);
    return std::max(_to_pty.bytes().size(), _to_sock.bytes().size() + _sock_out.size());
}

// All values come from one moment under the lock. idle means nothing waits in these queues in
// either direction.
Simulator::LineState Simulator::line_state() {
    std::lock_guard<std::mutex> lk(_m);
    LineState st;
    st.taken = _taken;
    st.sent_since_taken = _sent - _sent_at_take;
    st.idle = _from_host.bytes().empty() && _to_pty.bytes().empty() && _to_sock.bytes().empty() && _sock_out.empty();
    st.pass_ms = _pass_ms;
    return st;
}

size_t Simulator::waiting_from_host() {
    std::lock_guard<std::mutex> lk(_m);
    return _from_host.bytes().size();
}

} // namespace ZVNMODSIM
