#pragma once
// The module's serial bootloader engine (ZvnProg): identifies a module or
// erases, writes and verifies a firmware image in 128-byte blocks over the
// frame transport of host/modctrl.
#include "host/modctrl/zvn_blprotocol.hpp"
#include "host/zvn_file/zvn_file.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace ZVN {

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

    // Owns the transport.
    explicit ZvnProg(IZvnBlProtocol* transport);
    // Runs over a transport that someone else owns.
    explicit ZvnProg(IZvnBlProtocol& transport);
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

    std::unique_ptr<IZvnBlProtocol> _owned;
    IZvnBlProtocol* _transport;
    E_ST_ZVNBLP _state = NONE;
    const E_ST_ZVNBLP* _cursor = nullptr;
    std::atomic<bool>& _b_running; // the transport's
};

// The bootloader driver over the module's port and pins.
extern ZvnProg zvn_prog;

} // namespace ZVN
