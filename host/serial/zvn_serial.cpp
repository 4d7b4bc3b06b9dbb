/*
 * Finds serial ports, opens one and moves bytes through it, with ttys (SerialTermios) and FTDI
 * adapters (SerialFtdi) behind the single port SerialDuo. A rescan builds the shared list, ttys
 * first; SerialDuo looks a name up in a snapshot of it, and the place found there picks the
 * sub-port. Each poll sends waiting output, then moves received bytes from the sub-port's ring to
 * SerialDuo's own. Output the device does not take waits in _out, and a lost or stalled device is
 * closed by the poll, which keeps a report for take_lost. SerialDuo's poll and write mutexes are
 * taken before those of a sub-port.
 */
#include "host/serial/zvn_serial.hpp"

#include "core/utils/zvn_sys.hpp"
#include "host/serial/ftdi/zvn_ftdi_backend.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <thread>

ZVN::SerialDuo Serial2(2048);
ZVN::SerialFtdi Serial(2048);

namespace ZVN {

// Must stay below Serial2, which it is built from: globals of one source file are constructed in
// the order they are defined.
ZVN_PutChar_Serial WrtZVN(Serial2);

// ---- ring

bool SerialRing::push(uint8_t b) {
    // A full ring refuses the new byte and keeps the old ones. The index wraps by modulo: with a
    // size of 2048, slot 2047 is followed by slot 0.
    if (_count >= _size) return false;
    _buf[_w] = b;
    _w = uint16_t((_w + 1) % _size);
    ++_count;
    return true;
}

int SerialRing::pop() {
    if (_count == 0) return -1;
    uint8_t b = _buf[_r];
    _r = uint16_t((_r + 1) % _size);
    --_count;
    return b;
}

void SerialRing::clear() {
    std::memset(_buf.get(), 0, _size);
    _w = _r = _count = 0;
}

// ---- port list

char SerialPortEntries::ser_devname[MAX_ENTRIES][32];
char SerialPortEntries::ser_desc[MAX_ENTRIES][32];
int SerialPortEntries::ser_count = 0;
// Entries below _idx_C_end are ttys, those from there up to _idx_D_end are adapters.
// SerialDuo::_open relies on this split to choose the sub-port.
int SerialPortEntries::_idx_C_end = 0;
int SerialPortEntries::_idx_D_end = 0;
uint8_t SerialPortEntries::ser_modctl_mode[MAX_ENTRIES];
int SerialPortEntries::unreadable_adapters = 0;
ZVNFTDI::SimSocketFault SerialPortEntries::sim_socket;

namespace {

using E = SerialPortEntries;

// Held while the list is read or rebuilt (rescan holds it across both
// listings).
std::recursive_mutex list_mutex;
// Atomic so that generation() can be read without waiting for list_mutex, which a rescan holds for
// as long as both listings take.
std::atomic<uint32_t> list_generation{0};
// Guarded by list_mutex: the socket failure found last (none once the
// socket was reached), and whether it waits to be told.
ZVNFTDI::SimSocketFault sim_socket_found;
bool sim_socket_waiting = false;

void put_entry(int i, const char* name, const char* desc, uint8_t modctl) {
    std::snprintf(E::ser_devname[i], sizeof E::ser_devname[i], "%s", name);
    std::snprintf(E::ser_desc[i], sizeof E::ser_desc[i], "%s", desc);
    E::ser_modctl_mode[i] = modctl;
}

void clear_list() {
    std::memset(E::ser_devname, 0, sizeof E::ser_devname);
    std::memset(E::ser_desc, 0, sizeof E::ser_desc);
    std::memset(E::ser_modctl_mode, 0, sizeof E::ser_modctl_mode);
    E::ser_count = 0;
    E::unreadable_adapters = 0;
    E::sim_socket = {};
}

bool starts_with(const std::string& s, const char* p) { return s.rfind(p, 0) == 0; }

// Label and module-pin byte of an FTDI adapter from its USB description.
void ftdi_label(const std::string& desc, const std::string& serial, const char** label, uint8_t* modctl) {
    *modctl = 1;
    // Matching is by prefix, so text after the product name does not matter. A description that
    // matches none gets the label FTDI_GEN and modctl 0, where the known ones have 1.
    if (starts_with(desc, "QORASTICK"))
        *label = "QORASTICK";
    else if (starts_with(desc, "Zorvane-X-R"))
        *label = starts_with(serial, "R2") ? "ZORVANE R2" : "ZORVANE R";
    else if (starts_with(desc, "Zorvane-X-USB"))
        *label = "QORASTICK";
    else {
        *label = "FTDI_GEN";
        *modctl = 0;
    }
}

std::string& root_ref() {
    static std::string r = "/dev/";
    return r;
}

} // namespace

// The mutex is recursive because both listings and snapshot lock it again. The tty listing must
// run first, since it clears the list; the adapter listing appends. The count after each one
// becomes the end of its section: one tty and two adapters give the ends 1 and 3.
void SerialPortEntries::rescan() {
    std::lock_guard<std::recursive_mutex> lk(list_mutex);
    const PortList before = snapshot();
    SerialTermios::_list_devices(false);
    _idx_C_end = ser_count;
    SerialFtdi::_list_devices(true);
    _idx_D_end = ser_count;
    if (!snapshot().same_ports(before)) ++list_generation;
    // A failure is queued once, however many rescans find it unchanged. Reaching the socket stores
    // the empty fault and cancels a waiting report, so the same failure counts as new if it comes
    // back.
    if (sim_socket != sim_socket_found) {
        sim_socket_found = sim_socket;
        sim_socket_waiting = sim_socket.err != 0;
    }
}

uint32_t SerialPortEntries::generation() { return list_generation.load(); }

bool SerialPortEntries::take_sim_socket_fault(ZVNFTDI::SimSocketFault& out) {
    std::lock_guard<std::recursive_mutex> lk(list_mutex);
    if (!sim_socket_waiting) return false;
    out = sim_socket_found;
    sim_socket_waiting = false;
    return true;
}

// Copies the list under the lock, so a caller can search or show its copy while another thread
// rescans.
PortList SerialPortEntries::snapshot() {
    std::lock_guard<std::recursive_mutex> lk(list_mutex);
    PortList l;
    l.count = ser_count < 0 ? 0 : (ser_count > MAX_ENTRIES ? MAX_ENTRIES : ser_count);
    l.c_end = _idx_C_end;
    l.d_end = _idx_D_end;
    l.unreadable = unreadable_adapters;
    l.sim_socket = sim_socket;
    l.generation = list_generation.load();
    for (int i = 0; i < l.count; ++i) {
        std::memcpy(l.entry[i].devname, ser_devname[i], sizeof l.entry[i].devname);
        std::memcpy(l.entry[i].desc, ser_desc[i], sizeof l.entry[i].desc);
        l.entry[i].devname[31] = l.entry[i].desc[31] = 0;
        l.entry[i].modctl = ser_modctl_mode[i];
    }
    return l;
}

int PortList::find(const char* name) const {
    if (!name) return -1;
    for (int i = 0; i < count; ++i)
        if (std::strcmp(entry[i].devname, name) == 0) return i;
    return -1;
}

// The generation is left out of the comparison, because rescan uses the result to decide whether
// to raise it.
bool PortList::same_ports(const PortList& o) const {
    if (count != o.count || c_end != o.c_end || d_end != o.d_end || unreadable != o.unreadable ||
        sim_socket != o.sim_socket)
        return false;
    for (int i = 0; i < count; ++i)
        if (std::strcmp(entry[i].devname, o.entry[i].devname) || std::strcmp(entry[i].desc, o.entry[i].desc) ||
            entry[i].modctl != o.entry[i].modctl)
            return false;
    return true;
}

int SerialPortEntries::find(const char* name) { return snapshot().find(name); }

// ---- tty

void SerialTermios::set_dev_root(const std::string& root) { root_ref() = root; }
std::string SerialTermios::dev_root() { return root_ref(); }

int SerialTermios::_list_devices(bool append) {
    std::lock_guard<std::recursive_mutex> lk(list_mutex);
    if (!append) clear_list();
    int added = 0;
    for (const char* n : {"serial0", "serial1"}) {
        if (E::ser_count + added >= E::MAX_ENTRIES) break;
        // stat follows links, so a serial0 link whose target is missing is skipped too. A skipped
        // name leaves no gap: with serial0 absent, serial1 takes the first free slot.
        struct stat sb{};
        if (stat((root_ref() + n).c_str(), &sb) != 0) continue;
        put_entry(E::ser_count + added, n, "UART", 0);
        ++added;
    }
    E::ser_count += added;
    return added;
}

// 0 means that the rate is not in RATES. On Linux it equals B0, which asks for a hang-up, so it
// must be caught before it reaches apply_line.
speed_t SerialTermios::baud_to_speed(int baud) {
    for (const Rate& r : RATES)
        if (r.baud == baud) return r.speed;
    return 0;
}

bool SerialTermios::errno_means_gone(int e) { return e == EIO || e == ENODEV || e == ENXIO || e == EPIPE; }

SerialTermios::~SerialTermios() {
    if (_fd >= 0) ::close(_fd);
}

// Sets a raw line with 8 data bits, no parity and no flow control; CLOCAL ignores the modem lines
// and CREAD turns the receiver on. The caller fills tio with tcgetattr first, because fields not
// set here are written back as they were read. Unread input is thrown away, as it arrived under
// the old settings.
static bool apply_line(int fd, struct termios& tio, speed_t speed) {
    tio.c_iflag = 0;
    tio.c_oflag = 0;
    tio.c_lflag = 0;
    tio.c_cflag = speed | CS8 | CREAD | CLOCAL;
    cfsetispeed(&tio, speed);
    cfsetospeed(&tio, speed);
    tcflush(fd, TCIFLUSH);
    return tcsetattr(fd, TCSANOW, &tio) == 0;
}

bool SerialTermios::fail_open(PortOpenError code, int err) {
    _open_error = code;
    _open_errno = err;
    return false;
}

bool SerialTermios::_open(const char* name) {
    std::scoped_lock lk(_mtx_poll, _mtx_write);
    if (_fd >= 0) return fail_open(PortOpenError::BUSY, EBUSY);
    set_name(name);
    std::string path = root_ref() + _name;
    if (path.size() > 127) return fail_open(PortOpenError::NOT_FOUND, ENAMETOOLONG);
    // O_NONBLOCK keeps the open from waiting for a carrier and later reads from blocking the poll.
    // O_NOCTTY keeps the line from becoming the controlling terminal, and O_CLOEXEC keeps it from
    // programs started by exec.
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int e = errno;
        return fail_open(open_error_of_errno(e, false), e);
    }
    // Something that is not a terminal cannot be a port.
    if (tcgetattr(fd, &_tio) != 0) {
        // Saved before the close, which may change errno.
        const int e = errno;
        ::close(fd);
        return fail_open(open_error_of_errno(e, true), e);
    }
    if (!apply_line(fd, _tio, B115200)) {
        const int e = errno;
        ::close(fd);
        return fail_open(open_error_of_errno(e, false), e);
    }
    _open_error = PortOpenError::NONE;
    _open_errno = 0;
    // Set only after the terminal check and the line setup have passed, so a failed open leaves
    // the port closed.
    _fd = fd;
    _gone = false;
    _handle = fd;
    return true;
}

