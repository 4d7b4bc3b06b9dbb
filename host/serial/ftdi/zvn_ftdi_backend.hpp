#pragma once
// Backends behind the FT_* calls, and pieces they share.
#include "host/serial/ftdi/zvn_ftd2xx.hpp"

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ZVNFTDI {

// One adapter as a backend lists it.
struct DeviceInfo {
    uint32_t flags = 0;
    uint32_t type = FT_DEVICE_232R;
    uint32_t id = 0;       // vendor << 16 | product
    uint32_t location = 0;
    std::string serial;
    std::string description;
    // What FT_GetDeviceInfoDetail returns for this entry (a fake's knob).
    FT_STATUS detail_status = FT_OK;
};

// An open adapter. Reads and writes may come from two threads at once.
class Device {
public:
    virtual ~Device() = default;
    virtual FT_STATUS set_latency(uint8_t ms) = 0;
    virtual FT_STATUS set_timeouts(uint32_t read_ms, uint32_t write_ms) = 0;
    virtual FT_STATUS set_baud(uint32_t baud) = 0;
    virtual FT_STATUS set_flow(uint16_t flow, uint8_t xon, uint8_t xoff) = 0;
    virtual FT_STATUS set_data(uint8_t bits, uint8_t stop_bits, uint8_t parity) = 0;
    virtual FT_STATUS purge(uint32_t mask) = 0;
    virtual FT_STATUS queue_status(uint32_t* queued) = 0;
    virtual FT_STATUS read(void* buf, uint32_t n, uint32_t* got) = 0;
    virtual FT_STATUS write(const void* buf, uint32_t n, uint32_t* written) = 0;
    virtual FT_STATUS get_bitmode(uint8_t* pins) = 0;
    virtual FT_STATUS set_bitmode(uint8_t mask, uint8_t mode) = 0;
};

class Backend {
public:
    virtual ~Backend() = default;
    // Appends the adapters found. No devices or no access: FT_OK and nothing.
    virtual FT_STATUS list(std::vector<DeviceInfo>& out) = 0;
    // Opens the adapter with that serial number; null and *status when not,
    // with errno saying why when the backend knows (EACCES, EBUSY...).
    virtual std::unique_ptr<Device> open(const std::string& serial, FT_STATUS* status) = 0;
    // The simulator's socket that the backend was asked for and cannot
    // reach (err 0: none).
    virtual SimSocketFault socket_fault() { return {}; }
};

// FT_OpenEx's status for a result of libftdi1's ftdi_usb_open_desc (rc) and
// the errno it left; *err becomes the errno to report (0 when none).
FT_STATUS libftdi_open_status(int rc, int errno_after, int* err);

// The backends the FT_* calls use: by default libftdi1 then the simulator
// socket. Tests put their own (e.g. a FakeBackend) in place.
void set_backends(std::vector<Backend*> backends);
void reset_backends();

class ScopedBackends {
public:
    explicit ScopedBackends(std::vector<Backend*> b) { set_backends(std::move(b)); }
    ~ScopedBackends() { reset_backends(); }
    ScopedBackends(const ScopedBackends&) = delete;
    ScopedBackends& operator=(const ScopedBackends&) = delete;
};

// D2XX's host buffer: bytes received and not yet read. When full, the
// newest bytes are dropped (and counted).
class HostBuffer {
public:
    explicit HostBuffer(size_t capacity = 65536) : _cap(capacity) {}
    void push(const uint8_t* data, size_t n);
    uint32_t queued();
    // Waits up to timeout_ms (0: no limit) for n bytes, then takes what is there.
    uint32_t read(uint8_t* buf, uint32_t n, uint32_t timeout_ms);
    void clear();
    uint64_t dropped();

private:
    std::mutex _m;
    std::condition_variable _cv;
    std::vector<uint8_t> _buf;
    size_t _head = 0;
    size_t _cap;
    uint64_t _dropped = 0;
};

// CBUS bit-bang state of an adapter without real pins: pins set as outputs
// show their level, inputs read high.
struct CbusState {
    uint8_t mask = 0;
    uint8_t mode = FT_BITMODE_RESET;
    void set(uint8_t m, uint8_t md) { mask = m; mode = md; }
    uint8_t levels() const {
        if (mode != FT_BITMODE_CBUS_BITBANG) return 0x0F;
        uint8_t dir = uint8_t(mask >> 4);
        return uint8_t(((mask & dir) | ~dir) & 0x0F);
    }
};

// Keeps only printable ASCII (outside input from USB descriptors).
std::string printable(const char* s, size_t max);

// USB product ids of FTDI serial chips (vendor 0x0403).
constexpr uint16_t kFtdiVendor = 0x0403;
extern const uint16_t kFtdiProducts[5];

// The backend of the simulator's adapter: lists it while kSimEnv names a
// Unix socket, and connects to that socket when it is opened; its
// socket_fault() says why the socket kSimEnv names cannot be reached.
Backend& sim_backend();

// The simulator's adapter.
constexpr const char* kSimSerial = "SIM00001";
constexpr const char* kSimDescription = "QORASTICK";
constexpr const char* kSimEnv = "ZVN_FTDI_SIM";

} // namespace ZVNFTDI
