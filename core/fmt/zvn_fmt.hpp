#pragma once
// Radio packet decoding: kind identification, the factory and the packet kinds.
// Payloads are ASCII-frame payloads with the LRC removed; numbers big-endian.
#include <cstdint>
#include <memory>

#include "core/utils/zvn_buffer.hpp"

namespace ZVNFMT {

enum E_PKT : uint8_t {
    E_PKT_NONE = 0,
    E_PKT_ZORVANE = 1,   // standard status report 0x81, 23 bytes
    E_PKT_JOV = 2,       // sensor-board packet
    E_PKT_APPQUELL = 3,  // digital-I/O status report 0x81, 20 bytes
    E_PKT_APPBRISK = 4,  // serial-bridge packet 0xA0
    E_PKT_APPMARL = 5,   // sensor-tag packet
    E_PKT_PLYXSTD = 6,   // library standard packet 0xAA
    E_PKT_LAST = E_PKT_PLYXSTD,
};

// Base of every kind. Fields are filled by parse() and read-only afterwards.
class ZvnPacket {
public:
    E_PKT e_type;
    uint32_t u32tick = 0;     // program ms when parsed
    uint32_t u32addr_src = 0; // source serial
    uint8_t u8id_src = 0;     // source logical id
    uint8_t u8lqi = 0;
    uint16_t u16volt = 0;     // supply mV, 0 when the kind has none

    explicit ZvnPacket(E_PKT t) : e_type(t) {}
    ZvnPacket(const ZvnPacket&) = delete;
    ZvnPacket& operator=(const ZvnPacket&) = delete;

    // Returns the kind parsed, 0 when the payload does not fit the kind.
    virtual E_PKT parse(const uint8_t* p, uint32_t len) = 0;
    virtual ~ZvnPacket() = default;

    E_PKT get_type() const { return e_type; }

protected:
    void clear_common() { u32tick = 0; u32addr_src = 0; u8id_src = 0; u8lqi = 0; u16volt = 0; }
    // Reception time now, and the source's serial, logical id and LQI.
    void set_common(uint32_t ser, uint8_t lid, uint8_t lqi);
};

using spZvnPacket = std::shared_ptr<ZvnPacket>;

struct DataZorvane {
    struct DI { uint8_t u8state; uint8_t u8changed; };
    uint32_t u32ser_src = 0;
    uint8_t u8lid_src = 0;
    uint8_t u8lid_dst = 0;
    uint16_t u16timestamp = 0;   // 15 bits
    uint8_t u8timestamp_flag = 0;
    uint8_t u8b12 = 0;
    uint8_t u8lq = 0;
    DI di[4] = {};
    uint8_t u8di_state = 0;      // raw: bit k = input k+1
    uint8_t u8di_changed = 0;    // raw change mask
    uint16_t u16vcc = 0;
    uint16_t u16adc[4] = {};     // mV, 0xFFFF when absent
    uint8_t u8adc_mask = 0;      // bit k: input k+1 present
};

struct DataAppQuell {
    uint32_t u32ser_src = 0;
    uint8_t u8lid_src = 0;
    uint8_t u8lid_dst = 0;
    uint16_t u16timestamp = 0;
    uint8_t u8timestamp_flag = 0;
    uint8_t u8b12 = 0;
    uint8_t u8lq = 0;
    uint16_t u16word[3] = {};    // b13-14, b15-16, b17-18
};

// Payload bytes of kinds 4, 5 and 6: up to PAYLOAD_INLINE bytes in the
// packet itself (no second allocation), longer ones in the buffer's own heap array.
struct PktPayload {
    static constexpr uint32_t PAYLOAD_INLINE = 64;
    ZVNUTILS::SmplBuf_ByteS payload;

