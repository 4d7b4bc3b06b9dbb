// Payload -> kind for every identification rule and its near misses, and the
// factory's handling of kinds and lengths.
#include <gtest/gtest.h>

#include <cwchar>
#include <type_traits>

#include "core/fmt/zvn_fmt.hpp"
#include "tests/support/zvn_packet_fixture.hpp"

using namespace ZVNFMT;
using namespace ZVNTEST;

namespace {

// These helpers take the payload by value and return the changed copy. with() needs i inside the
// payload, and cut() needs n no larger than its size, since the subtraction is unsigned.
Bytes with(Bytes b, size_t i, uint8_t v) { b[i] = v; return b; }
Bytes cut(Bytes b, size_t n) { b.resize(b.size() - n); return b; }
Bytes grow(Bytes b, size_t n) { b.insert(b.end(), n, 0x00); return b; }

// The header is 14 bytes, so the total is 14 + n; 0xA0 marks a bridge packet and 0xAA a library
// one.
Bytes bridge(uint8_t marker, size_t n) { return bridge_packet(marker, 0x81000001, 0x82000002, 1, 50, 7, Bytes(n, 0x5A)); }
Bytes tag(uint8_t sensor = 0x35, size_t n = 6) { return tag_packet(0x81000001, 0x82000002, 3, 80, 9, sensor, 100, Bytes(n, 1)); }
Bytes report(uint8_t b3 = 0x01) { ZorvaneReport r; r.b3 = b3; return r.build(); }
Bytes board() { JovBuilder j; j.volt(3000).data_info(0); return j.build(); }

// A sensor-board packet that is also 23 bytes with b1 = 0x81, b3 = 0x01 and b5 bit 7.
Bytes board_shaped_like_report() {
    JovBuilder j;
    // Addresses and sequence numbers are stored high byte first: 0x81810001 puts 0x81 in b0 and b1
    // and 0x01 in b3, and 0x8000 puts 0x80 in b5.
    j.relay = 0x81810001;
    j.seq = 0x8000;
    j.data_info(0);
    return j.build();
}

struct IdCase {
    // Becomes part of the test's name, so it must be unique and use only letters, digits and
    // underscores.
    const char* name;
    Bytes payload;
    E_PKT kind;
};

std::vector<IdCase> id_cases() {
    JovBuilder empty_board;
    Bytes two_entries = JovBuilder().volt(3000).data_info(0).build();
    JovBuilder over_count;
    over_count.volt(3000);
    Bytes claims_two = over_count.build();
    // Byte 14 is the entry count. One entry is present, so a count of 2 points past the end of the
    // packet.
    claims_two[14] = 2;
    // Its length field stays 1 after cut() removes the only data byte, giving 14 bytes that claim
    // to be 15.
    Bytes bridge1 = bridge(0xA0, 1);
    // Many rows change one thing in an accepted packet to pin down one condition. A bridge length
    // must match: 17 bytes with a length field of 3 pass, 18 fail, while a board packet tolerates
    // a trailing byte. A tag passes from 15 bytes on; digital I/O passes at 20 and fails at 21.
    // The 23-byte report with b3 = 0x02 counts as a tag once bit 7 is set in both b0 and b7.
    return {
        {"empty", {}, E_PKT_NONE},
        {"13_bytes", Bytes(13, 0x81), E_PKT_NONE},
        {"14_bridge_empty", bridge(0xA0, 0), E_PKT_APPBRISK},
        {"14_library_empty", bridge(0xAA, 0), E_PKT_PLYXSTD},
        {"14_bridge_b3_bit7_clear", with(bridge(0xA0, 0), 3, 0x01), E_PKT_NONE},
        {"14_bridge_length_field_1", cut(bridge1, 1), E_PKT_NONE},
        {"14_other_marker", bridge(0xAB, 0), E_PKT_NONE},
        {"bridge_with_data", bridge(0xA0, 3), E_PKT_APPBRISK},
        {"library_with_data", bridge(0xAA, 3), E_PKT_PLYXSTD},
        {"bridge_length_mismatch", grow(bridge(0xA0, 3), 1), E_PKT_NONE},
        {"bridge_b3_bit7_clear", with(bridge(0xA0, 3), 3, 0x01), E_PKT_NONE},
        {"bridge_270_bytes_full_width", bridge(0xA0, 256), E_PKT_APPBRISK},
        {"board", board(), E_PKT_JOV},
        {"board_no_entries", empty_board.build(), E_PKT_JOV},
        {"board_bad_crc", with(board(), board().size() - 1, uint8_t(board().back() ^ 1)), E_PKT_NONE},
        {"board_missing_crc", cut(board(), 1), E_PKT_NONE},
        {"board_count_past_end", claims_two, E_PKT_NONE},
        {"board_b0_bit7_clear", with(board(), 0, 0x01), E_PKT_NONE},
        {"board_b7_bit7_clear", with(board(), 7, 0x02), E_PKT_NONE},
        {"board_trailing_byte", grow(two_entries, 1), E_PKT_JOV},
        {"board_before_report_rule", board_shaped_like_report(), E_PKT_JOV},
        {"report", report(), E_PKT_ZORVANE},
        {"report_b5_bit7_clear", with(report(), 5, 0x01), E_PKT_NONE},
        {"report_b1_other", with(report(), 1, 0x82), E_PKT_NONE},
        {"report_22_bytes", cut(report(), 1), E_PKT_NONE},
        {"report_b3_02_at_23_not_tag", report(0x02), E_PKT_NONE},
        {"report_b3_02_at_23_tag_shaped", with(with(report(0x02), 0, 0x80), 7, 0x80), E_PKT_APPMARL},
        {"digital_io", quell_report(0x81000003, 2, 60, 1, 2, 3), E_PKT_APPQUELL},
        {"digital_io_b3_01", with(quell_report(0x81000003, 2, 60, 1, 2, 3), 3, 0x01), E_PKT_NONE},
        {"digital_io_21_bytes", grow(quell_report(0x81000003, 2, 60, 1, 2, 3), 1), E_PKT_NONE},
        {"tag", tag(), E_PKT_APPMARL},
        {"tag_14_bytes", tag(0x35, 0), E_PKT_NONE},
        {"tag_15_bytes", tag(0x35, 1), E_PKT_APPMARL},
        {"tag_b12_is_board_marker", tag(0x80), E_PKT_NONE},
        {"tag_b0_bit7_clear", with(tag(), 0, 0x01), E_PKT_NONE},
        {"tag_b7_bit7_clear", with(tag(), 7, 0x02), E_PKT_NONE},
        {"tag_600_bytes", tag(0x35, 586), E_PKT_APPMARL},
    };
}

class Identify : public ::testing::TestWithParam<IdCase> {};

TEST_P(Identify, Kind) {
    const IdCase& c = GetParam();
    EXPECT_EQ(identify_packet_type(c.payload.data(), uint32_t(c.payload.size())), c.kind);
    auto sp = newZvnPacket(c.payload.data(), uint32_t(c.payload.size()));
    if (c.kind == E_PKT_NONE) {
        EXPECT_FALSE(sp);
    } else {
        ASSERT_TRUE(sp);
        EXPECT_EQ(sp->get_type(), c.kind);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Identify, ::testing::ValuesIn(id_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(NewZvnPacket, KindsOutsideTheTableGiveEmpty) {
    Bytes t = tag();
    // Kind 5 is the tag kind, so 256 + 5 would parse this very payload if the kind were cut to 8
    // bits.
    for (unsigned k : {7u, 8u, 255u, 256u + 5u}) EXPECT_FALSE(newZvnPacket(t.data(), uint32_t(t.size()), k)) << k;
    EXPECT_FALSE(newZvnPacket(nullptr, 0));
}

TEST(NewZvnPacket, ExplicitKindKeptWhenParseFails) {
    Bytes t = tag();
    auto sp = newZvnPacket(t.data(), uint32_t(t.size()), E_PKT_ZORVANE);
    ASSERT_TRUE(sp);
    // A named kind is not checked against the bytes: the object keeps the requested kind, and its
    // fields stay 0 because a 20-byte tag does not parse as a report.
    EXPECT_EQ(sp->get_type(), E_PKT_ZORVANE);
    EXPECT_EQ(sp->u32addr_src, 0u);
    EXPECT_EQ(refZvnPacketGen<ZvnPacketZorvane>(sp).u32ser_src, 0u);
}

// Each kind parses only what the length allows, also when named explicitly.
// The bytes sit at the end of a heap block of exactly that length.
TEST(NewZvnPacket, ExplicitKindOnShortPayloadsReadsNothingPastTheEnd) {
    // Ordered by kind, so sources[k - 1] is a full packet of kind k.
    const Bytes sources[] = {report(), board(), quell_report(0x81000003, 2, 60, 1, 2, 3), bridge(0xA0, 4), tag(), bridge(0xAA, 4)};
    for (unsigned k = 1; k <= 6; k++) {
        const Bytes& src = sources[k - 1];
        for (size_t n = 0; n <= src.size(); n++) {
            // An allocation of just n bytes lets a memory checker catch a read past the end; n = 0
            // still gets one byte.
            std::unique_ptr<uint8_t[]> heap(new uint8_t[n ? n : 1]);
            std::copy(src.begin(), src.begin() + long(n), heap.get());
            auto sp = newZvnPacket(heap.get(), uint32_t(n), k);
            ASSERT_TRUE(sp);
            EXPECT_EQ(unsigned(sp->get_type()), k);
        }
    }
}

TEST(NewZvnPacket, BufferOverloadUsesTheFullLength) {
    Bytes b = bridge(0xA0, 256); // 270 bytes: cut to 8 bits it would look like 14
    ZVNUTILS::SmplBuf_Byte buf(512);
    for (uint8_t c : b) buf.push_back(c);
    auto sp = newZvnPacket(buf);
    ASSERT_TRUE(sp);
    EXPECT_EQ(sp->get_type(), E_PKT_APPBRISK);
    EXPECT_EQ(refZvnPacketGen<ZvnPacketAppBRISK>(sp).payload.length(), 256u);
}

TEST(RefZvnPacketGen, SharedEmptyObjectForEmptyOrOtherKind) {
    Bytes t = tag();
    spZvnPacket none;
    spZvnPacket other = newZvnPacket(t.data(), uint32_t(t.size()));
    const ZvnPacketZorvane& a = refZvnPacketGen<ZvnPacketZorvane>(none);
    const ZvnPacketZorvane& b = refZvnPacketGen<ZvnPacketZorvane>(other);
    // Neither an empty pointer nor a tag is a report, so both calls give the same default object:
    // address 0, but the type already set.
    EXPECT_EQ(&a, &b);
    EXPECT_EQ(a.u32addr_src, 0u);
    EXPECT_EQ(a.get_type(), E_PKT_ZORVANE);
    // Callers share that one object, so the reference must be const or one of them could alter it
    // for the rest.
    static_assert(std::is_const_v<std::remove_reference_t<decltype(refZvnPacketGen<ZvnPacketJov>(none))>>);

    const ZvnPacketAppMARL& m = refZvnPacketGen<ZvnPacketAppMARL>(other);
    // On a match the reference is the packet itself, so it is valid only while a pointer such as
    // other keeps the packet alive.
    EXPECT_EQ(&m, other.get());
    EXPECT_NE(&refZvnPacketGen<ZvnPacketAppMARL>(none), other.get());

    // Library packets are their own kind, not the bridge kind.
    Bytes l = bridge(0xAA, 2);
    spZvnPacket lib = newZvnPacket(l.data(), uint32_t(l.size()));
    EXPECT_EQ(&refZvnPacketGen<ZvnPacketPlyxStd>(lib), lib.get());
    EXPECT_NE(&refZvnPacketGen<ZvnPacketAppBRISK>(lib), lib.get());
}

TEST(KindLabels, ThreeCharactersEach) {
    const wchar_t* want[] = {L"N/A", L"ZVN", L"JOV", L"QVX", L"BRK", L"MRL", L"PLX"};
    for (uint32_t k = 0; k < 7; k++) {
        // The row index equals the kind, so the rows must stay in kind order.
        EXPECT_EQ(PKT_TYPE_LABELS[k].u32kind, k);
        EXPECT_STREQ(pkt_type_label(k), want[k]);
        EXPECT_EQ(std::wcslen(pkt_type_label(k)), 3u);
    }
    // Past the table the result is null, not "N/A", so callers must test it before use.
    EXPECT_EQ(pkt_type_label(7), nullptr);
}

} // namespace
