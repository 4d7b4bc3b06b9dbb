#pragma once
// Sensor-board packets: header, typed entries, CRC-8; per-board extractors.
#include <cstdint>
#include <memory>

#include "core/fmt/zvn_fmt.hpp"

namespace ZVNFMT {

enum E_JOV_PCB : uint8_t {
    E_JOV_PCB_MAG = 1,   // magnet switch
    E_JOV_PCB_AMB = 2,   // ambient sensor
    E_JOV_PCB_DUZ = 3,   // motion sensor
    E_JOV_PCB_YUL = 5,   // motion tag
    E_JOV_PCB_NESK = 6,  // temperature/humidity tag
};

// Entry type byte: bits 0-1 value kind, bit 7 invalid.
enum : uint8_t {
    E_JOV_ENT_U8 = 0,
    E_JOV_ENT_U16 = 1,
    E_JOV_ENT_U32 = 2,
    E_JOV_ENT_RAW = 3,
    E_JOV_ENT_INVALID = 0x80,
};

struct DataJov {
    static constexpr int INLINE_MAX = 32;
    uint32_t u32ser_rly = 0;
    uint32_t u32ser_src = 0;
    uint16_t u16seq = 0;
    uint8_t u8lq = 0;
    uint8_t u8lid = 0;
    uint8_t u8pcb = 0;        // board id, E_JOV_PCB
    uint8_t u8evt_pkt = 0;    // 1: event packet
    uint8_t u8entries = 0;    // whole entries kept
    uint32_t u32entry_len = 0; // entry bytes from b15 up to the CRC byte
    uint8_t au8entry[INLINE_MAX] = {};
    std::unique_ptr<uint8_t[]> heap_entry; // when longer than INLINE_MAX

    const uint8_t* entry_data() const { return heap_entry ? heap_entry.get() : au8entry; }
};

struct JovEvent {
    uint8_t u8evt_src = 0xFF;  // 0xFF: none
    uint8_t u8evt_id = 0xFF;
    uint32_t u32evt_param = 0; // 24 bits
};

struct JovDataInfo {
    uint8_t u8evt_flag = 0;
    uint8_t u8data_kind = 0;
    uint8_t u8info1 = 0xFF;
    uint8_t u8info2 = 0xFF;
};

// Header of the records with a fixed item list.
struct JovItems {
    uint32_t u32present = 0;
    uint8_t u8items;
    uint32_t u32all;
    JovItems(uint8_t n, uint32_t all) : u8items(n), u32all(all) {}
    bool is_complete() const { return (u32present & u32all) == u32all; }
};

struct JovMag : JovItems {
    uint16_t u16volt = 0;
    uint8_t u8mag = 0;
    uint8_t u8mag_chg = 0;
    JovMag() : JovItems(2, 0x3) {}
};

struct JovAmb : JovItems {
    uint16_t u16volt = 0;
    int16_t i16temp = 0;  // 1/100 degC
    uint16_t u16hum = 0;  // 1/100 %
    uint32_t u32lux = 0;
    JovAmb() : JovItems(4, 0xF) {}
};

struct JovDuz {
    static constexpr int MAX_SAMPLES = 16;
    uint32_t u32present = 0;
    uint16_t u16volt = 0;
    uint8_t u8samples = 0;
    uint8_t u8rate = 0;   // sample-rate code
    int16_t i16x[MAX_SAMPLES] = {};
    int16_t i16y[MAX_SAMPLES] = {};
    int16_t i16z[MAX_SAMPLES] = {};
};

struct ZvnYUL {
    static constexpr int MAX_SAMPLES = 10;
    uint32_t u32present = 0;
    uint16_t u16volt = 0;
    uint16_t u16adc = 0;
    uint8_t u8mag = 0;
    uint8_t u8mag_chg = 0;
    uint8_t u8samples = 0;
    uint8_t u8rate = 0;
    int16_t i16x[MAX_SAMPLES] = {};
    int16_t i16y[MAX_SAMPLES] = {};
    int16_t i16z[MAX_SAMPLES] = {};
};

struct ZvnNESK : JovItems {
    uint16_t u16volt = 0;
    uint16_t u16adc = 0;
    uint8_t u8mag = 0;
    uint8_t u8mag_chg = 0;
    int16_t i16temp = 0;
    uint16_t u16hum = 0;
    ZvnNESK() : JovItems(5, 0x1F) {}
};

class ZvnPacketJov : public ZvnPacket, public DataJov, public JovEvent, public JovDataInfo {
public:
    static constexpr E_PKT KIND = E_PKT_JOV;
    ZvnPacketJov() : ZvnPacket(KIND) {}

    // 2 for a complete packet, 0 otherwise (header and entries that fit kept).
    E_PKT parse(const uint8_t* p, uint32_t len) override;

    // Walks n entries from b15: returns how many lie whole before len, with
    // pos the position after them (pos < len).
    static uint8_t walk_entries(const uint8_t* p, uint32_t len, uint8_t n, uint32_t& pos);
    // The identification test: markers, every entry whole, CRC-8 after them.
    static bool is_layout(const uint8_t* p, uint32_t len);

    // Entry search: for each of n items, where its values go (out[j]), the
    // element size (1, 2, 4), room in elements, wanted source and extension
    // spec (0x00-0xFF exact, 0xFFFF any, else masked by its high byte).
    // ext_out/len_out (optional) receive each found entry's extension and
    // data length. Returns the mask of items found.
    uint32_t store_data(uint8_t n, void* const* out, const uint8_t* elem_size, const uint8_t* room,
                        const uint16_t* src, const uint16_t* ext,
                        uint8_t* ext_out = nullptr, uint8_t* len_out = nullptr) const;

    // Supply entry (source 0x30, extension 0x08): the last one's mV.
    bool query_volt(uint16_t& mv) const;
    // Data-info entry (source 0x34, extension 0, at most 8 bytes).
    bool query_data_info(uint8_t (&info)[8], uint8_t& len) const;
    // Event entry (source 0x05): its extension and 32-bit value.
    bool query_event(uint8_t& ext, uint32_t& value) const;

    JovMag& operator>>(JovMag& r) const;
    JovAmb& operator>>(JovAmb& r) const;
    JovDuz& operator>>(JovDuz& r) const;
    ZvnYUL& operator>>(ZvnYUL& r) const;
    ZvnNESK& operator>>(ZvnNESK& r) const;
};

// A sensor-board packet and its control block in one allocation, parsed.
std::shared_ptr<ZvnPacketJov> newZvnPacketJov(const uint8_t* p, uint32_t len);

} // namespace ZVNFMT
