// Real FTDI adapters over USB through libftdi1. A reader thread keeps
// draining the adapter into a host buffer, so queue status and reads work on
// what has already arrived.
#include "host/serial/ftdi/zvn_ftdi_backend.hpp"

#include <ftdi.h>
#include <libusb.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

namespace ZVNFTDI {

namespace {

// A USB write that the adapter does not take within this long fails.
constexpr int USB_WRITE_TIMEOUT_MS = 1000;
// Bytes of one USB write, and the time after which a write stops short.
constexpr uint32_t WRITE_CHUNK = 512;
constexpr int WRITE_BUDGET_MS = 50;

uint32_t type_of(uint16_t pid) {
    switch (pid) {
    case 0x6010: return FT_DEVICE_2232H;
    case 0x6011: return FT_DEVICE_4232H;
    case 0x6014: return FT_DEVICE_232H;
    case 0x6015: return FT_DEVICE_X_SERIES;
    default: return FT_DEVICE_232R;
    }
}

FT_STATUS st(int r) { return r < 0 ? FT_IO_ERROR : FT_OK; }

class LibftdiDevice : public Device {
public:
    explicit LibftdiDevice(ftdi_context* ctx) : _ctx(ctx) {
        _ctx->usb_read_timeout = 50; // lets the reader notice a close promptly
        _reader = std::thread([this] { run(); });
    }
    ~LibftdiDevice() override {
        _stop = true;
        _reader.join();
        ftdi_usb_close(_ctx);
        ftdi_free(_ctx);
    }

    FT_STATUS set_latency(uint8_t ms) override {
        std::lock_guard<std::mutex> lk(_ctl);
        return st(ftdi_set_latency_timer(_ctx, ms ? ms : 1));
    }
    FT_STATUS set_timeouts(uint32_t rd, uint32_t wr) override {
        std::lock_guard<std::mutex> lk(_ctl);
        _read_timeout = rd;
        // 0 would be no limit at all for libusb: a stuck adapter would hold
        // the writer for ever.
        _ctx->usb_write_timeout = int(wr ? wr : USB_WRITE_TIMEOUT_MS);
        return FT_OK;
    }
    FT_STATUS set_baud(uint32_t baud) override {
        std::lock_guard<std::mutex> lk(_ctl);
        // libftdi1 multiplies the rate by 4 while any bit mode is on; CBUS
        // bit-bang leaves the UART running at the real rate.
        unsigned char bb = _ctx->bitbang_enabled;
        _ctx->bitbang_enabled = 0;
        int r = ftdi_set_baudrate(_ctx, int(baud));
        _ctx->bitbang_enabled = bb;
        return r < 0 ? FT_INVALID_BAUD_RATE : FT_OK;
    }
    FT_STATUS set_flow(uint16_t flow, uint8_t, uint8_t) override {
        std::lock_guard<std::mutex> lk(_ctl);
        return st(ftdi_setflowctrl(_ctx, flow));
    }
    FT_STATUS set_data(uint8_t bits, uint8_t stop, uint8_t parity) override {
        std::lock_guard<std::mutex> lk(_ctl);
        return st(ftdi_set_line_property(_ctx, ftdi_bits_type(bits), ftdi_stopbits_type(stop),
                                         ftdi_parity_type(parity)));
    }
    FT_STATUS purge(uint32_t mask) override {
        std::lock_guard<std::mutex> lk(_ctl);
        int r = 0;
        if (mask & FT_PURGE_RX) {
            r |= ftdi_tciflush(_ctx);
            _rx.clear();
        }
        if (mask & FT_PURGE_TX) r |= ftdi_tcoflush(_ctx);
        return st(r);
    }
    FT_STATUS queue_status(uint32_t* q) override {
        // What arrived before the adapter went away is still read.
        *q = _rx.queued();
        return _failed && *q == 0 ? FT_IO_ERROR : FT_OK;
    }
    FT_STATUS read(void* buf, uint32_t n, uint32_t* got) override {
        if (_failed && _rx.queued() == 0) return FT_IO_ERROR;
        *got = _rx.read(static_cast<uint8_t*>(buf), n, _read_timeout);
        return FT_OK;
    }
    // In chunks, so a slow line makes the write short rather than long:
    // after WRITE_BUDGET_MS the rest is left to the caller.
    FT_STATUS write(const void* buf, uint32_t n, uint32_t* written) override {
        std::lock_guard<std::mutex> lk(_wr);
        const auto* p = static_cast<const unsigned char*>(buf);
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(WRITE_BUDGET_MS);
        uint32_t off = 0;
        while (off < n) {
            const int k = int(std::min<uint32_t>(n - off, WRITE_CHUNK));
            const int r = ftdi_write_data(_ctx, p + off, k);
            if (r < 0) return FT_IO_ERROR;
            off += uint32_t(r);
            *written = off;
            if (r < k || std::chrono::steady_clock::now() >= end) break;
        }
        return FT_OK;
    }
    FT_STATUS get_bitmode(uint8_t* pins) override {
        std::lock_guard<std::mutex> lk(_ctl);
        return st(ftdi_read_pins(_ctx, pins));
    }
    FT_STATUS set_bitmode(uint8_t mask, uint8_t mode) override {
        std::lock_guard<std::mutex> lk(_ctl);
        return st(ftdi_set_bitmode(_ctx, mask, mode));
    }

private:
    void run() {
        uint8_t buf[4096];
        while (!_stop) {
            int r = ftdi_read_data(_ctx, buf, sizeof buf);
            if (r > 0) {
                _rx.push(buf, size_t(r));
            } else if (r == LIBUSB_ERROR_NO_DEVICE) {
                _failed = true;
                return;
            } else if (r < 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            } else {
                std::this_thread::sleep_for(std::chrono::microseconds(500));
            }
        }
    }