void SerialTermios::_close() {
    std::scoped_lock lk(_mtx_poll, _mtx_write);
    if (_fd >= 0) ::close(_fd);
    _fd = -1;
    _handle = -1;
    _gone = false;
    _name[0] = 0;
    _list_idx = -1;
    _ring.clear();
}

bool SerialTermios::_set_baudrate(int baud) {
    std::lock_guard<std::mutex> lk(_mtx_write);
    if (_fd < 0) return false;
    // A rate outside the table is refused before the line is touched, so the port runs on as it
    // was.
    speed_t sp = baud_to_speed(baud);
    if (sp == 0) return false;
    if (tcgetattr(_fd, &_tio) != 0) return false;
    return apply_line(_fd, _tio, sp);
}

// Reads the rate back from the driver instead of remembering the one asked for. 0 stands for a
// closed port, a failed read or a speed that is not in RATES.
int SerialTermios::baudrate() {
    std::lock_guard<std::mutex> lk(_mtx_write);
    struct termios t = {};
    if (_fd < 0 || tcgetattr(_fd, &t) != 0) return 0;
    for (const Rate& r : RATES)
        if (r.speed == cfgetospeed(&t)) return r.baud;
    return 0;
}

// Takes no lock itself; SerialDuo::update_from holds the poll mutex around it. It reads no more
// than the ring can take, less one slot: a ring of 2048 with 2040 bytes waiting gives room for 7.
// Bytes beyond that stay in the kernel until a later poll.
int SerialTermios::_update() {
    if (_fd < 0) return 0;
    _rdcount = 0;
    int room = int(_ring.size()) - int(_ring.count()) - 1;
    if (room > READ_BUF_SIZE) room = READ_BUF_SIZE;
    if (room <= 0) return 0;
    ssize_t n = ::read(_fd, _rdbuf, size_t(room));
    if (n <= 0) {
        // A tty whose device went away fails its reads, or reads nothing
        // and reports a hang-up (reason 0).
        const int e = n < 0 ? errno : 0;
        struct pollfd p = {_fd, POLLIN, 0};
        // An idle line comes here too, with EAGAIN. So when errno does not settle it, poll is
        // asked, without waiting, whether the line has hung up; if it has not, the port stays
        // open.
        if (errno_means_gone(e) || (poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)))) {
            _gone_reason = errno_means_gone(e) ? e : 0;
            _gone = true;
        }
        return 0;
    }
    for (ssize_t i = 0; i < n; ++i) _ring.push(_rdbuf[i]);
    _rdcount = int(n);
    return _rdcount;
}

