#pragma once
// Serial ports: a Linux tty or an FTDI adapter behind one port object
// (SerialDuo, the global Serial2), the port list, and the output stream
// WrtZVN.
//
// Locks: each port has a poll, a write and a ring mutex. A Duo takes its
// own mutex before the active sub-port's, never the other way round; open
// and close hold the Duo's poll and write mutexes. The write hook runs with
// no port lock held. The port list has its own mutex; nothing takes a port
// mutex while holding it.
//
// Writes never wait on the far end for long: a Duo's write waits at most
// PORT_WRITE_WAIT_MS for the device to take its bytes; the rest waits in
// the port's out queue (at most PORT_OUT_QUEUE_MAX bytes), which each later
// write and each poll send on first, without waiting. Bytes that find the
// queue full are dropped and counted (take_dropped); a port that takes none
// of the waiting bytes for PORT_STALL_MS of program time is lost, as one
// whose device went away.
#include "core/utils/zvn_stream.hpp"
#include "host/serial/ftdi/zvn_ftd2xx.hpp"
#include "host/serial/zvn_port_error.hpp"

#include <termios.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace ZVN {

constexpr int PORT_WRITE_WAIT_MS = 50; // real time
constexpr size_t PORT_OUT_QUEUE_MAX = 64 * 1024;
constexpr uint32_t PORT_STALL_MS = 2000; // program time

using SerialWriteHook = void (*)(const uint8_t* data, int length);

// Ring of received bytes; push refuses a byte when full.
class SerialRing {
public:
    explicit SerialRing(uint16_t size) : _buf(new uint8_t[size]()), _size(size) {}
    bool push(uint8_t b);
    int pop(); // -1 when empty
    uint16_t count() const { return _count; }
    uint16_t size() const { return _size; }
    void clear(); // storage zeroed, indices and count 0

private:
    std::unique_ptr<uint8_t[]> _buf;
    uint16_t _w = 0, _r = 0, _count = 0, _size;
};

// The part every port shares. T provides _update() (called with the poll
// mutex held), _write_locked(data, length) and _flush_locked() (write mutex
// held).
template <class T>
class SerialCommon {
public:
    static constexpr int READ_BUF_SIZE = 512;

    explicit SerialCommon(uint16_t ring_size) : _ring(ring_size) {}
    SerialCommon(const SerialCommon&) = delete;
    SerialCommon& operator=(const SerialCommon&) = delete;

    // Polls once: bytes read (>= 0), -1 when closed.
    int update() {
        std::lock_guard<std::mutex> lk(_mtx_poll);
        if (_handle.load() == -1) return -1;
        return self()._update();
    }
    // Writes to the port, then calls the hook (only when the port was open).
    void write(const uint8_t* data, int length) {
        if (!data || length <= 0) return;
        {
            std::lock_guard<std::mutex> lk(_mtx_write);
            if (_handle.load() == -1) return;
            self()._write_locked(data, length);
        }
        if (SerialWriteHook h = _hook.load()) h(data, length);
    }
    // tty: discards pending input. FTDI: waits 32 ms.
    void flush() {
        std::lock_guard<std::mutex> lk(_mtx_write);
        if (_handle.load() == -1) return;
        self()._flush_locked();
    }

    // The receive ring, taken by the consumer under the ring mutex.
    int get_a_byte() {
        std::lock_guard<std::mutex> lk(_mtx_ring);
        return _ring.pop();
    }
    int available() {
        std::lock_guard<std::mutex> lk(_mtx_ring);
        return _ring.count();
    }
    void discard_input() {
        std::lock_guard<std::mutex> lk(_mtx_ring);
        _ring.clear();
    }

    void set_write_hook(SerialWriteHook h) { _hook.store(h); }
    bool is_open() const { return _handle.load() != -1; }
    int get_handle() const { return _handle.load(); }
    const char* get_name() const { return _name; }
    void set_name(const char* n) {
        size_t i = 0;
        for (; n && n[i] && i < sizeof _name - 1; ++i) _name[i] = n[i];
        _name[i] = 0;
    }
    int get_list_index() const { return _list_idx; }
    void set_list_index(int i) { _list_idx = i; }
    uint8_t get_modctl() const { return _modctl; }
    void set_modctl(uint8_t m) { _modctl = m; }
    const wchar_t* get_extra_device_info() const { return _extra; }
    // The bytes read by the last update; read them under poll_mutex().
    const uint8_t* read_buffer() const { return _rdbuf; }
    int read_count() const { return _rdcount; }
    std::mutex& poll_mutex() { return _mtx_poll; }
    std::mutex& write_mutex() { return _mtx_write; }
    std::mutex& ring_mutex() { return _mtx_ring; }
    uint16_t ring_size() const { return _ring.size(); }
    // The device went away (set by a poll or a write); why: errno for a
    // tty, the D2XX status for an adapter.
    bool is_gone() const { return _gone.load(); }
    int gone_reason() const { return _gone_reason.load(); }

protected:
    T& self() { return static_cast<T&>(*this); }

