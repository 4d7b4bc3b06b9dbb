#pragma once
// The simulated module's serial bootloader: frames of N, type, payload and
// an XOR checksum; connect (which moves it from 38400 to 500000 baud),
// flash identification and selection, chip id, the MAC area, erase, write
// and read-back over a 512 KiB flash; faults injected per request type.
#include "tools/modsim/zvn_modsim.hpp"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace ZVNMODSIM {

class Bootloader : public IBootloader {
public:
    static constexpr uint32_t FLASH_SIZE = 512 * 1024;
    static constexpr uint32_t BAUD_ENTRY = 38400;
    static constexpr uint32_t BAUD_FAST = 500000;
    // A pause this long between two bytes starts a new frame.
    static constexpr uint32_t FRAME_GAP_MS = 100;

    // Request types.
    enum : uint8_t {
        REQ_CONNECT = 0x27,
        REQ_FLASH_ID = 0x25,
        REQ_SELECT_FLASH = 0x2C,
        REQ_CHIP_ID = 0x32,
        REQ_READ_MAC = 0x1F,
        REQ_ERASE = 0x07,
        REQ_WRITE = 0x09,
        REQ_READ = 0x0B,
    };

    enum class Fault {
        None,
        BadChecksum,     // the reply's checksum byte is wrong
        WrongType,       // a correct frame of another type
        ErrorStatus,     // status 1
        Silence,         // no reply
        Delay,           // the reply after delay_ms
        Truncated,       // only the first half of the reply
        FlashIdMismatch, // flash id bytes other than CC EE
        UnknownChip,     // a chip id of no known model
        CorruptRead,     // read-back with the byte at address changed
    };
    struct FaultSpec {
        Fault kind = Fault::None;
        uint32_t delay_ms = 0;
        // Write and read requests: only the one whose block holds this
        // address (-1: every one). CorruptRead: the byte changed.
        int64_t address = -1;
        // How many replies it spoils; -1: all.
        int count = -1;
    };

    struct Options {
        uint32_t chip_id = 0x10408686;
        uint8_t mac[8] = {0x00, 0x15, 0x8D, 0x00, 0x01, 0x23, 0x45, 0x67};
    };

    explicit Bootloader(Options o);
    Bootloader() : Bootloader(Options{}) {}

    void enter(uint32_t now_ms) override;
    void on_byte(uint8_t b, uint32_t now_ms, std::string& out) override;
    void tick(uint32_t now_ms, std::string& out) override;
    uint32_t baud() const override { return _baud; }

    void set_fault(uint8_t request_type, FaultSpec f) { _faults[request_type] = f; }
    void clear_faults() { _faults.clear(); }

    const std::vector<uint8_t>& flash() const { return _flash; }
    // Request types of the frames taken, in order.
    const std::vector<uint8_t>& requests() const { return _requests; }
    uint32_t bad_frames() const { return _bad; }

    // A frame of that type and payload with its checksum.
    static std::string frame(uint8_t type, const std::string& payload);

private:
    void handle(uint32_t now_ms, std::string& out);
    std::string reply_to(uint8_t type, const uint8_t* p, size_t n, FaultSpec* f);
    FaultSpec* fault_for(uint8_t type, const uint8_t* p, size_t n);

    Options _opt;
    std::vector<uint8_t> _flash;
    uint32_t _baud = BAUD_ENTRY;
    bool _switch_due = false;
    std::string _frame;
    uint32_t _last_byte_ms = 0;
    struct Delayed {
        uint32_t at_ms;
        std::string bytes;
        bool connect;
    };
    std::vector<Delayed> _delayed;
    std::map<uint8_t, FaultSpec> _faults;
    std::vector<uint8_t> _requests;
    uint32_t _bad = 0;
};

} // namespace ZVNMODSIM