namespace {

using WaitClock = std::chrono::steady_clock;

// Real milliseconds left until end, 0 once it has passed.
int ms_left(WaitClock::time_point end) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - WaitClock::now()).count();
    return left > 0 ? int(left) : 0;
}

} // namespace

// Returns the number of bytes taken, which may be less than length, or -1 when the port is closed
// or gone. With wait_ms 0 it writes until the driver takes no more and returns without waiting.
int SerialTermios::_write_locked(const uint8_t* data, int length, int wait_ms) {
    if (_fd < 0) return -1;
    // The descriptor is non-blocking: wait for room, but not past wait_ms.
    const auto end = WaitClock::now() + std::chrono::milliseconds(wait_ms);
    int off = 0;
    while (off < length) {
        const ssize_t r = ::write(_fd, data + off, size_t(length - off));
        if (r > 0) {
            off += int(r);
        } else if (r < 0 && errno == EINTR) {
            continue;
        } else if (r < 0 && errno == EAGAIN) {
            const int left = ms_left(end);
            if (left == 0) break;
            struct pollfd p = {_fd, POLLOUT, 0};
            // The result needs no test: the loop tries the write again, and another EAGAIN checks
            // the time left.
            poll(&p, 1, left);
        } else {
            if (r < 0 && errno_means_gone(errno)) {
                _gone_reason = errno;
                _gone = true;
                return -1;
            }
            break;
        }
    }
    return off;
}

