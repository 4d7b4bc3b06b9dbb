/*
 * Turns a raw radio payload into a typed packet object. newZvnPacket takes the kind from the
 * caller or from identify_packet_type, creates the matching class and runs its parse. The parsers
 * here first clear the common fields, check the length, decode their own fields and only then copy
 * serial, id and link quality into the common ones. A payload refused by one of them therefore
 * leaves the common fields at zero.
 */
#include "core/fmt/zvn_fmt.hpp"

#include "core/fmt/zvn_fmt_bytes.hpp"
#include "core/utils/zvn_checksum.hpp"
#include "core/utils/zvn_sys.hpp"

namespace ZVNFMT {

namespace {

bool bit7(uint8_t b) { return (b & 0x80) != 0; }

// b0-b12 of the 0x81 status reports (standard and digital-I/O).
template <typename D>
void read_status_head(D& d, const uint8_t* p) {
    d.u8lid_src = p[0];
    d.u8lq = p[4];
    d.u32ser_src = be32(p + 5);
    d.u8lid_dst = p[9];
    uint16_t ts = be16(p + 10);
    // The top bit is a flag and the other 15 are the time: 0x8005 gives timestamp 5 with flag 1.
    d.u16timestamp = uint16_t(ts & 0x7FFF);
    d.u8timestamp_flag = uint8_t(ts >> 15);
    d.u8b12 = p[12];
}

// A bridge/library header whose length field b12-b13 matches the payload.
bool is_bridge(const uint8_t* p, uint32_t len, uint8_t marker) {
    // The length test comes first so that the bytes up to p[13] may be read. A length field of 3
    // fits only a packet of 17 bytes.
    return len >= 14 && p[1] == marker && bit7(p[3]) && len == 14u + be16(p + 12);
}

} // namespace

// The order of the tests matters. Exact lengths and markers are tried before the last test, which
// looks at just two top bits and one byte and could otherwise claim packets of other kinds.
E_PKT identify_packet_type(const uint8_t* p, uint32_t len) {
    if (!p || len < 14) return E_PKT_NONE;
    if (len == 14) { // only an empty bridge or library packet
        if (is_bridge(p, len, 0xA0)) return E_PKT_APPBRISK;
        if (is_bridge(p, len, 0xAA)) return E_PKT_PLYXSTD;
        return E_PKT_NONE;
    }
    if (ZvnPacketJov::is_layout(p, len)) return E_PKT_JOV;
    if (len == 23 && p[1] == 0x81 && p[3] == 0x01 && bit7(p[5])) return E_PKT_ZORVANE;
    if (len == 20 && p[1] == 0x81 && p[3] == 0x02 && bit7(p[5])) return E_PKT_APPQUELL;
    if (is_bridge(p, len, 0xA0)) return E_PKT_APPBRISK;
    if (is_bridge(p, len, 0xAA)) return E_PKT_PLYXSTD;
    if (bit7(p[0]) && bit7(p[7]) && p[12] != 0x80) return E_PKT_APPMARL;
    return E_PKT_NONE;
}

// ---- kinds ----

void ZvnPacket::set_common(uint32_t ser, uint8_t lid, uint8_t lqi) {
    u32tick = ZVNSYS::u32GetTick_ms();
    u32addr_src = ser;
    u8id_src = lid;
    u8lqi = lqi;
}

void PktPayload::set_payload(const uint8_t* p, uint32_t n) {
    // Up to 64 bytes the buffer works on the array inside this object, so it must not outlive the
    // packet; 65 bytes already need the heap.
    if (n <= PAYLOAD_INLINE) payload = ZVNUTILS::SmplBuf_ByteS(_au8inline, PAYLOAD_INLINE);
    else payload = ZVNUTILS::SmplBuf_ByteS(n);
    for (uint32_t i = 0; i < n; i++) payload.push_back(p[i]);
}

E_PKT ZvnPacketZorvane::parse(const uint8_t* p, uint32_t len) {
    clear_common();
    if (!p || len != 23) return E_PKT_NONE;
    read_status_head(*this, p);
    u8di_state = p[16];
    u8di_changed = p[17];
    for (int k = 0; k < 4; k++) {
        di[k].u8state = uint8_t((p[16] >> k) & 1);
        di[k].u8changed = uint8_t((p[17] >> k) & 1);
    }
    u16vcc = be16(p + 13);
    u8adc_mask = 0;
    for (int k = 0; k < 4; k++) {
        uint8_t hi = p[18 + k];
        if (hi == 0xFF) {
            u16adc[k] = 0xFFFF;
        } else {
            // The high byte counts 16 mV steps and two bits of p[22] add 4 mV steps. For k = 1, a
            // high byte of 125 with p[22] = 0x08 gives 2000 + 2 * 4 = 2008 mV. A high byte of 0xFF
            // means no input, so the largest reading is 254 * 16 + 12 = 4076.
            u16adc[k] = uint16_t(hi * 16 + ((p[22] >> (2 * k)) & 3) * 4);
            u8adc_mask = uint8_t(u8adc_mask | (1 << k));
        }
    }
    set_common(u32ser_src, u8lid_src, u8lq);
    u16volt = u16vcc;
    return E_PKT_ZORVANE;
}

E_PKT ZvnPacketAppQuell::parse(const uint8_t* p, uint32_t len) {
    clear_common();
    if (!p || len != 20) return E_PKT_NONE;
    read_status_head(*this, p);
    // The words start at bytes 13, 15 and 17; the last byte, p[19], is not decoded.
    for (int k = 0; k < 3; k++) u16word[k] = be16(p + 13 + 2 * k);
    set_common(u32ser_src, u8lid_src, u8lq);
    return E_PKT_APPQUELL;
}

E_PKT ZvnPacketAppBRISK::parse(const uint8_t* p, uint32_t len) {
    clear_common();
    // Both markers are accepted because ZvnPacketPlyxStd inherits this parser.
    if (!p || len < 14 || (p[1] != 0xA0 && p[1] != 0xAA)) return E_PKT_NONE;
    u8lid_src = p[0];
    u8resp_id = p[2];
    u32ser_src = be32(p + 3);
    u32ser_dst = be32(p + 7);
    u8lq = p[11];
    u16len = be16(p + 12);
    // On a mismatch the serials and u16len are already filled, but the payload and the common
    // fields are not set, so rely on the return value.
    if (len != 14u + u16len) return E_PKT_NONE;
    set_payload(p + 14, u16len);
    set_common(u32ser_src, u8lid_src, u8lq);
    return E_PKT_APPBRISK;
}

uint16_t ZvnPacketAppMARL::decode_volt(uint8_t code) {
    // The step changes from 5 to 10 mV after code 170 without a jump: 170 gives 2800, 171 gives
    // 2810 and 255 gives 3650.
    return code <= 170 ? uint16_t(1950 + 5 * code) : uint16_t(1100 + 10 * code);
}

// Checks only the length. A 14-byte payload parses here with an empty rest, though
// identify_packet_type never reports this kind for that length, so the caller has to name it.
E_PKT ZvnPacketAppMARL::parse(const uint8_t* p, uint32_t len) {
    clear_common();
    if (!p || len < 14) return E_PKT_NONE;
    read_relay_head(*this, p);
    u8sns = p[12];
    u16vcc = decode_volt(p[13]);
    set_payload(p + 14, len - 14);
    set_common(u32ser_src, u8lid, u8lq);
    u16volt = u16vcc;
    return E_PKT_APPMARL;
}

// ---- factory ----

namespace {
template <typename T>
std::shared_ptr<T> make_parsed(const uint8_t* p, uint32_t len) {
    auto sp = std::make_shared<T>();
    // The result is dropped: a misfit payload still yields a non-null pointer.
    sp->parse(p, len);
    return sp;
}
} // namespace

spZvnPacket newZvnPacket(const uint8_t* p, uint32_t len, unsigned kind) {
    // A kind given by the caller skips identification. If nothing is identified, kind stays 0 and
    // the default case returns an empty pointer.
    if (kind == E_PKT_NONE) kind = identify_packet_type(p, len);
    switch (kind) {
    case E_PKT_ZORVANE: return make_parsed<ZvnPacketZorvane>(p, len);
    case E_PKT_JOV: return newZvnPacketJov(p, len);
    case E_PKT_APPQUELL: return make_parsed<ZvnPacketAppQuell>(p, len);
    case E_PKT_APPBRISK: return make_parsed<ZvnPacketAppBRISK>(p, len);
    case E_PKT_APPMARL: return make_parsed<ZvnPacketAppMARL>(p, len);
    case E_PKT_PLYXSTD: return make_parsed<ZvnPacketPlyxStd>(p, len);
    default: return {};
    }
}

std::shared_ptr<ZvnPacketJov> newZvnPacketJov(const uint8_t* p, uint32_t len) {
    return make_parsed<ZvnPacketJov>(p, len);
}

// pkt_type_label uses the kind as the index, so the rows must keep the order of E_PKT: kind 4
// gives BRK.
const PktTypeLabel PKT_TYPE_LABELS[7] = {
    {0, L"N/A"}, {1, L"ZVN"}, {2, L"JOV"}, {3, L"QVX"}, {4, L"BRK"}, {5, L"MRL"}, {6, L"PLX"},
};

const wchar_t* pkt_type_label(uint32_t kind) {
    return kind <= E_PKT_LAST ? PKT_TYPE_LABELS[kind].label : nullptr;
}

} // namespace ZVNFMT
