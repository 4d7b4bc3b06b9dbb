/*
 * Plays FTDI adapters in memory. FakeBackend keeps each adapter's line state and receive buffer in
 * maps keyed by serial, so they outlast the Dev that open hands out. Received bytes go from inject
 * through a shared HostBuffer to Dev::read, while Dev::write appends to State::written. Calls are
 * logged through record, which locks _m itself, so it must run before or after a caller's own hold
 * of that mutex. A Dev refers back to its backend even when destroyed, so the backend must outlive
 * it.
 */
#include "host/serial/ftdi/zvn_ftdi_fake.hpp"

#include "core/utils/zvn_sys.hpp"

#include <cerrno>

namespace ZVNFTDI {

class FakeBackend::Dev : public Device {
public:
    Dev(FakeBackend& b, std::string serial, std::shared_ptr<HostBuffer> rx)
        : _b(b), _serial(std::move(serial)), _rx(std::move(rx)) {}
    ~Dev() override {
        _b.record("FT_Close", _serial, {});
        std::lock_guard<std::mutex> lk(_b._m);
        _b._state[_serial].open = false;
    }

    FT_STATUS set_latency(uint8_t ms) override {
        return change("FT_SetLatencyTimer", {ms}, [&](State& s) { s.latency = ms; });
    }
    FT_STATUS set_timeouts(uint32_t rd, uint32_t wr) override {
        // Only the read timeout has an effect, and its initial 0 makes reads wait without limit;
        // the write timeout is just logged.
        _read_timeout = rd;
        return change("FT_SetTimeouts", {rd, wr}, [](State&) {});
    }
    FT_STATUS set_baud(uint32_t baud) override {
        return change("FT_SetBaudRate", {baud}, [&](State& s) { s.baud = baud; });
    }
    FT_STATUS set_flow(uint16_t flow, uint8_t xon, uint8_t xoff) override {
        return change("FT_SetFlowControl", {flow, xon, xoff}, [](State&) {});
    }
    FT_STATUS set_data(uint8_t bits, uint8_t stop, uint8_t parity) override {
        return change("FT_SetDataCharacteristics", {bits, stop, parity}, [&](State& s) {
            s.bits = bits;
            s.stop = stop;
            s.parity = parity;
        });
    }
    FT_STATUS purge(uint32_t mask) override {
        if (mask & FT_PURGE_RX) _rx->clear();
        return change("FT_Purge", {mask}, [](State&) {});
    }
    FT_STATUS queue_status(uint32_t* q) override {
        *q = _rx->queued();
        // Logs the resulting count, since the call has no numeric input.
        _b.record("FT_GetQueueStatus", _serial, {*q});
        return FT_OK;
    }
    FT_STATUS read(void* buf, uint32_t n, uint32_t* got) override {
        _b.record("FT_Read", _serial, {n});
        FT_STATUS st;
        {
            // The lock ends before the buffer read, which may block: inject needs _m to find the
            // buffer and could otherwise never supply the awaited bytes.
            std::lock_guard<std::mutex> lk(_b._m);
            st = _b.read_status;
        }
        if (st != FT_OK) return st;
        *got = _rx->read(static_cast<uint8_t*>(buf), n, _read_timeout);
        return FT_OK;
    }
    FT_STATUS write(const void* buf, uint32_t n, uint32_t* written) override {
        const char* p = static_cast<const char*>(buf);
        FT_STATUS st;
        {
            std::lock_guard<std::mutex> lk(_b._m);
            st = _b.write_status;
        }
        if (st != FT_OK) {
            _b.record("FT_Write", _serial, {n});
            *written = 0;
            return st;
        }
        *written = n;
        // A successful write takes all n bytes at once; the log holds their count, the state their
        // content.
        return change("FT_Write", {n}, [&](State& s) { s.written.append(p, n); });
    }
    FT_STATUS get_bitmode(uint8_t* pins) override {
        {
            std::lock_guard<std::mutex> lk(_b._m);
            *pins = _b._state[_serial].cbus.levels();
        }
        // For mask 0x21 in CBUS bit-bang mode, pin 1 is an output driven low and the other three
        // read high, so 0x0D is logged.
        _b.record("FT_GetBitMode", _serial, {*pins});
        return FT_OK;
    }
    FT_STATUS set_bitmode(uint8_t mask, uint8_t mode) override {
        return change("FT_SetBitMode", {mask, mode}, [&](State& s) { s.cbus.set(mask, mode); });
    }

private:
    template <class F>
    FT_STATUS change(const char* name, std::vector<uint32_t> args, F&& f) {
        // The call is logged under a separate lock, so another thread may see it before the state
        // changes. f runs with _m held and must not call back into anything that locks it.
        _b.record(name, _serial, std::move(args));
        std::lock_guard<std::mutex> lk(_b._m);
        f(_b._state[_serial]);
        return FT_OK;
    }