void SerialTermios::_flush_locked() {
    if (_fd >= 0) tcflush(_fd, TCIFLUSH);
}

// ---- FTDI

int SerialFtdi::_list_devices(bool append) {
    std::lock_guard<std::recursive_mutex> lk(list_mutex);
    if (!append) clear_list();
    uint32_t n = 0;
    // Builds the table that FT_GetDeviceInfoDetail indexes below, so it has to come first.
    if (FT_CreateDeviceInfoList(&n) != FT_OK) return 0;
    E::sim_socket = ZVNFTDI::last_sim_socket_fault();
    uint32_t room = uint32_t(E::MAX_ENTRIES - E::ser_count);
    if (n > room) n = room;
    int added = 0;
    E::unreadable_adapters = 0;
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t flags = 0, type = 0, id = 0, loc = 0;
        char serial[FT_SERIAL_SIZE] = {};
        char desc[FT_DESCRIPTION_SIZE] = {};
        FT_HANDLE h = nullptr;
        if (FT_GetDeviceInfoDetail(i, &flags, &type, &id, &loc, serial, desc, &h) != FT_OK) continue;
        // USB descriptor strings are outside input.
        std::string s = ZVNFTDI::printable(serial, sizeof serial);
        std::string d = ZVNFTDI::printable(desc, sizeof desc);
        // The serial number becomes the port's name and is what _open hands to FT_OpenEx, so an
        // adapter without a readable one is counted but not listed.
        if (s.empty()) {
            ++E::unreadable_adapters;
            continue;
        }
        const char* label;
        uint8_t modctl;
        ftdi_label(d, s, &label, &modctl);
        put_entry(E::ser_count + added, s.c_str(), label, modctl);
        ++added;
    }
    E::ser_count += added;
    return added;
}

bool SerialFtdi::status_means_gone(FT_STATUS st) {
    return st == FT_INVALID_HANDLE || st == FT_DEVICE_NOT_FOUND || st == FT_DEVICE_NOT_OPENED || st == FT_IO_ERROR;
}

SerialFtdi::~SerialFtdi() {
    if (_ft) FT_Close(_ft);
}

