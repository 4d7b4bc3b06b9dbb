/*
 * Decodes sensor-board packets made of a fixed header, a run of typed entries and a CRC-8 byte.
 * parse walks the entries, copies them into the packet object and, once the checksum holds, pulls
 * out the supply voltage and the data-info or event fields. Each query fills an Items list and
 * runs it through store_data, which scans the stored copy and reports the items found as a bit
 * mask. The operator>> overloads do the same for one board type each, so they need a parsed packet
 * and compare u8pcb first.
 */
#include <cstring>

#include "core/fmt/zvn_fmt.hpp"
#include "core/fmt/zvn_fmt_bytes.hpp"
#include "core/utils/zvn_checksum.hpp"

namespace ZVNFMT {

namespace {

constexpr uint8_t SRC_VOLT = 0x30, EXT_VOLT = 0x08, EXT_ADC = 0x01;
constexpr uint8_t SRC_MAG = 0x00, SRC_TEMP = 0x01, SRC_HUM = 0x02, SRC_LUX = 0x03;
constexpr uint8_t SRC_ACCEL = 0x04, SRC_EVENT = 0x05, SRC_INFO = 0x34;
// EXT_SAMPLE carries the mask 0x0F in its high byte and leaves the low nibble free for a sample
// index from 0 to 15.
constexpr uint16_t EXT_ANY = 0xFFFF, EXT_SAMPLE = 0x0F00;
constexpr int MAX_ITEMS = 32;

// Exact specs and EXT_ANY are settled before the masked case, which would otherwise take their
// high byte as a mask. Spec 0x0F03 gives mask 0x0F, so extension 0x23 matches (its low nibble is
// 3) and 0x24 does not.
bool ext_matches(uint16_t spec, uint8_t ext) {
    if (spec <= 0xFF) return ext == spec;
    if (spec == EXT_ANY) return true;
    uint8_t m = uint8_t(spec >> 8);
    return (ext & m) == (spec & m);
}

// An item list for store_data, built up one item at a time.
struct Items {
    // Sized for the longest list built here: one supply item plus 16 samples makes 17. add writes
    // at index n as it stands, so a longer list needs a larger N.
    static constexpr int N = 17;
    void* out[N];
    uint8_t size[N], room[N];
    uint16_t src[N], ext[N];
    uint8_t ext_out[N] = {}, len_out[N] = {};
    uint8_t n = 0;

