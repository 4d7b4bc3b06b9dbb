/*
 * Packs test payloads byte by byte into a Bytes vector, so the order of the put calls is the
 * layout on the wire. A test sets builder fields or passes arguments, takes the raw payload, and
 * may hand it to ascii_frame or ascii_frame_x for the text form. JovBuilder gathers encoded
 * entries first and writes the header in front of them in build(), since the entry count and the
 * CRC depend on the whole list. Field widths are cut by casts, not checked.
 */
#pragma once
// Builders of module messages for tests: packet payloads of every kind,
// sensor-board entries with their CRC-8, and the ASCII framing around them.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/utils/zvn_checksum.hpp"

namespace ZVNTEST {

using Bytes = std::vector<uint8_t>;

inline void put8(Bytes& b, uint8_t v) { b.push_back(v); }
inline void put16(Bytes& b, uint16_t v) { b.push_back(uint8_t(v >> 8)); b.push_back(uint8_t(v)); }
// High half first, then low half, each through put16: 0x82345678 becomes 82 34 56 78.
inline void put32(Bytes& b, uint32_t v) { put16(b, uint16_t(v >> 16)); put16(b, uint16_t(v)); }

// Uppercase hex digits of the bytes, no separators.
inline std::string hex(const Bytes& b) {
    static const char d[] = "0123456789ABCDEF";
    std::string s;
    for (uint8_t c : b) { s += d[c >> 4]; s += d[c & 0xF]; }
    return s;
}

// ":" payload LRC CR LF, as the module sends it.
inline std::string ascii_frame(const Bytes& payload, const char* end = "\r\n") {
    Bytes all = payload;
    // The LRC is taken over the raw bytes and added before the hex step, so it ends up as two
    // digits like the payload's.
    all.push_back(ZVNUTILS::LRC_u8Calc(payload.data(), payload.size()));
    std::string s(1, ':');
    s += hex(all);
    s += end;
    return s;
}
// ":" payload "X": the unchecked ending.
inline std::string ascii_frame_x(const Bytes& payload) {
    std::string s(1, ':');
    s += hex(payload);
    s += 'X';
    return s;
}

// ---- sensor-board packets ----

enum : uint8_t { JOV_U8 = 0, JOV_U16 = 1, JOV_U32 = 2, JOV_RAW = 3, JOV_INVALID = 0x80 };

struct JovBuilder {
    uint32_t relay = 0x81000001;
    uint8_t lqi = 120;
    uint16_t seq = 0x0102;
    uint32_t source = 0x82345678;
    uint8_t lid = 1;
    uint8_t board = 1;       // E_JOV_PCB
    bool event_pkt = false;
    Bytes entries;           // encoded entries
    uint8_t count = 0;

    // The length byte counts bytes, not values, so three u16 values give 6. Data must stay within
    // 255 bytes, and the list within 255 entries, for the one-byte fields to hold the real
    // numbers.
    JovBuilder& raw_entry(uint8_t type, uint8_t src, uint8_t ext, const Bytes& data) {
        put8(entries, type); put8(entries, src); put8(entries, ext); put8(entries, uint8_t(data.size()));
        entries.insert(entries.end(), data.begin(), data.end());
        count++;
        return *this;
    }
    JovBuilder& u8(uint8_t src, uint8_t ext, std::initializer_list<uint8_t> v) { return raw_entry(JOV_U8, src, ext, Bytes(v)); }
    JovBuilder& u16(uint8_t src, uint8_t ext, std::initializer_list<uint16_t> v) {
        Bytes d;
        for (auto x : v) put16(d, x);
        return raw_entry(JOV_U16, src, ext, d);
    }
    JovBuilder& u32(uint8_t src, uint8_t ext, std::initializer_list<uint32_t> v) {
        Bytes d;
        for (auto x : v) put32(d, x);
        return raw_entry(JOV_U32, src, ext, d);
    }
    // Common entries.
    JovBuilder& volt(uint16_t mv) { return u16(0x30, 0x08, {mv}); }
    JovBuilder& data_info(uint8_t first, uint8_t b1 = 0, uint8_t b2 = 0) { return u8(0x34, 0x00, {first, b1, b2}); }
    // The id fills the top byte and param the low 24 bits: id 0x04 with param 0x1234567 gives
    // 0x04234567. The event's src travels in the entry's ext byte.
    JovBuilder& event(uint8_t src, uint8_t id, uint32_t param) { return u32(0x05, src, {uint32_t(id) << 24 | (param & 0xFFFFFF)}); }
    // Rate and index share the ext byte: rate 2, index 3 gives 0x23. Negative axes go out in two's
    // complement, -1 as FF FF.
    JovBuilder& sample(uint8_t index, uint8_t rate, int16_t x, int16_t y, int16_t z) {
        return u16(0x04, uint8_t(rate << 4 | (index & 0xF)), {uint16_t(x), uint16_t(y), uint16_t(z)});
    }