bool SerialFtdi::_open(const char* serial) {
    std::scoped_lock lk(_mtx_poll, _mtx_write);
    if (_ft) return false;
    FT_HANDLE h = nullptr;
    // Cleared so that an errno left by an earlier call is not taken for the reason of this
    // failure.
    errno = 0;
    _status = FT_OpenEx(serial, FT_OPEN_BY_SERIAL_NUMBER, &h);
    _open_errno = errno;
    if (_status != FT_OK) {
        _ft = nullptr;
        // The backends leave errno saying why when they know it.
        _open_error = open_error_of_errno(_open_errno, false);
        // A status of not found wins over errno; otherwise a definite class from errno is kept,
        // and what remains becomes ADAPTER. With another failing status, EACCES gives PERMISSION,
        // while errno 0 gives ADAPTER, whose words show the status.
        if (_status == FT_DEVICE_NOT_FOUND) _open_error = PortOpenError::NOT_FOUND;
        else if (_open_error == PortOpenError::NONE || _open_error == PortOpenError::OTHER)
            _open_error = PortOpenError::ADAPTER;
        return false;
    }
    _open_error = PortOpenError::NONE;
    _open_errno = 0;
    // A short answer reaches the host after about 2 ms instead of waiting longer for the chip's
    // buffer to fill.
    FT_SetLatencyTimer(h, 2);
    FT_SetTimeouts(h, 500, 0);
    FT_SetBaudRate(h, 115200);
    FT_SetFlowControl(h, FT_FLOW_NONE, 0, 0);
    FT_SetDataCharacteristics(h, FT_BITS_8, FT_STOP_BITS_1, FT_PARITY_NONE);
    FT_Purge(h, FT_PURGE_RX | FT_PURGE_TX);
    set_name(serial);
    _ft = h;
    _gone = false;
    // The mask keeps the value from being negative, as -1 means closed. It serves as a mark only;
    // the FT calls use _ft.
    _handle = int(reinterpret_cast<uintptr_t>(h) & 0x7FFFFFFF);
    return true;
}

void SerialFtdi::_close() {
    std::scoped_lock lk(_mtx_poll, _mtx_write);
    if (_ft) FT_Close(_ft);
    _ft = nullptr;
    _gone = false;
    _list_idx = -1;
    _handle = -1;
    _name[0] = 0;
    _ring.clear();
}

bool SerialFtdi::_set_baudrate(int baud) {
    std::lock_guard<std::mutex> lk(_mtx_write);
    if (!_ft || baud <= 0) return false;
    _status = FT_SetBaudRate(_ft, uint32_t(baud));
    FT_SetDataCharacteristics(_ft, FT_BITS_8, FT_STOP_BITS_1, FT_PARITY_NONE);
    return true;
}

void SerialFtdi::_note_status(FT_STATUS st) {
    _status = st;
    // _gone stays set until the port is closed or opened anew, so a later good status does not
    // hide the loss.
    if (status_means_gone(st)) {
        _gone_reason = int(st);
        _gone = true;
    }
}

int SerialFtdi::_update() {
    if (!_ft) return 0;
    _rdcount = 0;
    uint32_t q = 0;
    // Asking for the queue length first lets FT_Read request just what has arrived, so it need not
    // sit out the 500 ms read timeout.
    FT_STATUS st = FT_GetQueueStatus(_ft, &q);
    if (st != FT_OK) {
        _note_status(st);
        return 0;
    }
    if (q > uint32_t(READ_BUF_SIZE)) q = READ_BUF_SIZE;
    uint32_t free = uint32_t(_ring.size() - _ring.count());
    // Leaves one slot of the ring free without going below zero: 20 queued bytes and 8 free slots
    // give 7, and no free slot gives 0. The rest stays in the driver's queue.
    if (q >= free) q = free ? free - 1 : 0;
    if (q == 0) return 0;
    uint32_t got = 0;
    st = FT_Read(_ft, _rdbuf, q, &got);
    if (st != FT_OK) {
        _note_status(st);
        return 0;
    }
    for (uint32_t i = 0; i < got; ++i) _ring.push(_rdbuf[i]);
    _rdcount = int(got);
    return _rdcount;
}

