// Sensor-board packets: parse outcomes, entry storage, the entry search and
// the per-board extractors.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "core/fmt/zvn_fmt.hpp"
#include "core/utils/zvn_sys.hpp"
#include "tests/support/zvn_packet_fixture.hpp"

using namespace ZVNFMT;
using namespace ZVNTEST;

namespace {

// Goes straight to the sensor-board factory, with no kind detection in between. Tests below
// dereference the result even when the entry list is cut short, so they rely on an object coming
// back in that case too.
std::shared_ptr<ZvnPacketJov> parse(const Bytes& b) { return newZvnPacketJov(b.data(), uint32_t(b.size())); }

// One row of the outcome table. The packet is described by a function, so it is built inside the
// test that uses it. The expected fields are compared for rejected packets as well, which pins
// what a failed parse leaves behind.
struct ParseCase {
    const char* name;
    std::function<Bytes()> make;
    E_PKT result;
    uint16_t volt;
    // Without a usable data info entry the kind stays 0 and both info bytes stay 0xFF. Without an
    // event the source and id stay 0xFF, so 0xFF means absent here, while 0 is a real value.
    uint8_t evt_flag, data_kind, info1, info2;
    uint8_t evt_src, evt_id;
    uint32_t evt_param;
};

JovBuilder data_pkt() { return JovBuilder(); }
// The flag changes what parse demands: an event packet is accepted with no data info entry and
// even with no event in it, while a data packet without data info gives E_PKT_NONE.
JovBuilder event_pkt() { JovBuilder j; j.event_pkt = true; return j; }

// A data packet passes only with an entry from source 0x34, extension 0, of at most 8 bytes. Its
// first byte splits into an event flag and a kind: 0x82 gives flag 1 and kind 2, and the event
// entry must then be present. Two bytes are enough to be accepted but too few to fill the fields.
// Rejection for lack of data info still leaves the supply value decoded (3000), whereas a checksum
// failure or a cut packet leaves the fields at their initial values. Entries start at byte 15, so
// 14 bytes is one short of a header.
std::vector<ParseCase> parse_cases() {
    return {
        {"data_without_info", [] { return data_pkt().volt(3000).build(); }, E_PKT_NONE, 3000, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0},
        {"data_with_info", [] { return data_pkt().volt(3000).data_info(0x05, 0x11, 0x22).build(); },
         E_PKT_JOV, 3000, 0, 5, 0x11, 0x22, 0xFF, 0xFF, 0},
        {"data_info_announces_event", [] { return data_pkt().data_info(0x82).event(0x12, 3, 0x10).build(); },
         E_PKT_JOV, 0, 1, 2, 0, 0, 0x12, 3, 0x10},
        {"data_info_announces_missing_event", [] { return data_pkt().data_info(0x82).build(); },
         E_PKT_NONE, 0, 1, 2, 0, 0, 0xFF, 0xFF, 0},
        {"data_info_two_bytes", [] { return data_pkt().u8(0x34, 0, {0x85, 1}).build(); },
         E_PKT_JOV, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0},
        {"data_info_longer_than_8_not_taken", [] { return data_pkt().u8(0x34, 0, {5, 0, 0, 0, 0, 0, 0, 0, 0}).build(); },
         E_PKT_NONE, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0},
        {"data_info_needs_extension_0", [] { return data_pkt().u8(0x34, 1, {5, 0, 0}).build(); },
         E_PKT_NONE, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0},
        {"event_packet_without_event", [] { return event_pkt().volt(2900).build(); },
         E_PKT_JOV, 2900, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0},
        {"event_packet_with_event", [] { return event_pkt().event(0x07, 0xAB, 0x123456).build(); },
         E_PKT_JOV, 0, 1, 0, 0xFF, 0xFF, 0x07, 0xAB, 0x123456},
        {"later_supply_wins", [] { return event_pkt().volt(2000).volt(3300).build(); },
         E_PKT_JOV, 3300, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0},
        {"invalid_entry_never_found", [] { return event_pkt().raw_entry(JOV_U16 | JOV_INVALID, 0x30, 0x08, {0x0B, 0xB8}).build(); },
         E_PKT_JOV, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0},
        {"bad_crc", [] { return event_pkt().volt(3000).build(false); }, E_PKT_NONE, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0},
        {"truncated", [] { Bytes b = event_pkt().volt(3000).build(); b.resize(b.size() - 2); return b; },
         E_PKT_NONE, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0},
        {"shorter_than_header", [] { Bytes b = event_pkt().build(); b.resize(14); return b; },
         E_PKT_NONE, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0},
        {"not_board_marker", [] { Bytes b = event_pkt().volt(3000).build(); b[12] = 0x81; return b; },
         E_PKT_NONE, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0},
    };
}

class JovParse : public ::testing::TestWithParam<ParseCase> {};

// Parses into a fresh local object instead of using the factory, because the return code of parse
// is what the table checks and the factory hands back only the object.
TEST_P(JovParse, Outcome) {
    const ParseCase& c = GetParam();
    Bytes b = c.make();
    ZvnPacketJov p;
    EXPECT_EQ(p.parse(b.data(), uint32_t(b.size())), c.result);
    EXPECT_EQ(p.u16volt, c.volt);
    EXPECT_EQ(p.u8evt_flag, c.evt_flag);
    EXPECT_EQ(p.u8data_kind, c.data_kind);
    EXPECT_EQ(p.u8info1, c.info1);
    EXPECT_EQ(p.u8info2, c.info2);
    EXPECT_EQ(p.u8evt_src, c.evt_src);
    EXPECT_EQ(p.u8evt_id, c.evt_id);
    EXPECT_EQ(p.u32evt_param, c.evt_param);
}

// The row name becomes part of the test name, so names in the table must be unique and limited to
// letters, digits and underscores, or gtest refuses to register them.
INSTANTIATE_TEST_SUITE_P(Table, JovParse, ::testing::ValuesIn(parse_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(JovPacket, HeaderAndCommonFields) {
    // Freezes the clock so that the receive tick stamped during parsing can be compared with an
    // exact number. It can be released before the checks because the packet keeps its own copy.
    ZVNSYS::TestClock::enable(777);
    JovBuilder j;
    // Every header field gets a different value, so two swapped fields or a wrong byte order show
    // up. Relay and source differ in particular, since the common address must come from the
    // source.
    j.relay = 0x81112233; j.lqi = 0x99; j.seq = 0xA55A; j.source = 0x82445566; j.lid = 0x0C; j.board = 6;
    auto p = parse(j.volt(3100).data_info(1).build());
    ZVNSYS::TestClock::disable();
    EXPECT_EQ(p->get_type(), E_PKT_JOV);
    EXPECT_EQ(p->u32ser_rly, 0x81112233u);
    EXPECT_EQ(p->u32ser_src, 0x82445566u);
    EXPECT_EQ(p->u16seq, 0xA55A);
    EXPECT_EQ(p->u8lq, 0x99);
    EXPECT_EQ(p->u8lid, 0x0C);
    EXPECT_EQ(p->u8pcb, 6);
    EXPECT_EQ(p->u8evt_pkt, 0);
    // The supply and the data info are the two entries.
    EXPECT_EQ(p->u8entries, 2);
    EXPECT_EQ(p->u32tick, 777u);
    EXPECT_EQ(p->u32addr_src, 0x82445566u);
    EXPECT_EQ(p->u8id_src, 0x0C);
    EXPECT_EQ(p->u8lqi, 0x99);
    EXPECT_EQ(p->u16volt, 3100);
}

// An entry takes 4 bytes of header plus its data, so each of the two 16-bit entries here is 6
// bytes long. Entries read in full before the break stay stored, and the header fields stay valid.
TEST(JovPacket, IncompleteListKeepsWholeEntriesAndHeader) {
    Bytes b = JovBuilder().volt(3000).u16(0x01, 0, {1234}).build();
    // One of the three bytes removed is the checksum at the end and the other two are the value
    // 1234.
    b.resize(b.size() - 3); // the second entry loses its data
    auto p = parse(b);
    EXPECT_EQ(p->u8entries, 1);
    EXPECT_EQ(p->u32entry_len, 6u);
    EXPECT_EQ(p->u32addr_src, 0x82345678u);
    // The supply entry is the one that was kept, yet its value is not published: the decoded
    // fields are filled only from a complete list.
    EXPECT_EQ(p->u16volt, 0);
}

TEST(JovPacket, EntryBytesInlineUpTo32ThenOnTheHeap) {
    // With the 4-byte entry header these give 32, 33 and 259 bytes: the last size that fits
    // inline, the first that needs the heap, and the longest data a one-byte length can describe.
    for (uint8_t d : {uint8_t(28), uint8_t(29), uint8_t(255)}) {
        Bytes data(d);
        // Neighbouring bytes differ, so a copy that is shifted or cut is noticed.
        for (size_t i = 0; i < d; i++) data[i] = uint8_t(i ^ 0x5A);
        Bytes b = JovBuilder().raw_entry(JOV_RAW, 0x40, 0, data).build();
        auto p = parse(b);
        EXPECT_EQ(p->u32entry_len, d + 4u);
        // The length is cast to int for the message because a uint8_t would be streamed as a
        // character.
        EXPECT_EQ(bool(p->heap_entry), d + 4 > 32) << int(d);
        // The stored bytes must equal the packet from byte 15, where the header ends, up to but
        // not including the checksum byte.
        EXPECT_EQ(Bytes(p->entry_data(), p->entry_data() + p->u32entry_len), Bytes(b.begin() + 15, b.end() - 1));
    }
}

TEST(JovPacket, InitialValues) {
    // An empty pointer yields a reference to an object in its initial state. Its type still reads
    // E_PKT_JOV, so the type alone does not show that a packet was received.
    const ZvnPacketJov& e = refZvnPacketGen<ZvnPacketJov>(spZvnPacket());
    EXPECT_EQ(e.get_type(), E_PKT_JOV);
    EXPECT_EQ(e.u8evt_src, 0xFF);
    EXPECT_EQ(e.u8evt_id, 0xFF);
    EXPECT_EQ(e.u32evt_param, 0u);
    EXPECT_EQ(e.u8evt_flag, 0);
    EXPECT_EQ(e.u8data_kind, 0);
    EXPECT_EQ(e.u8info1, 0xFF);
    EXPECT_EQ(e.u8info2, 0xFF);
    EXPECT_EQ(e.u32entry_len, 0u);
    EXPECT_FALSE(e.heap_entry);
}

// ---- entry search ----

struct ExtCase {
    // A spec with a zero high byte asks for exactly that extension, so 0x00FF matches only 0xFF
    // and is no wildcard. 0xFFFF accepts any extension. 0x0F03 compares the low nibble: 0x13 &
    // 0x0F is 3, a match. 0xF010 compares the high nibble: 0x2F & 0xF0 is 0x20, no match.
    uint16_t spec;
    uint8_t ext;
    bool match;
};

TEST(JovStoreData, ExtensionSpecs) {
    const ExtCase cases[] = {
        {0x0008, 0x08, true}, {0x0008, 0x18, false}, {0x0000, 0x00, true}, {0x00FF, 0xFF, true},
        {0xFFFF, 0x00, true}, {0xFFFF, 0xA7, true},
        {0x0F03, 0x03, true}, {0x0F03, 0x13, true}, {0x0F03, 0xF3, true}, {0x0F03, 0x04, false},
        {0xF010, 0x1F, true}, {0xF010, 0x2F, false},
    };
    for (const auto& c : cases) {
        // This is a data packet without data info, which parse reports as E_PKT_NONE. The search
        // works on the stored entry list and does not depend on that result.
        auto p = parse(JovBuilder().u16(0x30, c.ext, {0x1234}).build());
        uint16_t v = 0;
        // The arguments of store_data are parallel arrays with one position per wanted item, and
        // bit i of the result says that item i was stored. With a single item, a match gives
        // exactly 1.
        void* out[] = {&v};
        const uint8_t size[] = {2}, room[] = {1};
        const uint16_t src[] = {0x30}, ext[] = {c.spec};
        EXPECT_EQ(p->store_data(1, out, size, room, src, ext) == 1, c.match) << std::hex << c.spec << " " << int(c.ext);
        // An item that is not matched leaves its output alone, so a caller must preset its own
        // default.
        EXPECT_EQ(v, c.match ? 0x1234 : 0);
    }
}

struct SizeCase {
    const char* name;
    uint8_t type;
    Bytes data;
    // Room counts elements, not bytes: an item with element size 2 and room 2 needs a 4-byte
    // output.
    uint8_t elem_size, room;
    bool found;
    Bytes out; // the output bytes as stored (host order for 16/32-bit values)
};

TEST(JovStoreData, ElementSizeAndRoom) {
    // Copies the value in the machine's own byte order, so the expected bytes hold on
    // little-endian and big-endian hosts alike. The packet data itself is big-endian: 0x01, 0x02
    // reads as 0x0102.
    auto host16 = [](uint16_t v) { Bytes b(2); std::memcpy(b.data(), &v, 2); return b; };
    auto host32 = [](uint32_t v) { Bytes b(4); std::memcpy(b.data(), &v, 4); return b; };
    Bytes two16 = host16(0x0102);
    Bytes t2 = host16(0xFFFE);
    two16.insert(two16.end(), t2.begin(), t2.end());
    // The element size must equal the size of the entry's type, and the data must fit the room
    // completely. An entry that is too long is skipped as a whole instead of being cut to fit.
    const SizeCase cases[] = {
        {"u8_fits", JOV_U8, {1, 2, 3}, 1, 3, true, {1, 2, 3}},
        {"u8_room_short", JOV_U8, {1, 2, 3}, 1, 2, false, {}},
        {"u8_wrong_size", JOV_U8, {1}, 2, 4, false, {}},
        {"u16_converted", JOV_U16, {0x01, 0x02, 0xFF, 0xFE}, 2, 2, true, two16},
        {"u16_wrong_size", JOV_U16, {0x01, 0x02}, 4, 1, false, {}},
        {"u32_converted", JOV_U32, {0x12, 0x34, 0x56, 0x78}, 4, 1, true, host32(0x12345678)},
        {"raw_fits", JOV_RAW, {9, 8, 7}, 1, 4, true, {9, 8, 7}},
        {"raw_over_room_skipped", JOV_RAW, {9, 8, 7, 6, 5}, 1, 4, false, {}},
    };
    for (const auto& c : cases) {
        auto p = parse(JovBuilder().raw_entry(c.type, 0x01, 0x00, c.data).build());
        std::vector<uint8_t> out(size_t(c.elem_size) * c.room, 0);
        void* o[] = {out.data()};
        const uint8_t size[] = {c.elem_size}, room[] = {c.room};
        const uint16_t src[] = {0x01}, ext[] = {0x00};
        // 0xEE is a marker value that reveals whether the optional outputs were written. A skipped
        // entry must leave the length as it was.
        uint8_t ext_out[1] = {0xEE}, len_out[1] = {0xEE};
        uint32_t m = p->store_data(1, o, size, room, src, ext, ext_out, len_out);
        EXPECT_EQ(m, c.found ? 1u : 0u) << c.name;
        if (c.found) {
            // Only the expected length is compared, since an entry may fill less than the room:
            // raw_fits writes 3 of 4 bytes.
            EXPECT_EQ(Bytes(out.begin(), out.begin() + long(c.out.size())), c.out) << c.name;
            // The reported length is in bytes, so two converted 16-bit values give 4 and not 2.
            EXPECT_EQ(len_out[0], c.data.size()) << c.name;
            EXPECT_EQ(ext_out[0], 0x00) << c.name;
        } else {
            EXPECT_EQ(len_out[0], 0xEE) << c.name;
        }
    }
}

TEST(JovStoreData, FirstMatchingItemTakesTheEntry) {
    // Item 0 matches with the wrong size: the entry is skipped, item 1 never tried.
    auto p = parse(JovBuilder().u16(0x01, 0x00, {0x1111}).u16(0x02, 0x05, {0x2222}).build());
    uint32_t a = 0;
    uint16_t b = 0, c = 0, d = 0;
    void* out[] = {&a, &b, &c, &d};
    const uint8_t size[] = {4, 2, 2, 2}, room[] = {1, 1, 1, 1};
    // Items are tried in array order. The entry from source 0x02 with extension 0x05 suits both
    // the wildcard item 2 and the exact item 3, and the earlier one takes it. A narrower spec must
    // therefore stand before a wildcard for the same source.
    const uint16_t src[] = {0x01, 0x01, 0x02, 0x02}, ext[] = {0x00, 0x00, 0xFFFF, 0x05};
    // Only bit 2 is set: item 0 lost its entry through the 4-byte size, and items 1 and 3 got no
    // entry of their own.
    EXPECT_EQ(p->store_data(4, out, size, room, src, ext), 0b0100u);
    EXPECT_EQ(c, 0x2222);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(d, 0);
}

// ---- extractors ----

TEST(JovExtract, MagnetByteInEveryRecordWithAMagnet) {
    // The three record types share no common base here, so their fields are copied to locals and
    // checked once. The byte 0x81 splits into state 1 from its low bits and change flag 1 from its
    // top bit.
    for (uint8_t board : {uint8_t(E_JOV_PCB_MAG), uint8_t(E_JOV_PCB_YUL), uint8_t(E_JOV_PCB_NESK)}) {
        JovBuilder j;
        j.board = board;
        j.event_pkt = true;
        auto p = parse(j.volt(3000).u8(0x00, 0x00, {0x81}).build());
        uint8_t st = 0, ch = 0;
        uint32_t present = 0;
        if (board == E_JOV_PCB_MAG) { JovMag r; *p >> r; st = r.u8mag; ch = r.u8mag_chg; present = r.u32present; EXPECT_EQ(r.u16volt, 3000); }
        if (board == E_JOV_PCB_YUL) { ZvnYUL r; *p >> r; st = r.u8mag; ch = r.u8mag_chg; present = r.u32present; }
        if (board == E_JOV_PCB_NESK) { ZvnNESK r; *p >> r; st = r.u8mag; ch = r.u8mag_chg; present = r.u32present; }
        EXPECT_EQ(st, 1) << int(board);
        EXPECT_EQ(ch, 1) << int(board);
        // Item order differs between records. The magnet is bit 1 for E_JOV_PCB_MAG, giving 0x3
        // with the supply in bit 0. In the other two the analog value holds bit 1 and is missing
        // here, so the magnet is bit 2 and the mask is 0x5.
        EXPECT_EQ(present, board == E_JOV_PCB_MAG ? 0x3u : 0x5u) << int(board);
    }
}

TEST(JovExtract, AmbientValuesAndDefaults) {
    JovBuilder j;
    j.board = E_JOV_PCB_AMB;
    j.event_pkt = true;
    // Entries carry unsigned values, so -1234 travels as 64302 and must come back negative once
    // stored in the signed field.
    auto full = parse(j.volt(3050).u16(0x01, 0, {uint16_t(-1234)}).u16(0x02, 0, {5678}).u32(0x03, 0, {100000}).build());
    JovAmb a;
    *full >> a;
    EXPECT_EQ(a.u32present, 0xFu);
    EXPECT_TRUE(a.is_complete());
    EXPECT_EQ(a.u16volt, 3050);
    EXPECT_EQ(a.i16temp, -1234);
    EXPECT_EQ(a.u16hum, 5678);
    EXPECT_EQ(a.u32lux, 100000u);

    JovBuilder k;
    k.board = E_JOV_PCB_AMB;
    k.event_pkt = true;
    auto part = parse(k.u16(0x02, 0, {4000}).build());
    JovAmb b;
    *part >> b;
    // Humidity is the third item, hence bit 2 alone. Supply, temperature, humidity and light
    // together make 0xF, which is what is_complete asks for.
    EXPECT_EQ(b.u32present, 0x4u);
    EXPECT_FALSE(b.is_complete());
    // Missing values are set to the largest number their type holds. The packet's own u16volt
    // behaves differently and stays 0 when there is no supply entry.
    EXPECT_EQ(b.u16volt, 0xFFFF);
    EXPECT_EQ(b.i16temp, 0x7FFF);
    EXPECT_EQ(b.u32lux, 0xFFFFFFFFu);
}

TEST(JovExtract, OtherBoardLeavesRecordUntouched) {
    JovBuilder j;
    j.board = E_JOV_PCB_DUZ;
    j.event_pkt = true;
    auto p = parse(j.volt(3000).u16(0x01, 0, {2000}).build());
    JovAmb a;
    // Presets the mask and two values to show what happens when the board number does not fit the
    // record: the mask is cleared, the values stay. A caller that reuses a record must look at
    // u32present before reading the other fields.
    a.u32present = 0xF;
    a.u16volt = 1;
    a.i16temp = 2;
    *p >> a;
    EXPECT_EQ(a.u32present, 0u);
    EXPECT_EQ(a.u16volt, 1);
    EXPECT_EQ(a.i16temp, 2);
    JovMag m;
    ZvnNESK n;
    ZvnYUL y;
    // The operator returns the record itself, so the mask can be tested in the same expression.
    EXPECT_EQ((*p >> m).u32present, 0u);
    EXPECT_EQ((*p >> n).u32present, 0u);
    EXPECT_EQ((*p >> y).u32present, 0u);
}

TEST(JovExtract, MotionSamplesStopAtTheFirstGap) {
    JovBuilder j;
    j.board = E_JOV_PCB_DUZ;
    j.event_pkt = true;
    // Sample 3 is left out. Samples 2 and 4 carry rates that differ from the rest, so the checks
    // can tell which sample supplied the rate.
    j.volt(2950).sample(0, 3, 10, -20, 1000).sample(1, 3, 11, -21, 1001).sample(2, 4, 12, -22, -1002).sample(4, 5, 14, 24, 1004);
    auto p = parse(j.build());
    JovDuz d;
    *p >> d;
    EXPECT_EQ(d.u16volt, 2950);
    // Counting stops at the missing sample 3, so x, y and z hold valid data for indexes 0 to 2
    // only.
    EXPECT_EQ(d.u8samples, 3);
    EXPECT_EQ(d.u8rate, 4); // from sample 2
    // Sample i is bit i + 1, after the supply in bit 0. Sample 4 therefore sets bit 5 although the
    // count does not include it, so the number of set bits must not be used as the number of
    // usable samples.
    EXPECT_EQ(d.u32present, 0b101111u); // supply, samples 0-2 and 4
    const int16_t x[] = {10, 11, 12}, y[] = {-20, -21, -22}, z[] = {1000, 1001, -1002};
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(d.i16x[i], x[i]);
        EXPECT_EQ(d.i16y[i], y[i]);
        EXPECT_EQ(d.i16z[i], z[i]);
    }
}

TEST(JovExtract, MotionWithoutFirstSampleKeepsRate) {
    JovBuilder j;
    j.board = E_JOV_PCB_DUZ;
    j.event_pkt = true;
    auto p = parse(j.sample(1, 3, 1, 2, 3).build());
    JovDuz d;
    // Sample 0 is missing, so the count is 0 even though sample 1 arrived. The rate is written
    // only when at least one sample counts and keeps the earlier 9, while the supply is reset to
    // its default.
    d.u8rate = 9;
    *p >> d;
    EXPECT_EQ(d.u8samples, 0);
    EXPECT_EQ(d.u8rate, 9);
    EXPECT_EQ(d.u16volt, 0xFFFF);
}

TEST(JovExtract, MotionTagTakesAtMostTenSamples) {
    JovBuilder j;
    j.board = E_JOV_PCB_YUL;
    j.event_pkt = true;
    j.volt(3000).u16(0x30, 0x01, {1500});
    // The values are derived from the index, so the last slot proves the order: sample 9 gives 9,
    // -9 and 109. Samples 10 and 11 have no item to land in and are ignored.
    for (uint8_t i = 0; i < 12; i++) j.sample(i, 2, int16_t(i), int16_t(-i), int16_t(100 + i));
    auto p = parse(j.build());
    ZvnYUL y;
    *p >> y;
    EXPECT_EQ(y.u16volt, 3000);
    EXPECT_EQ(y.u16adc, 1500);
    EXPECT_EQ(y.u8samples, 10);
    EXPECT_EQ(y.u8rate, 2);
    EXPECT_EQ(y.i16x[9], 9);
    EXPECT_EQ(y.i16y[9], -9);
    EXPECT_EQ(y.i16z[9], 109);
    // Samples 0 to 9 are items 3 to 12, which gives bits 3 to 12. Adding bits 0 and 1 for supply
    // and analog value makes 0x1FFB.
    EXPECT_EQ(y.u32present, 0x1FFBu); // items 0, 1, 3-12; no magnet
}

TEST(JovExtract, TemperatureHumidityTag) {
    JovBuilder j;
    j.board = E_JOV_PCB_NESK;
    j.event_pkt = true;
    // The analog value is the entry from source 0x30 with extension 0x01.
    auto p = parse(j.volt(3300).u16(0x30, 0x01, {1234}).u16(0x01, 0, {2512}).u16(0x02, 0, {6050}).build());
    ZvnNESK n;
    *p >> n;
    // 0x1B is binary 11011, with the gap at bit 2, the magnet's place.
    EXPECT_EQ(n.u32present, 0x1Bu); // all but the magnet
    EXPECT_EQ(n.u16volt, 3300);
    EXPECT_EQ(n.u16adc, 1234);
    EXPECT_EQ(n.i16temp, 2512);
    EXPECT_EQ(n.u16hum, 6050);
}

} // namespace