    // Header, entries, then the CRC-8 (corrupted when good_crc is false).
    Bytes build(bool good_crc = true) const {
        // The builder is left unchanged, so one test can build a good and a corrupted packet from
        // the same entries.
        Bytes b;
        put32(b, relay); put8(b, lqi); put16(b, seq); put32(b, source); put8(b, lid);
        // This is byte 12, where tag_packet puts its sensor code.
        put8(b, 0x80);
        put8(b, uint8_t((board & 0x1F) | (event_pkt ? 0x80 : 0)));
        put8(b, count);
        b.insert(b.end(), entries.begin(), entries.end());
        uint8_t crc = ZVNUTILS::CRC8_u8Calc(b.data(), b.size());
        // XOR with a nonzero constant gives a different byte for every CRC value.
        put8(b, good_crc ? crc : uint8_t(crc ^ 0x5A));
        return b;
    }
};

// ---- the other kinds ----

// Standard status report (23 bytes). adc_hi: 0xFF = absent; adc_lo: two bits per input.
struct ZorvaneReport {
    uint8_t lid = 0x78;
    uint8_t lqi = 150;
    uint32_t source = 0x81ABCDEF;
    uint8_t dst = 0x00;
    uint16_t timestamp = 0x1234;  // bit 15 is the flag
    uint8_t b12 = 0x00;
    uint16_t volt = 3000;
    uint8_t di = 0x00, di_changed = 0x00;
    uint8_t adc_hi[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    uint8_t adc_lo = 0;
    uint8_t b3 = 0x01;            // 0x02 with 20 bytes: the digital-I/O report

    // Setting b3 changes byte 3 alone; the result stays 23 bytes long. The 20-byte form comes from
    // quell_report.
    Bytes build() const {
        Bytes b;
        put8(b, lid); put8(b, 0x81); put8(b, 0x00); put8(b, b3); put8(b, lqi);
        put32(b, source); put8(b, dst); put16(b, timestamp); put8(b, b12);
        put16(b, volt); put8(b, 0x00); put8(b, di); put8(b, di_changed);
        for (uint8_t a : adc_hi) put8(b, a);
        put8(b, adc_lo);
        return b;
    }
};

// Digital-I/O status report (20 bytes).
inline Bytes quell_report(uint32_t source, uint8_t lid, uint8_t lqi, uint16_t w0, uint16_t w1, uint16_t w2) {
    // The first 13 bytes follow ZorvaneReport's layout with destination, timestamp and byte 12
    // zero; three words and a closing zero make 20.
    Bytes b;
    put8(b, lid); put8(b, 0x81); put8(b, 0x00); put8(b, 0x02); put8(b, lqi);
    put32(b, source); put8(b, 0x00); put16(b, 0x0000); put8(b, 0x00);
    put16(b, w0); put16(b, w1); put16(b, w2); put8(b, 0x00);
    return b;
}

// Serial-bridge (marker 0xA0) or library (0xAA) packet.
inline Bytes bridge_packet(uint8_t marker, uint32_t source, uint32_t dest, uint8_t lid, uint8_t lqi,
                           uint8_t resp, const Bytes& data) {
    // The header is 14 bytes, ending in a 16-bit count of the data bytes.
    Bytes b;
    put8(b, lid); put8(b, marker); put8(b, resp);
    put32(b, source); put32(b, dest); put8(b, lqi); put16(b, uint16_t(data.size()));
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// Sensor-tag packet.
inline Bytes tag_packet(uint32_t relay, uint32_t source, uint8_t lid, uint8_t lqi, uint16_t seq,
                        uint8_t sensor, uint8_t volt_code, const Bytes& data) {
    Bytes b;
    put32(b, relay); put8(b, lqi); put16(b, seq); put32(b, source); put8(b, lid);
    put8(b, sensor); put8(b, volt_code);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

} // namespace ZVNTEST
