// FT_* calls over the installed backends.
#include "host/serial/ftdi/zvn_ftd2xx.hpp"
#include "host/serial/ftdi/zvn_ftdi_backend.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <utility>

namespace ZVNFTDI {

Backend& libftdi_backend();
Backend& sim_backend();

const uint16_t kFtdiProducts[5] = {0x6001, 0x6010, 0x6011, 0x6014, 0x6015};

namespace {

// The mutex guards every other field. While custom is set, custom_backends stands in for the
// built-in pair, even when it is empty.
struct Registry {
    std::mutex m;
    bool custom = false;
    std::vector<Backend*> custom_backends;
    // FT_GetDeviceInfoDetail indexes into this list; a successful listing replaces it and a change
    // of backends empties it.
    std::vector<DeviceInfo> snapshot;
    SimSocketFault sim_fault; // of the last listing
    // The key is the Device's own address, which stays valid as long as the entry holds its share.
    std::map<FT_HANDLE, std::shared_ptr<Device>> open;
};

Registry& reg() {
    static Registry r;
    return r;
}

// The caller holds r.m. The list is returned by value so that the lock can be released before a
// backend is called.
std::vector<Backend*> backends_locked(Registry& r) {
    if (r.custom) return r.custom_backends;
    return {&libftdi_backend(), &sim_backend()};
}

// Hands out a share of the device, so the lock is free again before the device is used and a
// concurrent FT_Close cannot destroy it mid-call.
std::shared_ptr<Device> find(FT_HANDLE h) {
    Registry& r = reg();
    std::lock_guard<std::mutex> lk(r.m);
    auto it = r.open.find(h);
    return it == r.open.end() ? nullptr : it->second;
}

void copy_text(void* dst, const std::string& s, size_t size) {
    if (!dst) return;
    // One byte is kept for the NUL: with size 16, a 20-character serial is cut to 15. size must be
    // at least 1.
    size_t n = std::min(s.size(), size - 1);
    std::memcpy(dst, s.data(), n);
    static_cast<char*>(dst)[n] = 0;
}

} // namespace

// The pointers are borrowed, so the backends must outlive their use here. Devices already open
// stay open; old snapshot indexes stop working until the next listing.
void set_backends(std::vector<Backend*> backends) {
    Registry& r = reg();
    std::lock_guard<std::mutex> lk(r.m);
    r.custom = true;
    r.custom_backends = std::move(backends);
    r.snapshot.clear();
    r.sim_fault = {};
}

void reset_backends() {
    Registry& r = reg();
    std::lock_guard<std::mutex> lk(r.m);
    r.custom = false;
    r.custom_backends.clear();
    r.snapshot.clear();
    r.sim_fault = {};
}

SimSocketFault last_sim_socket_fault() {
    Registry& r = reg();
    std::lock_guard<std::mutex> lk(r.m);
    return r.sim_fault;
}

// Stops at max or the first NUL and leaves out bytes outside 0x20..0x7E, so "A\tB" becomes "AB".
std::string printable(const char* s, size_t max) {
    std::string out;
    for (size_t i = 0; i < max && s[i]; ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c < 0x7F) out.push_back(char(c));
    }
    return out;
}

// Never waits for room: the bytes already queued stay and the tail that does not fit is counted as
// dropped. With a cap of 10 and 8 unread, pushing 5 keeps 2 and drops 3.
void HostBuffer::push(const uint8_t* data, size_t n) {
    {
        std::lock_guard<std::mutex> lk(_m);
        size_t have = _buf.size() - _head;
        size_t room = _cap > have ? _cap - have : 0;
        size_t take = std::min(n, room);
        _dropped += n - take;
        // Read bytes are erased only once they fill half the vector, so small reads do not shift
        // the rest each time. With 1000 stored and _head at 600, the 400 unread bytes move to the
        // front.
        if (_head > 0 && _head >= _buf.size() / 2) {
            _buf.erase(_buf.begin(), _buf.begin() + long(_head));
            _head = 0;
        }
        _buf.insert(_buf.end(), data, data + take);
    }
    _cv.notify_all();
}

uint32_t HostBuffer::queued() {
    std::lock_guard<std::mutex> lk(_m);
    return uint32_t(_buf.size() - _head);
}