    // The target must stay valid until run has copied into it. The order of the calls fixes each
    // item's bit in the result mask.
    void add(void* o, uint8_t sz, uint8_t rm, uint16_t s, uint16_t e) {
        out[n] = o; size[n] = sz; room[n] = rm; src[n] = s; ext[n] = e;
        n++;
    }
    uint32_t run(const ZvnPacketJov& pk) { return pk.store_data(n, out, size, room, src, ext, ext_out, len_out); }
};

// 0x81 gives state 1 and changed 1.
void split_magnet(uint8_t b, uint8_t& state, uint8_t& changed) {
    state = uint8_t(b & 0x7F);
    changed = uint8_t(b >> 7);
}

// Appends one item per sample index, each taking X, Y, Z.
void add_samples(Items& it, uint16_t (*smp)[3], int max) {
    // Sample i asks for low nibble i and accepts any high nibble, which take_samples later reads
    // as the rate.
    for (int i = 0; i < max; i++) it.add(smp[i], 2, 3, SRC_ACCEL, uint16_t(EXT_SAMPLE + i));
}

// Takes the samples present without a gap from item 'first' on.
template <typename R>
void take_samples(R& r, const Items& it, uint32_t mask, int first, const uint16_t (*smp)[3], int max) {
    // From here on at least one sample is present, which the rate lookup at first + i - 1 relies
    // on.
    if (!(mask & (1u << first))) return;
    int i = 0;
    // With first = 1, mask 0x16 has bits 1, 2 and 4 set: two samples are taken and the one behind
    // the gap is ignored.
    for (; i < max && (mask & (1u << (first + i))); i++) {
        r.i16x[i] = int16_t(smp[i][0]);
        r.i16y[i] = int16_t(smp[i][1]);
        r.i16z[i] = int16_t(smp[i][2]);
    }
    r.u8samples = uint8_t(i);
    r.u8rate = uint8_t(it.ext_out[first + i - 1] >> 4);
}

} // namespace

uint8_t ZvnPacketJov::walk_entries(const uint8_t* p, uint32_t len, uint8_t n, uint32_t& pos) {
    pos = 15;
    uint8_t i = 0;
    for (; i < n; i++) {
        // Both tests use >= because the CRC byte has to follow the last entry. With len 22 and
        // p[18] = 2, the first entry ends at 15 + 4 + 2 = 21, still below 22, and the CRC sits
        // there.
        if (pos + 4 >= len) break;
        uint32_t end = pos + 4 + p[pos + 3];
        if (end >= len) break;
        pos = end;
    }
    return i;
}

bool ZvnPacketJov::is_layout(const uint8_t* p, uint32_t len) {
    // The length test precedes the byte tests, which read up to b12, and also covers the entry
    // count in b14.
    if (!p || len <= 14 || !(p[0] & 0x80) || !(p[7] & 0x80) || p[12] != 0x80) return false;
    uint32_t pos;
    if (walk_entries(p, len, p[14], pos) != p[14] || pos >= len) return false;
    return ZVNUTILS::CRC8_u8Calc(p, pos) == p[pos];
}

E_PKT ZvnPacketJov::parse(const uint8_t* p, uint32_t len) {
    clear_common();
    // The header runs to b14 (the entry count).
    if (!p || len < 15) return E_PKT_NONE;
    read_relay_head(*this, p);
    if (p[12] != 0x80) return E_PKT_NONE;
    u8pcb = uint8_t(p[13] & 0x1F);
    u8evt_pkt = uint8_t(p[13] >> 7);

    uint32_t pos;
    u8entries = walk_entries(p, len, p[14], pos);
    // pos < len guards the read of p[pos]: with len 15 the walk stops at once and leaves pos at
    // 15.
    bool ok = u8entries == p[14] && pos < len && ZVNUTILS::CRC8_u8Calc(p, pos) == p[pos];

    u32entry_len = pos - 15;
    // entry_data prefers the heap block whenever there is one, so a block from an earlier parse
    // has to go before short entries are stored inline.
    heap_entry.reset();
    if (u32entry_len > uint32_t(INLINE_MAX)) {
        heap_entry.reset(new uint8_t[u32entry_len]);
        std::memcpy(heap_entry.get(), p + 15, u32entry_len);
    } else {
        std::memcpy(au8entry, p + 15, u32entry_len);
    }
    set_common(u32ser_src, u8lid, u8lq);
    if (!ok) return E_PKT_NONE;

    uint16_t mv;
    if (query_volt(mv)) u16volt = mv;

    // A packet without the event mark must carry a data-info entry. The top bit of that entry can
    // still announce an event, and then the event entry below becomes mandatory.
    if (!u8evt_pkt) {
        uint8_t info[8] = {};
        uint8_t ilen = 0;
        if (!query_data_info(info, ilen)) return E_PKT_NONE;
        if (ilen == 3) {
            u8evt_flag = uint8_t(info[0] >> 7);
            u8data_kind = uint8_t(info[0] & 0x7F);
            u8info1 = info[1];
            u8info2 = info[2];
        } else {
            u8evt_flag = 0; u8data_kind = 0; u8info1 = 0xFF; u8info2 = 0xFF;
        }
        if (!u8evt_flag) return E_PKT_JOV;
    }

    uint8_t ext;
    uint32_t v;
    if (query_event(ext, v)) {
        u8evt_src = ext;
        // A value of 0x12345678 splits into id 0x12 and parameter 0x345678.
        u8evt_id = uint8_t(v >> 24);
        u32evt_param = v & 0xFFFFFF;
        u8evt_flag = 1;
        return E_PKT_JOV;
    }
    // An event packet without an event entry still counts as complete, with the flag cleared.
    if (u8evt_pkt) {
        u8evt_flag = 0;
        return E_PKT_JOV;
    }
    return E_PKT_NONE;
}

// An entry goes to the first item that matches it, and a repeated entry overwrites what an earlier
// one stored.
uint32_t ZvnPacketJov::store_data(uint8_t n, void* const* out, const uint8_t* elem_size, const uint8_t* room,
                                  const uint16_t* src, const uint16_t* ext,
                                  uint8_t* ext_out, uint8_t* len_out) const {
    // Each item owns one bit of the 32-bit mask.
    if (n > MAX_ITEMS) n = MAX_ITEMS;
    const uint8_t* e = entry_data();
    uint32_t mask = 0;
    uint32_t pos = 0;
    for (uint8_t i = 0; i < u8entries; i++) {
        if (pos + 4 > u32entry_len) break;
        uint8_t type = e[pos], esrc = e[pos + 1], eext = e[pos + 2], d = e[pos + 3];
        const uint8_t* data = e + pos + 4;
        uint32_t next = pos + 4 + d;
        if (next > u32entry_len) break;
        // Moving on before the invalid check lets a skipped entry still lead to the next one.
        pos = next;
        if (type & E_JOV_ENT_INVALID) continue;

        for (uint8_t j = 0; j < n; j++) {
            if (src[j] != esrc || !ext_matches(ext[j], eext)) continue;
            uint8_t k = type & 3;
            // A sample item of size 2 and room 3 holds 6 bytes, so an 8-byte entry is dropped
            // without trying later items.
            uint32_t room_bytes = uint32_t(room[j]) * elem_size[j];
            // Raw bytes also must fit the item's room.
            if (room_bytes < d || (k != E_JOV_ENT_RAW && elem_size[j] != (1u << k))) break;
            auto* o = static_cast<uint8_t*>(out[j]);
            if (k == E_JOV_ENT_RAW || k == E_JOV_ENT_U8) {
                std::memcpy(o, data, d);
            } else if (k == E_JOV_ENT_U16) {
                // Converts big-endian values to host order; the division leaves out an odd
                // trailing byte.
                for (int v = 0; v < d / 2; v++) {
                    uint16_t x = be16(data + 2 * v);
                    std::memcpy(o + 2 * v, &x, 2);
                }
            } else {
                for (int v = 0; v < d / 4; v++) {
                    uint32_t x = be32(data + 4 * v);
                    std::memcpy(o + 4 * v, &x, 4);
                }
            }
            if (ext_out) ext_out[j] = eext;
            if (len_out) len_out[j] = d;
            mask |= 1u << j;
            break;
        }
    }
    return mask;
}

bool ZvnPacketJov::query_volt(uint16_t& mv) const {
    Items it;
    it.add(&mv, 2, 1, SRC_VOLT, EXT_VOLT);
    return it.run(*this) != 0;
}

bool ZvnPacketJov::query_data_info(uint8_t (&info)[8], uint8_t& len) const {
    Items it;
    it.add(info, 1, 8, SRC_INFO, 0x00);
    if (!it.run(*this)) return false;
    len = it.len_out[0];
    return true;
}

bool ZvnPacketJov::query_event(uint8_t& ext, uint32_t& value) const {
    Items it;
    // Preset so that an entry with fewer than four data bytes cannot leave the value unset.
    value = 0;
    it.add(&value, 4, 1, SRC_EVENT, EXT_ANY);
    if (!it.run(*this)) return false;
    ext = it.ext_out[0];
    return true;
}

JovMag& ZvnPacketJov::operator>>(JovMag& r) const {
    // Cleared before the board check, so a packet from another board reports nothing found and
    // leaves the other fields as they were.
    r.u32present = 0;
    if (u8pcb != E_JOV_PCB_MAG) return r;
    r.u16volt = 0;
    uint8_t mag = 0xFF;
    Items it;
    it.add(&r.u16volt, 2, 1, SRC_VOLT, EXT_VOLT);
    it.add(&mag, 1, 1, SRC_MAG, 0x00);
    // The record's own count decides how many items are searched. It has to agree with the adds
    // above and with the bits is_complete tests, here 2 items and 0x3.
    it.n = r.u8items;
    r.u32present = it.run(*this);
    split_magnet(mag, r.u8mag, r.u8mag_chg);
    return r;
}

JovAmb& ZvnPacketJov::operator>>(JovAmb& r) const {
    r.u32present = 0;
    if (u8pcb != E_JOV_PCB_AMB) return r;
    // These presets remain when an entry is absent; u32present tells them from real readings.
    r.u16volt = 0xFFFF;
    r.i16temp = 0x7FFF;
    r.u16hum = 0xFFFF;
    r.u32lux = 0xFFFFFFFF;
    Items it;
    it.add(&r.u16volt, 2, 1, SRC_VOLT, EXT_VOLT);
    it.add(&r.i16temp, 2, 1, SRC_TEMP, 0x00);
    it.add(&r.u16hum, 2, 1, SRC_HUM, 0x00);
    it.add(&r.u32lux, 4, 1, SRC_LUX, 0x00);
    it.n = r.u8items;
    r.u32present = it.run(*this);
    return r;
}

JovDuz& ZvnPacketJov::operator>>(JovDuz& r) const {
    r.u32present = 0;
    if (u8pcb != E_JOV_PCB_DUZ) return r;
    r.u16volt = 0xFFFF;
    r.u8samples = 0;
    // Zeroed so that an entry with fewer than three values leaves the remaining axes at 0.
    uint16_t smp[JovDuz::MAX_SAMPLES][3] = {};
    Items it;
    it.add(&r.u16volt, 2, 1, SRC_VOLT, EXT_VOLT);
    add_samples(it, smp, JovDuz::MAX_SAMPLES);
    uint32_t mask = it.run(*this);
    r.u32present = mask;
    take_samples(r, it, mask, 1, smp, JovDuz::MAX_SAMPLES);
    return r;
}

ZvnYUL& ZvnPacketJov::operator>>(ZvnYUL& r) const {
    r.u32present = 0;
    if (u8pcb != E_JOV_PCB_YUL) return r;
    r.u16volt = 0xFFFF;
    r.u16adc = 0xFFFF;
    r.u8samples = 0;
    uint8_t mag = 0xFF;
    uint16_t smp[ZvnYUL::MAX_SAMPLES][3] = {};
    Items it;
    it.add(&r.u16volt, 2, 1, SRC_VOLT, EXT_VOLT);
    it.add(&r.u16adc, 2, 1, SRC_VOLT, EXT_ADC);
    it.add(&mag, 1, 1, SRC_MAG, 0x00);
    add_samples(it, smp, ZvnYUL::MAX_SAMPLES);
    uint32_t mask = it.run(*this);
    r.u32present = mask;
    split_magnet(mag, r.u8mag, r.u8mag_chg);
    // Samples start at bit 3, after the supply, ADC and magnet items.
    take_samples(r, it, mask, 3, smp, ZvnYUL::MAX_SAMPLES);
    return r;
}

ZvnNESK& ZvnPacketJov::operator>>(ZvnNESK& r) const {
    r.u32present = 0;
    if (u8pcb != E_JOV_PCB_NESK) return r;
    r.u16volt = 0xFFFF;
    r.u16adc = 0xFFFF;
    r.i16temp = 0x7FFF;
    r.u16hum = 0xFFFF;
    uint8_t mag = 0xFF;
    Items it;
    it.add(&r.u16volt, 2, 1, SRC_VOLT, EXT_VOLT);
    it.add(&r.u16adc, 2, 1, SRC_VOLT, EXT_ADC);
    it.add(&mag, 1, 1, SRC_MAG, 0x00);
    it.add(&r.i16temp, 2, 1, SRC_TEMP, 0x00);
    it.add(&r.u16hum, 2, 1, SRC_HUM, 0x00);
    it.n = r.u8items;
    r.u32present = it.run(*this);
    split_magnet(mag, r.u8mag, r.u8mag_chg);
    return r;
}

} // namespace ZVNFMT
