#pragma once
// The module's serial bootloader: the frame transport (IZvnBlProtocol) and
// the state machine (ZvnProg) that identifies a module or erases, writes and
// verifies a firmware image in 128-byte blocks.
//
// Frame, both ways: N (bytes that follow), type, payload, XOR of bytes 0 to
// N-1. In a response the first payload byte is a status, 0 = success.
#include "core/utils/zvn_buffer.hpp"
#include "host/zvn_file/zvn_file.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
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
};

class ZvnProg {
public:
    enum E_ST_ZVNBLP : int {
        NONE = 0,
        CONNECT = 1,
        IDENTIFY_FLASH = 2,
        SELECT_FLASH = 3,
        READ_CHIPID = 4,
        READ_MAC_CUSTOM = 5,
        ERASE_FLASH = 6,
        WRITE_FLASH = 7,
        VERIFY_FLASH = 8,
        FINISH = 0x81,
        FINISH_ERROR = 0x82,
    };

    static const E_ST_ZVNBLP BL_PROTOCOL_GET_MODULE_INFO[];
    static const E_ST_ZVNBLP BL_PROTOCOL_ERASE_AND_WRITE[];

    static constexpr uint32_t BLOCK_SIZE = 128;
    static constexpr int BAUD_FAST = 500000;

    // process_body results.
    enum { BODY_FAIL = 0, BODY_DONE = 1, BODY_NEXT = 2, BODY_SKIP = 16 };

    using Callback = void (*)(E_ST_ZVNBLP state, int is_response, APIRET result, BlFrame& frame, void* user);

    explicit ZvnProg(IZvnBlProtocol* transport);
    ~ZvnProg();
    ZvnProg(const ZvnProg&) = delete;
    ZvnProg& operator=(const ZvnProg&) = delete;

    // Starts a run. False: the run failed at once (state FINISH_ERROR, the
    // port back at the normal rate, the module reset).
    bool begin(const E_ST_ZVNBLP* sequence);
    // A received byte or -1. Nonzero when the run ended in this call, and
    // at once when no run is going (nothing more will come).
    int process_input(int c);
    E_ST_ZVNBLP next_state();
    int process_body(int mode);
    // The failure steps, without a report.
    void error_state();
    // Ends a run that is going as a failure would (no report); true when
    // there was one.
    bool abort();
    // Attaches an opened image (4 header bytes, then the image). False, and
    // no image attached, when it is missing, not open or holds nothing after
    // the header.
    bool set_firmware_data(std::shared_ptr<ZvnFile> file);

    IZvnBlProtocol& transport() { return *_transport; }
    bool is_running() const { return _b_running.load(); }
    void set_running(bool on) { _b_running.store(on); }
    E_ST_ZVNBLP get_state() const { return _state; }
    void set_state(E_ST_ZVNBLP s) { _state = s; }

    // Set by the owner before a run.
    Callback _cb = nullptr;
    void* _cb_user = nullptr;

    // The image.
    std::shared_ptr<ZvnFile> _firm;
    uint8_t _blk[192] = {};
    uint32_t _u32image_size = 0;
    uint16_t _u16blk_idx = 0;
    uint16_t _u16blk_count = 0;
    uint8_t _header[4] = {};

    // Identification results.
    uint8_t _mac[8] = {};
    uint32_t _u32serial = 0;
    int _i32module_type = 0;
    uint32_t _u32chip_id = 0;

private:
    // state = entry, cursor on, first request; skips entries with nothing to send.
    void take_entry();
    void report(int is_response, APIRET result, BlFrame& frame);
    void fail_check(bool report_it);
    bool send_block(uint8_t type, uint8_t expected, bool write);
    void read_block(uint16_t n);
    APIRET progress() const;

    std::unique_ptr<IZvnBlProtocol> _transport;
    E_ST_ZVNBLP _state = NONE;
    const E_ST_ZVNBLP* _cursor = nullptr;
    std::atomic<bool> _b_running{false};
};

} // namespace ZVN