// A timeout of 0 waits without limit, so n must then be no more than the buffer can hold.
uint32_t HostBuffer::read(uint8_t* buf, uint32_t n, uint32_t timeout_ms) {
    std::unique_lock<std::mutex> lk(_m);
    auto enough = [&] { return _buf.size() - _head >= n; };
    if (timeout_ms == 0)
        _cv.wait(lk, enough);
    else
        _cv.wait_for(lk, std::chrono::milliseconds(timeout_ms), enough);
    // After a time-out this may be short of n: asked for 10 with 4 buffered, it returns 4.
    uint32_t take = uint32_t(std::min<size_t>(n, _buf.size() - _head));
    // A buffer that never held data has no storage to copy from.
    if (take) std::memcpy(buf, _buf.data() + _head, take);
    _head += take;
    if (_head == _buf.size()) {
        _buf.clear();
        _head = 0;
    }
    return take;
}

// The dropped count is kept, and a waiting reader is not woken.
void HostBuffer::clear() {
    std::lock_guard<std::mutex> lk(_m);
    _buf.clear();
    _head = 0;
}

uint64_t HostBuffer::dropped() {
    std::lock_guard<std::mutex> lk(_m);
    return _dropped;
}

} // namespace ZVNFTDI

using namespace ZVNFTDI;

FT_STATUS FT_CreateDeviceInfoList(uint32_t* num) {
    Registry& r = reg();
    // Backends are listed without the lock, so a slow scan does not hold up calls on open devices.
    std::vector<Backend*> bs;
    {
        std::lock_guard<std::mutex> lk(r.m);
        bs = backends_locked(r);
    }
    std::vector<DeviceInfo> all;
    SimSocketFault fault;
    for (Backend* b : bs) {
        FT_STATUS st = b->list(all);
        // One failing backend fails the whole listing; the previous snapshot and fault stay in
        // place.
        if (st != FT_OK) {
            if (num) *num = 0;
            return st;
        }
        // The last fault reported wins; with none, the empty one stored below clears an earlier
        // fault.
        if (SimSocketFault f = b->socket_fault(); f.err) fault = std::move(f);
    }
    std::lock_guard<std::mutex> lk(r.m);
    r.snapshot = std::move(all);
    r.sim_fault = std::move(fault);
    if (num) *num = uint32_t(r.snapshot.size());
    return FT_OK;
}

FT_STATUS FT_GetDeviceInfoDetail(uint32_t index, uint32_t* flags, uint32_t* type, uint32_t* id,
                                 uint32_t* location, void* serial, void* description, FT_HANDLE* handle) {
    Registry& r = reg();
    std::lock_guard<std::mutex> lk(r.m);
    if (index >= r.snapshot.size()) return FT_DEVICE_NOT_FOUND;
    const DeviceInfo& d = r.snapshot[index];
    // An entry whose details could not be read keeps its index but returns its own status, with
    // the outputs untouched.
    if (d.detail_status != FT_OK) return d.detail_status;
    if (flags) *flags = d.flags;
    if (type) *type = d.type;
    if (id) *id = d.id;
    if (location) *location = d.location;
    copy_text(serial, d.serial, FT_SERIAL_SIZE);
    copy_text(description, d.description, FT_DESCRIPTION_SIZE);
    if (handle) *handle = nullptr;
    return FT_OK;
}

FT_STATUS FT_OpenEx(const void* arg, uint32_t flags, FT_HANDLE* handle) {
    if (!handle) return FT_INVALID_PARAMETER;
    *handle = nullptr;
    if (!arg) return FT_INVALID_PARAMETER;
    if (flags != FT_OPEN_BY_SERIAL_NUMBER) return FT_NOT_SUPPORTED;
    std::string serial(static_cast<const char*>(arg));
    Registry& r = reg();
    std::vector<Backend*> bs;
    {
        std::lock_guard<std::mutex> lk(r.m);
        bs = backends_locked(r);
    }
    // A more telling failure outlasts "not found": if the first backend reports
    // FT_DEVICE_NOT_OPENED and the second FT_DEVICE_NOT_FOUND, the caller gets the first. Of
    // several such failures the last one counts.
    FT_STATUS last = FT_DEVICE_NOT_FOUND;
    int last_errno = 0;
    for (Backend* b : bs) {
        FT_STATUS st = FT_DEVICE_NOT_FOUND;
        // Cleared so that a value left by earlier calls is not taken for this backend's reason,
        // and saved right after the open before anything else can change it.
        errno = 0;
        std::unique_ptr<Device> d = b->open(serial, &st);
        const int e = errno;
        if (d) {
            std::shared_ptr<Device> sd(std::move(d));
            std::lock_guard<std::mutex> lk(r.m);
            *handle = sd.get();
            r.open[*handle] = sd;
            return FT_OK;
        }
        if (st != FT_DEVICE_NOT_FOUND) {
            last = st;
            last_errno = e;
        }
    }
    errno = last_errno;
    return last;
}

