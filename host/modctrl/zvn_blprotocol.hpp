#pragma once
// The bootloader's frame transport: frame buffers, the exchange state and its
// time-out. The port and pin operations are the adapter's (ZvnBlProtocol);
// the engine that drives a run over it is ZvnProg.
//
// Frame, both ways: N (bytes that follow), type, payload, XOR of bytes 0 to
// N-1. In a response the first payload byte is a status, 0 = success.
#include "core/utils/zvn_buffer.hpp"

#include <atomic>
#include <cstdint>
#include <mutex>

namespace ZVN {

// A result: bit 31 success, bits 0 to 30 a value.
using APIRET = uint32_t;
constexpr APIRET APIRET_SUCCESS = 0x80000000u;
constexpr APIRET APIRET_FAILURE = 0;
inline bool apiret_ok(APIRET r) { return (r & APIRET_SUCCESS) != 0; }
inline uint32_t apiret_value(APIRET r) { return r & 0x7FFFFFFFu; }

using BlFrame = ZVNUTILS::SimpleBuffer<unsigned char, ZVNUTILS::_SimpleBuffer_DummyStreamOut, 1>;

// The transport: frame buffers, the exchange state and its time-out; the
// port and pin operations are the adapter's.
//
// Every operation that touches the port or the pins runs under mutex(), so
// a command from another thread (a reset) cannot cut into an exchange.
class IZvnBlProtocol {
public:
    static constexpr uint32_t FRAME_CAPACITY = 256;
    static constexpr uint32_t TIMEOUT_MS = 1000;

    // Exchange states.
    enum : uint8_t {
        EXCH_IDLE = 0,
        EXCH_WAITING = 1,
        EXCH_COMPLETE = 0x81,     // complete, the expected type
        EXCH_TIMEOUT = 0x82,      // no response in time, or an invalid length byte
        EXCH_CHECKSUM = 0x83,
        EXCH_WRONG_TYPE = 0x84,
    };

    IZvnBlProtocol();
    virtual ~IZvnBlProtocol() = default;
    IZvnBlProtocol(const IZvnBlProtocol&) = delete;
    IZvnBlProtocol& operator=(const IZvnBlProtocol&) = delete;

    virtual void setup() = 0;
    virtual void begin() = 0;
    virtual void set_modctl_enabled(bool on) = 0;
    virtual bool get_modctl_enabled() = 0;
    virtual void serial_write(const char* data, int len) = 0;
    virtual bool connect() = 0;
    virtual void change_baud(int baud) = 0;
    virtual bool reset_module() = 0;
    virtual bool hold_reset_pin() = 0;
    virtual bool setpin(bool on) = 0;

    // Sends the request buffer (two placeholder bytes, then the payload):
    // fills in N and the type, appends the checksum; with expected != 0
    // waits for a response of that type.
    bool request_body(int8_t type, uint8_t expected);
    // One received byte, or -1 to check the time-out. True when the
    // exchange ended in this call.
    bool receive(int c);

    BlFrame& request() { return _req; }
    BlFrame& response() { return _resp; }
    uint8_t exchange_state() const { return _u8state; }
    uint8_t expected_type() const { return _u8expected; }
    uint32_t request_time() const { return _u32t_request; }
    uint32_t timeout_ms() const { return _u32timeout; }

    int get_normal_baud() const { return _i32baud_normal.load(); }
    void set_normal_baud(int baud) { _i32baud_normal.store(baud); }
    int get_bootloader_baud() const { return _i32baud_bl; }

    std::recursive_mutex& mutex() { return _mtx; }

    // Whether the bootloader engine is running over this transport (set by
    // the engine; read by the pump on another thread).
    std::atomic<bool>& running_flag() { return _b_running; }
    bool is_engine_running() const { return _b_running.load(); }

protected:
    BlFrame _req;
    BlFrame _resp;
    uint32_t _u32t_request = 0;
    uint32_t _u32timeout = TIMEOUT_MS;
    uint8_t _u8state = EXCH_IDLE;
    uint8_t _u8expected = 0;
    std::atomic<int> _i32baud_normal{115200};
    int _i32baud_bl = 38400;
    std::recursive_mutex _mtx;
    std::atomic<bool> _b_running{false};
};

} // namespace ZVN
