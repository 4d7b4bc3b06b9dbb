// Field decoding of the status reports, bridge/library and sensor-tag packets.
#include <gtest/gtest.h>

#include "core/fmt/zvn_fmt.hpp"
#include "core/utils/zvn_sys.hpp"
#include "tests/support/zvn_packet_fixture.hpp"

using namespace ZVNFMT;
using namespace ZVNTEST;

namespace {

class Kinds : public ::testing::Test {
protected:
    // A fixed clock makes the tick stamped into each decoded packet predictable. It is released
    // after every test so that later tests see real time again.
    void SetUp() override { ZVNSYS::TestClock::enable(123456); }
    void TearDown() override { ZVNSYS::TestClock::disable(); }
    // The returned reference points into the packet that keep owns, so keep must outlive it; that
    // is why the pointer is an argument and not a local. The checks are EXPECT because gtest's
    // ASSERT macros need a function returning void. The type check guards against an empty pointer
    // for the same reason: execution goes on after a failure.
    template <typename T>
    const T& decode(const Bytes& b, spZvnPacket& keep) {
        keep = newZvnPacket(b.data(), uint32_t(b.size()));
        EXPECT_TRUE(keep);
        EXPECT_EQ(keep ? keep->get_type() : E_PKT_NONE, T::KIND);
        return refZvnPacketGen<T>(keep);
    }
};

// Each input has its own high byte and shares the low byte, two bits per input with input 0
// lowest. The value is high * 16 + bits * 4: high 0x80 with bits 3 gives 2048 + 12 = 2060. A high
// byte of 0xFF means no value, which reads as 0xFFFF and leaves the input's mask bit clear. The
// second row loses input 2 that way, so its mask is 0xB.
struct AdcCase {
    uint8_t hi[4];
    uint8_t lo;
    uint16_t mv[4];
    uint8_t mask;
};

TEST_F(Kinds, StandardReportAnalogInputs) {
    const AdcCase cases[] = {
        {{0xFF, 0xFF, 0xFF, 0xFF}, 0xFF, {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}, 0x0},
        {{0x00, 0x80, 0xFF, 0xFE}, 0b11'00'11'01, {4, 2060, 0xFFFF, 0xFE * 16 + 12}, 0xB},
        {{0x10, 0x20, 0x30, 0x40}, 0b00'01'10'11, {0x100 + 12, 0x200 + 8, 0x300 + 4, 0x400}, 0xF},
    };
    for (const auto& c : cases) {
        ZorvaneReport r;
        std::copy(std::begin(c.hi), std::end(c.hi), r.adc_hi);
        r.adc_lo = c.lo;
        spZvnPacket sp;
        const auto& z = decode<ZvnPacketZorvane>(r.build(), sp);
        for (int k = 0; k < 4; k++) EXPECT_EQ(z.u16adc[k], c.mv[k]) << k;
        EXPECT_EQ(z.u8adc_mask, c.mask);
    }
}

TEST_F(Kinds, StandardReportFields) {
    ZorvaneReport r;
    r.lid = 0x7A; r.lqi = 0xC8; r.source = 0x81020304; r.dst = 0x78;
    // The top bit of the timestamp word is a separate flag, so 0x9234 decodes to flag 1 and time
    // 0x1234.
    r.timestamp = 0x9234; r.b12 = 0x5C; r.volt = 3123;
    r.di = 0b1010; r.di_changed = 0b0110;
    spZvnPacket sp;
    const auto& z = decode<ZvnPacketZorvane>(r.build(), sp);
    EXPECT_EQ(z.u8lid_src, 0x7A);
    EXPECT_EQ(z.u8lid_dst, 0x78);
    EXPECT_EQ(z.u8lq, 0xC8);
    EXPECT_EQ(z.u32ser_src, 0x81020304u);
    EXPECT_EQ(z.u16timestamp, 0x1234);
    EXPECT_EQ(z.u8timestamp_flag, 1);
    EXPECT_EQ(z.u8b12, 0x5C);
    EXPECT_EQ(z.u16vcc, 3123);
    EXPECT_EQ(z.u8di_state, 0b1010);
    EXPECT_EQ(z.u8di_changed, 0b0110);
    // The di array repeats the two bit masks input by input, bit 0 first: 0b1010 becomes 0, 1, 0,
    // 1.
    const uint8_t st[4] = {0, 1, 0, 1}, ch[4] = {0, 1, 1, 0};
    for (int k = 0; k < 4; k++) {
        EXPECT_EQ(z.di[k].u8state, st[k]) << k;
        EXPECT_EQ(z.di[k].u8changed, ch[k]) << k;
    }
    // Common fields.
    EXPECT_EQ(z.u32tick, 123456u);
    EXPECT_EQ(z.u32addr_src, 0x81020304u);
    EXPECT_EQ(z.u8id_src, 0x7A);
    EXPECT_EQ(z.u8lqi, 0xC8);
    EXPECT_EQ(z.u16volt, 3123);
}

TEST_F(Kinds, DigitalIoReport) {
    spZvnPacket sp;
    // The three words differ in both bytes, so swapped words or swapped bytes fail.
    const auto& q = decode<ZvnPacketAppQuell>(quell_report(0x81AABBCC, 0x11, 77, 0x0102, 0xFFFE, 0x8000), sp);
    EXPECT_EQ(q.u32ser_src, 0x81AABBCCu);
    EXPECT_EQ(q.u8lid_src, 0x11);
    EXPECT_EQ(q.u8lq, 77);
    EXPECT_EQ(q.u16word[0], 0x0102);
    EXPECT_EQ(q.u16word[1], 0xFFFE);
    EXPECT_EQ(q.u16word[2], 0x8000);
    EXPECT_EQ(q.u32addr_src, 0x81AABBCCu);
    EXPECT_EQ(q.u16volt, 0); // this kind carries no voltage
}

struct BridgeCase {
    uint8_t marker;
    E_PKT kind;
    size_t n;
};

TEST_F(Kinds, BridgeAndLibraryPackets) {
    // The marker selects the kind while the layout stays the same. The lengths run from an empty
    // payload to 300, more than a single length byte could express.
    const BridgeCase cases[] = {{0xA0, E_PKT_APPBRISK, 0}, {0xA0, E_PKT_APPBRISK, 5}, {0xA0, E_PKT_APPBRISK, 64}, {0xAA, E_PKT_PLYXSTD, 65}, {0xAA, E_PKT_PLYXSTD, 300}};
    for (const auto& c : cases) {
        Bytes data(c.n);
        for (size_t i = 0; i < c.n; i++) data[i] = uint8_t(i + 1);
        Bytes b = bridge_packet(c.marker, 0x81000010, 0x82000020, 0x05, 99, 0x42, data);
        auto sp = newZvnPacket(b.data(), uint32_t(b.size()));
        // These two are ASSERT because the lines after them dereference the pointer and cast it.
        ASSERT_TRUE(sp);
        ASSERT_EQ(sp->get_type(), c.kind);
        const auto& p = static_cast<const ZvnPacketAppBRISK&>(*sp);
        EXPECT_EQ(p.u8lid_src, 0x05);
        EXPECT_EQ(p.u8resp_id, 0x42);
        EXPECT_EQ(p.u32ser_src, 0x81000010u);
        EXPECT_EQ(p.u32ser_dst, 0x82000020u);
        EXPECT_EQ(p.u8lq, 99);
        EXPECT_EQ(p.u16len, c.n);
        EXPECT_EQ(Bytes(p.payload.begin(), p.payload.end()), data);
        EXPECT_EQ(p.u32addr_src, 0x81000010u);
        EXPECT_EQ(p.u8id_src, 0x05);
        EXPECT_EQ(p.u8lqi, 99);
    }
}

TEST_F(Kinds, BridgeParseRejectsMismatches) {
    Bytes b = bridge_packet(0xA0, 0x81000010, 0x82000020, 1, 2, 3, {9, 9});
    ZvnPacketAppBRISK p;
    EXPECT_EQ(p.parse(b.data(), uint32_t(b.size())), E_PKT_APPBRISK);
    ZvnPacketPlyxStd lib; // same parse, same result
    // The returned kind comes from the marker in the data and not from the class doing the
    // parsing, so this object reports E_PKT_APPBRISK for a 0xA0 packet.
    EXPECT_EQ(lib.parse(b.data(), uint32_t(b.size())), E_PKT_APPBRISK);

    Bytes longer = b;
    // One extra byte contradicts the length stated in the packet. The whole packet is refused, and
    // neither payload nor address is filled in.
    longer.push_back(0);
    ZvnPacketAppBRISK q;
    EXPECT_EQ(q.parse(longer.data(), uint32_t(longer.size())), E_PKT_NONE);
    EXPECT_TRUE(q.payload.empty());
    EXPECT_EQ(q.u32addr_src, 0u);
    // Byte 1 holds the marker.
    b[1] = 0xA1;
    EXPECT_EQ(q.parse(b.data(), uint32_t(b.size())), E_PKT_NONE);
}

TEST_F(Kinds, SensorTagSupplyCodes) {
    // The code has two slopes that meet at 170. Up to there a step is 5 mV: 1950 + 170 * 5 = 2800.
    // Above it a step is 10 mV: 2800 + (255 - 170) * 10 = 3650. Codes 170 and 171 check both sides
    // of the bend.
    const std::pair<uint8_t, uint16_t> cases[] = {{0, 1950}, {1, 1955}, {170, 2800}, {171, 2810}, {255, 3650}};
    for (auto [code, mv] : cases) {
        spZvnPacket sp;
        const auto& m = decode<ZvnPacketAppMARL>(tag_packet(0x81000001, 0x82000002, 1, 1, 1, 0x35, code, {0}), sp);
        EXPECT_EQ(m.u16vcc, mv) << int(code);
        EXPECT_EQ(m.u16volt, mv) << int(code);
    }
}

TEST_F(Kinds, SensorTagFields) {
    Bytes data{0x01, 0x80, 0xFF};
    spZvnPacket sp;
    // Relay and source addresses differ because the common address must be that of the tag, not of
    // the relay that passed it on.
    const auto& m = decode<ZvnPacketAppMARL>(tag_packet(0x81ABCDEF, 0x82123456, 0x21, 140, 0xBEEF, 0x35, 100, data), sp);
    EXPECT_EQ(m.u32ser_rly, 0x81ABCDEFu);
    EXPECT_EQ(m.u32ser_src, 0x82123456u);
    EXPECT_EQ(m.u8lid, 0x21);
    EXPECT_EQ(m.u8lq, 140);
    EXPECT_EQ(m.u16seq, 0xBEEF);
    EXPECT_EQ(m.u8sns, 0x35);
    EXPECT_EQ(Bytes(m.payload.begin(), m.payload.end()), data);
    EXPECT_EQ(m.u32addr_src, 0x82123456u);
    EXPECT_EQ(m.u8id_src, 0x21);
    EXPECT_EQ(m.u8lqi, 140);
    EXPECT_EQ(m.u32tick, 123456u);
}

TEST_F(Kinds, WrongLengthClearsCommonFields) {
    ZorvaneReport r;
    Bytes b = r.build();
    ZvnPacketZorvane z;
    // The object is parsed successfully first so that there are old values to clear. A packet
    // object that is reused must not keep the address, voltage or tick of the previous packet
    // after a failed parse.
    ASSERT_EQ(z.parse(b.data(), uint32_t(b.size())), E_PKT_ZORVANE);
    EXPECT_NE(z.u32addr_src, 0u);
    // Only the length passed in is reduced; the buffer behind it stays whole.
    EXPECT_EQ(z.parse(b.data(), 22), E_PKT_NONE);
    EXPECT_EQ(z.u32addr_src, 0u);
    EXPECT_EQ(z.u16volt, 0);
    EXPECT_EQ(z.u32tick, 0u);
}

} // namespace