    PktPayload() = default;
    PktPayload(const PktPayload&) = delete;
    PktPayload& operator=(const PktPayload&) = delete;
    void set_payload(const uint8_t* p, uint32_t n);

private:
    uint8_t _au8inline[PAYLOAD_INLINE + 1] = {};
};

struct DataAppBRISK : PktPayload {
    uint32_t u32ser_src = 0;
    uint32_t u32ser_dst = 0;
    uint8_t u8lid_src = 0;
    uint8_t u8lq = 0;
    uint8_t u8resp_id = 0;
    uint16_t u16len = 0;
};

struct DataAppMARL : PktPayload {
    uint32_t u32ser_rly = 0;
    uint32_t u32ser_src = 0;
    uint16_t u16seq = 0;
    uint16_t u16vcc = 0;
    uint8_t u8lq = 0;
    uint8_t u8lid = 0;
    uint8_t u8sns = 0;           // sensor type
};

class ZvnPacketZorvane : public ZvnPacket, public DataZorvane {
public:
    static constexpr E_PKT KIND = E_PKT_ZORVANE;
    ZvnPacketZorvane() : ZvnPacket(KIND) {}
    E_PKT parse(const uint8_t* p, uint32_t len) override;
};

class ZvnPacketAppQuell : public ZvnPacket, public DataAppQuell {
public:
    static constexpr E_PKT KIND = E_PKT_APPQUELL;
    ZvnPacketAppQuell() : ZvnPacket(KIND) {}
    E_PKT parse(const uint8_t* p, uint32_t len) override;
};

class ZvnPacketAppBRISK : public ZvnPacket, public DataAppBRISK {
public:
    static constexpr E_PKT KIND = E_PKT_APPBRISK;
    ZvnPacketAppBRISK() : ZvnPacket(KIND) {}
    // Returns 4 for both 0xA0 and 0xAA packets.
    E_PKT parse(const uint8_t* p, uint32_t len) override;

protected:
    explicit ZvnPacketAppBRISK(E_PKT t) : ZvnPacket(t) {}
};

class ZvnPacketPlyxStd : public ZvnPacketAppBRISK {
public:
    static constexpr E_PKT KIND = E_PKT_PLYXSTD;
    ZvnPacketPlyxStd() : ZvnPacketAppBRISK(KIND) {}
};

class ZvnPacketAppMARL : public ZvnPacket, public DataAppMARL {
public:
    static constexpr E_PKT KIND = E_PKT_APPMARL;
    ZvnPacketAppMARL() : ZvnPacket(KIND) {}
    E_PKT parse(const uint8_t* p, uint32_t len) override;
    // Sensor-tag supply code to mV.
    static uint16_t decode_volt(uint8_t code);
};

// The kind of a payload, 0 when none fits.
E_PKT identify_packet_type(const uint8_t* p, uint32_t len);

// Creates and parses a packet; kind 0 identifies it first. Empty for kind 0
// (nothing identified) and for kinds above 6. The object keeps the kind it
// was created with even when its parse fails.
spZvnPacket newZvnPacket(const uint8_t* p, uint32_t len, unsigned kind = 0);

template <typename B, int S>
spZvnPacket newZvnPacket(const ZVNUTILS::SimpleBuffer<unsigned char, B, S>& payload, unsigned kind = 0) {
    return newZvnPacket(payload.data(), payload.length(), kind);
}

// The packet as T when it is one, else a shared read-only empty T.
template <typename T>
const T& refZvnPacketGen(const spZvnPacket& p) {
    static const T empty;
    if (p && p->get_type() == T::KIND) return static_cast<const T&>(*p);
    return empty;
}

// Three-character kind labels, kinds 0 to 6.
struct PktTypeLabel {
    uint32_t u32kind;
    const wchar_t* label;
};
extern const PktTypeLabel PKT_TYPE_LABELS[7];
// The label of a kind, nullptr above 6.
const wchar_t* pkt_type_label(uint32_t kind);

} // namespace ZVNFMT

#include "core/fmt/zvn_fmt_jov.hpp"