int SerialFtdi::_write_locked(const uint8_t* data, int length, int wait_ms) {
    if (!_ft) return -1;
    const auto end = WaitClock::now() + std::chrono::milliseconds(wait_ms);
    int off = 0;
    for (;;) {
        uint32_t written = 0;
        const FT_STATUS st = FT_Write(_ft, data + off, uint32_t(length - off), &written);
        if (st != FT_OK) {
            _note_status(st);
            return _gone ? -1 : off;
        }
        off += int(written > uint32_t(length - off) ? uint32_t(length - off) : written);
        // Tested after the write, so a wait_ms of 0 still gives one try.
        if (off >= length || ms_left(end) == 0) return off;
        // The adapter takes no more now: try again shortly.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void SerialFtdi::_flush_locked() {
    if (_ft) ZVNSYS::Sleep_ms(32);
}

void SerialFtdi::_query_extra_device_info() {
    std::lock_guard<std::mutex> lk(_mtx_write);
    _extra[0] = 0;
    int32_t port = -1;
    if (_ft && FT_GetComPortNumber(_ft, &port) == FT_OK && port != -1)
        std::swprintf(_extra, sizeof _extra / sizeof _extra[0], L"COM%d", int(port));
}

// ---- Duo

template <class Sub>
int SerialDuo::update_from(Sub& sub) {
    int r;
    {
        // Held for this block only: _update may close the sub-port afterwards, and sub._close
        // takes the same mutex.
        std::lock_guard<std::mutex> lk(sub.poll_mutex());
        r = sub._update();
        int n = sub._rdcount;
        std::memcpy(_rdbuf, sub._rdbuf, size_t(n));
        _rdcount = n;
        {
            std::lock_guard<std::mutex> rl(_mtx_ring);
            for (int i = 0; i < n; ++i) _ring.push(_rdbuf[i]); // full: the newest are dropped
        }
        // The bytes are in this port's ring now. Left here as well, they would fill the sub-port's
        // ring, and its _update would stop reading.
        sub._ring.clear();
    }
    return r;
}

int SerialDuo::_update() {
    bool stalled;
    {
        std::lock_guard<std::mutex> lk(_mtx_write);
        push_out();
        stalled = _out_head < _out.size() && ZVNSYS::u32GetTick_ms() - _out_moved_ms >= PORT_STALL_MS;
    }
    int r = -1;
    LostPort lost;
    lost.kind = _kind.load();
    auto check = [&](auto& sub) {
        // Input is read even when output is stalled, so the last bytes received are not lost. A
        // device that is both gone and stalled is reported as gone, with its reason.
        r = update_from(sub);
        if (sub.is_gone()) lost.reason = sub.gone_reason();
        else lost.stalled = stalled;
        return sub.is_gone() || stalled;
    };
    switch (lost.kind) {
    case KIND_TERMIOS:
        if (!check(_tty)) return r;
        break;
    case KIND_FTDI:
        if (!check(_ftdi)) return r;
        break;
    default: return -1;
    }
    // The device went away or takes nothing: close the port (the poll mutex
    // is held) and keep what was lost for take_lost().
    std::snprintf(lost.name, sizeof lost.name, "%s", _name);
    {
        std::lock_guard<std::mutex> lk(_mtx_write);
        // Counts the unsent bytes as dropped under _name, so the name may be cleared only after
        // it.
        close_locked();
        _name[0] = 0;
        _list_idx = -1;
    }
    {
        std::lock_guard<std::mutex> lk(_mtx_lost);
        _lost = lost;
        _lost_waiting = true;
    }
    // Bytes read by this last poll are still announced to the caller; the loss itself is told
    // through take_lost.
    return r > 0 ? r : -1;
}

bool SerialDuo::take_lost(LostPort& out) {
    std::lock_guard<std::mutex> lk(_mtx_lost);
    if (!_lost_waiting) return false;
    out = _lost;
    _lost_waiting = false;
    return true;
}

// Being a template, it lets one generic lambda work on either sub-port under that sub-port's write
// mutex. With no port open f is not called, which is why write_active starts from -1.
template <class F>
void SerialDuo::on_active_sub(F&& f) {
    if (_kind == KIND_TERMIOS) {
        std::lock_guard<std::mutex> lk(_tty._mtx_write);
        f(_tty);
    } else if (_kind == KIND_FTDI) {
        std::lock_guard<std::mutex> lk(_ftdi._mtx_write);
        f(_ftdi);
    }
}

int SerialDuo::write_active(const uint8_t* data, int length, int wait_ms) {
    int r = -1;
    on_active_sub([&](auto& sub) { r = sub._write_locked(data, length, wait_ms); });
    return r;
}

void SerialDuo::push_out() {
    if (_out_head >= _out.size()) return;
    // The wait is 0, so old output does not hold up a poll.
    const int n = write_active(reinterpret_cast<const uint8_t*>(_out.data()) + _out_head,
                               int(_out.size() - _out_head), 0);
    if (n <= 0) return;
    _out_head += size_t(n);
    // Moved on only when bytes were taken; _update measures a stall from this time.
    _out_moved_ms = ZVNSYS::u32GetTick_ms();
    if (_out_head == _out.size()) {
        _out.clear();
        _out_head = 0;
    }
}

void SerialDuo::keep_out(const uint8_t* data, int length) {
    if (length <= 0) return;
    if (_out_head >= _out.size()) {
        _out.clear();
        _out_head = 0;
        // The queue was empty, so the stall clock starts with these bytes and not with a send that
        // may be long past.
        _out_moved_ms = ZVNSYS::u32GetTick_ms();
    } else if (_out_head > 0 && _out_head * 2 >= _out.size()) {
        // Sent bytes are cut off once they make up half of the string: 1000 bytes with 500 sent
        // shrink to 500, while with 499 sent nothing is moved. Erasing after each send would copy
        // the remainder over and over.
        _out.erase(0, _out_head);
        _out_head = 0;
    }
    // Waiting bytes never exceed PORT_OUT_QUEUE_MAX, so this cannot wrap below zero. With room for
    // 10 and 25 new bytes, the first 10 are kept and 15 are counted as dropped.
    const size_t room = PORT_OUT_QUEUE_MAX - (_out.size() - _out_head);
    const size_t kept = size_t(length) < room ? size_t(length) : room;
    _out.append(reinterpret_cast<const char*>(data), kept);
    if (kept < size_t(length)) {
        _dropped.bytes += size_t(length) - kept;
        std::snprintf(_dropped.name, sizeof _dropped.name, "%s", _name);
    }
}

void SerialDuo::drop_out() {
    if (_out_head < _out.size()) {
        _dropped.bytes += _out.size() - _out_head;
        std::snprintf(_dropped.name, sizeof _dropped.name, "%s", _name);
    }
    _out.clear();
    _out_head = 0;
}

void SerialDuo::_write_locked(const uint8_t* data, int length) {
    // Bytes already waiting go first; new ones wait behind them.
    push_out();
    int taken = 0;
    // Writing directly is allowed only with an empty queue; otherwise new bytes would overtake the
    // waiting ones. If 60 of 100 bytes are taken, the other 40 are queued.
    if (_out_head >= _out.size()) taken = write_active(data, length, PORT_WRITE_WAIT_MS);
    // A device gone keeps them too: the next poll closes the port and
    // counts them.
    keep_out(data + (taken > 0 ? taken : 0), length - (taken > 0 ? taken : 0));
}

bool SerialDuo::take_dropped(DroppedOutput& out) {
    std::lock_guard<std::mutex> lk(_mtx_write);
    // Held back while output is waiting, because the count can still grow; the losses of one
    // blockage then come as one report.
    if (_dropped.bytes == 0 || _out_head < _out.size()) return false;
    out = _dropped;
    _dropped = DroppedOutput();
    return true;
}

size_t SerialDuo::out_waiting() {
    std::lock_guard<std::mutex> lk(_mtx_write);
    return _out.size() - _out_head;
}

void SerialDuo::_flush_locked() {
    on_active_sub([](auto& sub) { sub._flush_locked(); });
}

// The caller must hold this port's poll and write mutexes. Received bytes are left in _ring, where
// they can still be read.
void SerialDuo::close_locked() {
    drop_out();
    if (_kind == KIND_TERMIOS)
        _tty._close();
    else if (_kind == KIND_FTDI)
        _ftdi._close();
    _handle = -1;
    _kind = KIND_NONE;
}

void SerialDuo::_close() {
    std::scoped_lock lk(_mtx_poll, _mtx_write);
    close_locked();
}

bool SerialDuo::_open(const char* name_in) {
    // The name may be our own, which closing clears.
    char name[32] = {};
    if (name_in) std::snprintf(name, sizeof name, "%s", name_in);
    std::scoped_lock lk(_mtx_poll, _mtx_write);
    if (_handle != -1 || _kind != KIND_NONE) {
        close_locked();
        // A closed port carries no name, whatever the caller does next.
        _name[0] = 0;
        _list_idx = -1;
    }
    PortOpenFailure f;
    std::memcpy(f.name, name, sizeof f.name);
    // Takes list_mutex while this port's mutexes are held. The listings take no port mutex and
    // must not start to, or the two sides could wait for each other.
    const PortList list = E::snapshot();
    const int idx = list.find(name);
    if (idx < 0) {
        f.code = PortOpenError::NOT_FOUND;
        return note_open(f);
    }
    const bool tty = idx < list.c_end;
    const uint8_t modctl = list.entry[idx].modctl;
    const char* dev = list.entry[idx].devname;
    auto open_sub = [&](auto& sub, int kind) {
        sub.set_modctl(modctl);
        if (!sub._open(dev)) return false;
        sub._list_idx = idx;
        _kind = kind;
        _handle = sub.get_handle();
        return true;
    };
    const bool ok = tty ? open_sub(_tty, KIND_TERMIOS) : open_sub(_ftdi, KIND_FTDI);
    if (ok) {
        set_name(dev);
        _list_idx = idx;
        _modctl = modctl;
    } else {
        f.tty = tty;
        f.code = tty ? _tty.open_error() : _ftdi.open_error();
        f.err = tty ? _tty.open_errno() : _ftdi.open_errno();
        if (!tty) f.status = _ftdi.get_last_status();
    }
    // After a successful open f still has the code NONE, which also clears an older failure that
    // was waiting to be told.
    note_open(f);
    return _handle != -1;
}

bool SerialDuo::note_open(PortOpenFailure f) {
    std::lock_guard<std::mutex> lk(_mtx_lost);
    _failure = f;
    _failure_waiting = f.code != PortOpenError::NONE;
    return false;
}

PortOpenFailure SerialDuo::open_failure() {
    std::lock_guard<std::mutex> lk(_mtx_lost);
    return _failure;
}

bool SerialDuo::take_open_failure(PortOpenFailure& out) {
    std::lock_guard<std::mutex> lk(_mtx_lost);
    if (!_failure_waiting) return false;
    out = _failure;
    _failure_waiting = false;
    return true;
}

bool SerialDuo::_set_baudrate(int baud) {
    std::lock_guard<std::mutex> lk(_mtx_write);
    if (_kind == KIND_TERMIOS) return _tty._set_baudrate(baud);
    if (_kind == KIND_FTDI) return _ftdi._set_baudrate(baud);
    return false;
}

int SerialDuo::tty_baudrate() {
    std::lock_guard<std::mutex> lk(_mtx_write);
    return _kind == KIND_TERMIOS ? _tty.baudrate() : 0;
}

void SerialDuo::close_port() {
    std::scoped_lock lk(_mtx_poll, _mtx_write);
    close_locked();
    _name[0] = 0;
    _list_idx = -1;
}

bool SerialDuo::open_by_name(const char* name_in) {
    char name[32] = {};
    if (name_in) std::snprintf(name, sizeof name, "%s", name_in);
    close_port();
    return _open(name);
}

bool SerialDuo::open_entry(int i) {
    const PortList list = E::snapshot();
    if (i < 0 || i >= list.count) {
        close_port();
        return false;
    }
    // Opens by name and not by index, so if the list was rebuilt after the snapshot, _open looks
    // the name up afresh instead of using a stale position.
    return open_by_name(list.entry[i].devname);
}

// ---- output stream

IStreamOut& ZVN_PutChar_Serial::operator()(char c) {
    uint8_t b = uint8_t(c);
    _port.write(&b, 1);
    return *this;
}

IStreamOut& ZVN_PutChar_Serial::write_w(wchar_t c) {
    // The high byte goes first: U+3042 is sent as 0x30, 0x42. Bits above the low 16 are not sent.
    uint8_t b[2] = {uint8_t((uint32_t(c) >> 8) & 0xFF), uint8_t(uint32_t(c) & 0xFF)};
    _port.write(b, 2);
    return *this;
}

} // namespace ZVN

bool change_baud(int baud, ZVN::RefusedBaud* refused) {
    // With no port open there is nothing to refuse the rate, so that counts as success.
    if (!Serial2.is_open() || Serial2._set_baudrate(baud)) return true;
    if (refused) {
        std::snprintf(refused->name, sizeof refused->name, "%s", Serial2.get_name());
        refused->baud = baud;
        // Asked after the refusal, so it is the rate the tty still runs at; it is 0 for an adapter
        // or when the rate cannot be read.
        refused->running = Serial2.tty_baudrate();
    }
    return false;
}