    char _name[32] = {};
    wchar_t _extra[65] = {};
    int _list_idx = -1;
    SerialRing _ring;
    uint8_t _rdbuf[READ_BUF_SIZE] = {};
    int _rdcount = 0;
    std::atomic<SerialWriteHook> _hook{nullptr};
    std::atomic<int> _handle{-1};
    std::atomic<bool> _gone{false};
    std::atomic<int> _gone_reason{0};
    uint8_t _modctl = 0;
    std::mutex _mtx_ring, _mtx_poll, _mtx_write;
};

class SerialDuo;

// A Linux tty opened as root + name (root "/dev/" unless a test sets one).
class SerialTermios : public SerialCommon<SerialTermios> {
public:
    SerialTermios() : SerialCommon(512) {}
    ~SerialTermios();

    static int _list_devices(bool append);
    static void set_dev_root(const std::string& root);
    static std::string dev_root();
    // The rates a tty takes, with their termios speeds.
    struct Rate {
        int baud;
        speed_t speed;
    };
    static constexpr Rate RATES[] = {{9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600},
                                     {115200, B115200}, {230400, B230400}, {500000, B500000}, {1000000, B1000000}};
    // The termios speed of a rate in the table, 0 when not in it.
    static speed_t baud_to_speed(int baud);
    // Whether a read or write error means the device is gone.
    static bool errno_means_gone(int e);

    bool _open(const char* name);
    void _close();
    bool _set_baudrate(int baud);
    // The rate the line runs at, from its settings; 0 when closed or not a
    // rate of the table.
    int baudrate();
    int _update();
    // Writes what the line takes, waiting for room at most wait_ms (real
    // time): the bytes taken, -1 when the device is gone.
    int _write_locked(const uint8_t* data, int length, int wait_ms = PORT_WRITE_WAIT_MS);
    void _flush_locked();
    // Why the last _open failed (NONE after one that opened), and its errno.
    PortOpenError open_error() const { return _open_error; }
    int open_errno() const { return _open_errno; }

private:
    friend class SerialDuo;
    bool fail_open(PortOpenError code, int err);
    PortOpenError _open_error = PortOpenError::NONE;
    int _open_errno = 0;
    int _fd = -1;
    struct termios _tio = {};
};

// An FTDI adapter opened by serial number.
class SerialFtdi : public SerialCommon<SerialFtdi> {
public:
    explicit SerialFtdi(uint16_t ring_size = 512) : SerialCommon(ring_size) {}
    ~SerialFtdi();

    static int _list_devices(bool append);

    bool _open(const char* serial);
    void _close();
    bool _set_baudrate(int baud);
    int _update();
    // Writes what the adapter takes, trying again for at most wait_ms (real
    // time): the bytes taken, -1 when the adapter is gone.
    int _write_locked(const uint8_t* data, int length, int wait_ms = PORT_WRITE_WAIT_MS);
    void _flush_locked();
    void _query_extra_device_info();

    FT_HANDLE get_ft_handle() const { return _ft; }
    // Whether a D2XX status means the adapter is gone.
    static bool status_means_gone(FT_STATUS st);
    FT_STATUS get_last_status() const { return _status; }
    // Why the last _open failed (NONE after one that opened), and its errno.
    PortOpenError open_error() const { return _open_error; }
    int open_errno() const { return _open_errno; }

private:
    friend class SerialDuo;
    // Keeps a failed call's status; marks the adapter gone when it says so.
    void _note_status(FT_STATUS st);
    FT_STATUS _status = FT_OK;
    PortOpenError _open_error = PortOpenError::NONE;
    int _open_errno = 0;
    FT_HANDLE _ft = nullptr;
};

// One port over either a tty or an FTDI adapter; only one is open at a time.
// A poll that finds the device gone, or the port stalled, closes the port
// and keeps a LostPort for take_lost(); an open that fails keeps why for
// open_failure() and take_open_failure(); bytes the port did not take are
// told by take_dropped().
class SerialDuo : public SerialCommon<SerialDuo> {
public:
    enum { KIND_NONE = -1, KIND_TERMIOS = 0, KIND_FTDI = 1 };

    explicit SerialDuo(uint16_t ring_size) : SerialCommon(ring_size) {}

    // Opens the list entry with that device name; closes any open port first.
    bool _open(const char* name);
    void _close();
    // Sets the rate on the active sub-port (tty: the table only).
    bool _set_baudrate(int baud);
    // The rate a tty runs at (SerialTermios::baudrate); 0 for an adapter.
    int tty_baudrate();

    // Opening a list entry as the port-selection screen and the Alt keys do:
    // close, forget name and index, open by the entry's device name.
    bool open_entry(int i);
    bool open_by_name(const char* name);
    void close_port();