FT_STATUS FT_Close(FT_HANDLE handle) {
    std::shared_ptr<Device> d;
    {
        Registry& r = reg();
        std::lock_guard<std::mutex> lk(r.m);
        auto it = r.open.find(handle);
        if (it == r.open.end()) return FT_INVALID_HANDLE;
        // The share is taken out under the lock but released after it, so closing the device does
        // not block the registry. A call still running on another thread keeps the device alive
        // until it returns.
        d = std::move(it->second);
        r.open.erase(it);
    }
    d.reset(); // the device closes when its last user lets go
    return FT_OK;
}

// Returns from the enclosing function, so argument checks and output defaults must come before it.
// The local d keeps the device alive for the whole call.
#define ZVN_FT_CALL(h, expr)                      \
    do {                                          \
        std::shared_ptr<Device> d = find(h);      \
        if (!d) return FT_INVALID_HANDLE;         \
        return d->expr;                           \
    } while (0)

FT_STATUS FT_SetLatencyTimer(FT_HANDLE h, uint8_t ms) { ZVN_FT_CALL(h, set_latency(ms)); }
FT_STATUS FT_SetTimeouts(FT_HANDLE h, uint32_t rd, uint32_t wr) { ZVN_FT_CALL(h, set_timeouts(rd, wr)); }
FT_STATUS FT_SetBaudRate(FT_HANDLE h, uint32_t baud) { ZVN_FT_CALL(h, set_baud(baud)); }
FT_STATUS FT_SetFlowControl(FT_HANDLE h, uint16_t flow, uint8_t xon, uint8_t xoff) {
    ZVN_FT_CALL(h, set_flow(flow, xon, xoff));
}
FT_STATUS FT_SetDataCharacteristics(FT_HANDLE h, uint8_t bits, uint8_t stop, uint8_t parity) {
    ZVN_FT_CALL(h, set_data(bits, stop, parity));
}
FT_STATUS FT_Purge(FT_HANDLE h, uint32_t mask) { ZVN_FT_CALL(h, purge(mask)); }
FT_STATUS FT_GetQueueStatus(FT_HANDLE h, uint32_t* q) {
    if (!q) return FT_INVALID_PARAMETER;
    ZVN_FT_CALL(h, queue_status(q));
}
FT_STATUS FT_Read(FT_HANDLE h, void* buf, uint32_t n, uint32_t* got) {
    if (!got || (!buf && n)) return FT_INVALID_PARAMETER;
    *got = 0;
    ZVN_FT_CALL(h, read(buf, n, got));
}
FT_STATUS FT_Write(FT_HANDLE h, const void* buf, uint32_t n, uint32_t* written) {
    // Stands in when the caller does not want the count, so the device is always given a valid
    // pointer.
    uint32_t dummy = 0;
    if (!written) written = &dummy;
    *written = 0;
    if (!buf && n) return FT_INVALID_PARAMETER;
    ZVN_FT_CALL(h, write(buf, n, written));
}
FT_STATUS FT_GetBitMode(FT_HANDLE h, uint8_t* mode) {
    if (!mode) return FT_INVALID_PARAMETER;
    ZVN_FT_CALL(h, get_bitmode(mode));
}
FT_STATUS FT_SetBitMode(FT_HANDLE h, uint8_t mask, uint8_t mode) { ZVN_FT_CALL(h, set_bitmode(mask, mode)); }
FT_STATUS FT_GetComPortNumber(FT_HANDLE h, int32_t* port) {
    if (!port) return FT_INVALID_PARAMETER;
    // The lookup only validates the handle; on a bad one *port is left unchanged.
    if (!find(h)) return FT_INVALID_HANDLE;
    *port = -1;
    return FT_OK;
}