    ftdi_context* _ctx;
    std::mutex _ctl, _wr;
    HostBuffer _rx;
    std::atomic<uint32_t> _read_timeout{0};
    std::atomic<bool> _stop{false};
    std::atomic<bool> _failed{false};
    std::thread _reader;
};

class LibftdiBackend : public Backend {
public:
    FT_STATUS list(std::vector<DeviceInfo>& out) override {
        ftdi_context* ctx = ftdi_new();
        if (!ctx) return FT_OK;
        for (uint16_t pid : kFtdiProducts) {
            ftdi_device_list* devs = nullptr;
            if (ftdi_usb_find_all(ctx, &devs, kFtdiVendor, pid) < 0) continue;
            for (ftdi_device_list* d = devs; d; d = d->next) {
                char desc[FT_DESCRIPTION_SIZE] = {};
                char serial[FT_SERIAL_SIZE] = {};
                DeviceInfo info;
                // Without access to the device its strings stay empty.
                if (ftdi_usb_get_strings(ctx, d->dev, nullptr, 0, desc, sizeof desc, serial,
                                         sizeof serial) >= 0) {
                    info.description = printable(desc, sizeof desc);
                    info.serial = printable(serial, sizeof serial);
                }
                info.type = type_of(pid);
                info.id = uint32_t(kFtdiVendor) << 16 | pid;
                info.location = uint32_t(libusb_get_bus_number(d->dev)) << 8 |
                                libusb_get_device_address(d->dev);
                out.push_back(std::move(info));
            }
            ftdi_list_free(&devs);
        }
        ftdi_free(ctx);
        return FT_OK;
    }

    std::unique_ptr<Device> open(const std::string& serial, FT_STATUS* status) override {
        *status = FT_DEVICE_NOT_FOUND;
        if (serial.empty()) return nullptr;
        int err = 0;
        for (uint16_t pid : kFtdiProducts) {
            ftdi_context* ctx = ftdi_new();
            if (!ctx) break;
            errno = 0;
            const int rc = ftdi_usb_open_desc(ctx, kFtdiVendor, pid, nullptr, serial.c_str());
            const int e = errno;
            if (rc == 0) return std::make_unique<LibftdiDevice>(ctx);
            ftdi_free(ctx);
            // The first product id that found something tells why.
            if (*status == FT_DEVICE_NOT_FOUND) *status = libftdi_open_status(rc, e, &err);
        }
        errno = err;
        return nullptr;
    }
};

} // namespace

FT_STATUS libftdi_open_status(int rc, int errno_after, int* err) {
    *err = 0;
    switch (rc) {
    case 0: return FT_OK;
    case -3: return FT_DEVICE_NOT_FOUND; // no such adapter
    case -4: // libusb could not open the device node
        if (errno_after == EACCES || errno_after == EPERM || errno_after == EBUSY) *err = errno_after;
        else if (errno_after == ENOENT || errno_after == ENODEV) return FT_DEVICE_NOT_FOUND;
        return FT_DEVICE_NOT_OPENED;
    case -5: // the interface is claimed: the kernel's driver or another program
        *err = EBUSY;
        return FT_DEVICE_NOT_OPENED;
    default: return FT_DEVICE_NOT_OPENED;
    }
}

Backend& libftdi_backend() {
    static LibftdiBackend b;
    return b;
}

} // namespace ZVNFTDI