    FakeBackend& _b;
    std::string _serial;
    std::shared_ptr<HostBuffer> _rx;
    std::atomic<uint32_t> _read_timeout{0};
};

void FakeBackend::add(DeviceInfo d) {
    std::lock_guard<std::mutex> lk(_m);
    _devices.push_back(std::move(d));
}

void FakeBackend::add(const std::string& serial, const std::string& description) {
    DeviceInfo d;
    d.serial = serial;
    d.description = description;
    d.id = uint32_t(kFtdiVendor) << 16 | kFtdiProducts[0];
    add(std::move(d));
}

// Only the listing goes: devices already open keep working, and states and buffers stay.
void FakeBackend::clear_devices() {
    std::lock_guard<std::mutex> lk(_m);
    _devices.clear();
}

void FakeBackend::inject(const std::string& serial, const std::string& bytes) {
    std::shared_ptr<HostBuffer> rx;
    {
        std::lock_guard<std::mutex> lk(_m);
        // Creates the buffer if needed, so bytes can be injected before the adapter is opened or
        // even added.
        auto& p = _rx[serial];
        if (!p) p = std::make_shared<HostBuffer>();
        rx = p;
    }
    rx->push(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

FakeBackend::State FakeBackend::state(const std::string& serial) {
    std::lock_guard<std::mutex> lk(_m);
    return _state[serial];
}

std::string FakeBackend::written(const std::string& serial, size_t from) {
    std::lock_guard<std::mutex> lk(_m);
    const std::string& w = _state[serial].written;
    // With five bytes written, from 3 gives the last two; from 5 or more gives an empty string.
    return from < w.size() ? w.substr(from) : std::string();
}

std::vector<FakeBackend::Call> FakeBackend::calls(size_t from) {
    std::lock_guard<std::mutex> lk(_m);
    if (from >= _calls.size()) return {};
    return std::vector<Call>(_calls.begin() + long(from), _calls.end());
}

std::vector<std::string> FakeBackend::call_names() {
    std::vector<std::string> n;
    for (const Call& c : calls()) n.push_back(c.name);
    return n;
}

void FakeBackend::clear_calls() {
    std::lock_guard<std::mutex> lk(_m);
    _calls.clear();
}

void FakeBackend::record(const std::string& name, const std::string& serial, std::vector<uint32_t> args) {
    std::lock_guard<std::mutex> lk(_m);
    _calls.push_back({name, serial, std::move(args), ZVNSYS::u32GetTick_ms()});
}

FT_STATUS FakeBackend::list(std::vector<DeviceInfo>& out) {
    record("FT_CreateDeviceInfoList", "", {});
    std::lock_guard<std::mutex> lk(_m);
    if (list_status != FT_OK) return list_status;
    for (const DeviceInfo& d : _devices) {
        out.push_back(d);
        // The flag goes on the caller's copy, so the stored entry needs no reset at close.
        if (_state[d.serial].open) out.back().flags |= FT_FLAGS_OPENED;
    }
    return FT_OK;
}

std::unique_ptr<Device> FakeBackend::open(const std::string& serial, FT_STATUS* status) {
    record("FT_OpenEx", serial, {});
    std::lock_guard<std::mutex> lk(_m);
    *status = FT_DEVICE_NOT_FOUND;
    bool found = false;
    // An adapter with an empty serial can be listed but never opened.
    for (const DeviceInfo& d : _devices) found = found || (!serial.empty() && d.serial == serial);
    if (!found) return nullptr;
    if (open_status != FT_OK) {
        *status = open_status;
        errno = open_errno;
        return nullptr;
    }
    // Stays busy until the earlier Dev is destroyed.
    if (_state[serial].open) {
        *status = FT_DEVICE_NOT_OPENED;
        errno = EBUSY;
        return nullptr;
    }
    State& s = _state[serial];
    // Each open starts from default settings and no written bytes, but unread received bytes are
    // kept.
    s = State{};
    s.open = true;
    auto& rx = _rx[serial];
    if (!rx) rx = std::make_shared<HostBuffer>();
    return std::make_unique<Dev>(*this, serial, rx);
}

} // namespace ZVNFTDI