    int kind() const { return _kind.load(); }
    // The port lost since the last call, once; false when none was.
    bool take_lost(LostPort& out);
    // Bytes written and dropped (the out queue full, or still waiting when
    // the port closed), told once no byte waits any more; false otherwise.
    bool take_dropped(DroppedOutput& out);
    // Bytes waiting in the out queue.
    size_t out_waiting();
    // Why the last open failed; code NONE when it opened.
    PortOpenFailure open_failure();
    // The failed open since the last call, once; false when none was.
    bool take_open_failure(PortOpenFailure& out);
    SerialTermios& termios() { return _tty; }
    SerialFtdi& ftdi() { return _ftdi; }

    int _update();
    void _write_locked(const uint8_t* data, int length);
    void _flush_locked();

private:
    void close_locked();
    // The active sub-port's write: bytes taken, -1 when gone.
    int write_active(const uint8_t* data, int length, int wait_ms);
    // The out queue (write mutex held): sends what the port takes now;
    // keeps what no write took, dropping what finds it full; forgets it,
    // as dropped, when the port closes.
    void push_out();
    void keep_out(const uint8_t* data, int length);
    void drop_out();
    template <class Sub>
    int update_from(Sub& sub);
    // Runs f on the active sub-port under its write mutex.
    template <class F>
    void on_active_sub(F&& f);

    SerialTermios _tty;
    SerialFtdi _ftdi;
    std::atomic<int> _kind{KIND_NONE};
    // Keeps why an _open failed (code NONE when it opened).
    bool note_open(PortOpenFailure f);
    std::mutex _mtx_lost; // guards the lost port and the open failure
    LostPort _lost;
    bool _lost_waiting = false;
    PortOpenFailure _failure;
    bool _failure_waiting = false;
    // Guarded by the write mutex.
    std::string _out;
    size_t _out_head = 0;
    uint32_t _out_moved_ms = 0; // program time the port last took a waiting byte
    DroppedOutput _dropped;
};

// A copy of the port list, taken at one moment.
struct PortList {
    static constexpr int MAX_ENTRIES = 8;
    struct Entry {
        char devname[32];
        char desc[32];
        uint8_t modctl;
    };
    Entry entry[MAX_ENTRIES] = {};
    int count = 0;
    int c_end = 0; // entries below are ttys
    int d_end = 0;
    int unreadable = 0; // FTDI adapters left out: their serial number could not be read
    ZVNFTDI::SimSocketFault sim_socket; // the simulator's adapter left out: its socket cannot be reached
    uint32_t generation = 0;            // SerialPortEntries::generation() of this list

    // First entry with that device name, -1 when none.
    int find(const char* name) const;
    // The same ports and the same left out (the generation aside).
    bool same_ports(const PortList& o) const;
};

// The port list: ttys first, then FTDI adapters, at most 8 entries. The
// arrays are rebuilt under a mutex of the list; readers on other threads
// take a snapshot(). Each search (rescan) that finds the list changed
// counts up generation(): a screen showing the list compares it to see
// that it must show the list anew, whoever searched.
struct SerialPortEntries {
    static constexpr int MAX_ENTRIES = PortList::MAX_ENTRIES;
    static char ser_devname[MAX_ENTRIES][32];
    static char ser_desc[MAX_ENTRIES][32];
    static int ser_count;
    static int _idx_C_end;
    static int _idx_D_end;
    static uint8_t ser_modctl_mode[MAX_ENTRIES];
    // FTDI adapters the last listing left out for want of a serial number
    // (without access to the device its strings cannot be read).
    static int unreadable_adapters;
    // The simulator's socket the last listing could not reach.
    static ZVNFTDI::SimSocketFault sim_socket;

    // ttys, then FTDI adapters, with both end indices.
    static void rescan();
    static PortList snapshot();
    static uint32_t generation();
    // The simulator's socket a search could not reach, once per failure
    // (the same failure found again is not told again until the socket was
    // reached); false when there is none to tell.
    static bool take_sim_socket_fault(ZVNFTDI::SimSocketFault& out);
    // First entry with that device name, -1 when none.
    static int find(const char* name);
};

// Byte output stream to a port.
class ZVN_PutChar_Serial : public IStreamOut {
public:
    explicit ZVN_PutChar_Serial(SerialDuo& port) : _port(port) {}
    IStreamOut& operator()(char c) override;
    // The low 16 bits, high byte first.
    IStreamOut& write_w(wchar_t c) override;
    // n bytes in one write to the port.
    void write(const uint8_t* p, uint32_t n) { _port.write(p, int(n)); }

private:
    SerialDuo& _port;
};

extern ZVN_PutChar_Serial WrtZVN;

} // namespace ZVN

// The module's port (2048-byte ring), and the spare FTDI port nothing uses.
extern ZVN::SerialDuo Serial2;
extern ZVN::SerialFtdi Serial;

// Sets the rate of the module's port; nothing when it is closed. False
// when the open port did not take the rate: refused then says so.
bool change_baud(int baud, ZVN::RefusedBaud* refused = nullptr);
