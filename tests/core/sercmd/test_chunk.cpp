// Received chunks through feed_chunk() against the same bytes fed one at a
// time with the clock at each chunk's arrival: same frames, same states.
#include <gtest/gtest.h>

#include "core/sercmd/zvn_sercmd.hpp"
#include "tests/core/sercmd/binary_cases.hpp"

using namespace sercmd_test;

namespace {

struct Chunk {
    uint32_t at_ms; // arrival, program time
    Bytes bytes;
};

struct ChunkCase {
    const char* name;
    bool binary;
    uint16_t timeout;
    std::vector<Chunk> chunks;
    std::vector<Bytes> frames; // payloads completed, in order
};

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct Fed {
    std::vector<Bytes> frames;
    std::vector<uint8_t> states; // after each chunk's last byte
    bool operator==(const Fed&) const = default;
};

// Each chunk at its time, through feed_chunk() or one byte at a time.
template <class P>
Fed feed(const ChunkCase& c, bool chunked) {
    P p(64, c.timeout);
    Fed r;
    const auto keep = [&](const ZVNSERCMD::Payload& pl) { r.frames.emplace_back(pl.begin(), pl.end()); };
    for (const Chunk& ch : c.chunks) {
        ZVNSYS::TestClock::set(ch.at_ms);
        uint8_t st = p.get_state();
        if (chunked) {
            st = ZVNSERCMD::feed_chunk(p, ch.bytes.data(), ch.bytes.size(), keep);
        } else {
            for (uint8_t b : ch.bytes)
                if ((st = p._u8Parse(b)) == ZVNSERCMD::E_ST_COMPLETE) keep(p.get_payload());
        }
        r.states.push_back(st);
    }
    return r;
}

std::vector<ChunkCase> chunk_cases() {
    const Bytes b12 = bin_frame({1, 2}, false), b34 = bin_frame({3, 4}, true);
    const Bytes b12_head(b12.begin(), b12.begin() + 4), b12_tail(b12.begin() + 4, b12.end());
    return {
        {"ascii_frames_sharing_a_chunk", false, 50, {{1000, text(":0102FD\r\n:0304F9\r\n")}}, {{1, 2}, {3, 4}}},
        {"ascii_split_within_the_time_out", false, 50, {{1000, text(":01")}, {1040, text("02FD\r\n")}}, {{1, 2}}},
        {"ascii_split_at_the_limit", false, 50, {{1000, text(":01")}, {1050, text("02FD\r\n")}}, {{1, 2}}},
        {"ascii_time_out_between_chunks", false, 50,
         {{1000, text(":01")}, {1052, text("02FD\r\n:0304F9\r\n")}}, {{3, 4}}},
        {"ascii_frame_after_a_completed_one_times_out", false, 50,
         {{1000, text(":0102FD\r\n:03")}, {1100, text("04F9\r\n")}}, {{1, 2}}},
        {"ascii_untimed_split_over_a_long_gap", false, 0, {{1000, text(":01")}, {9000, text("02FD\r")}}, {{1, 2}}},
        {"ascii_bad_checksum_then_frame", false, 50, {{1000, text(":0102FE\r:01")}, {1020, text("02FD\r")}}, {{1, 2}}},
        {"binary_split_within_the_time_out", true, 50, {{1000, b12_head}, {1030, b12_tail}}, {{1, 2}}},
        {"binary_time_out_between_chunks", true, 50, {{1000, b12_head}, {1060, cat(b12_tail, b34)}}, {{3, 4}}},
        {"binary_frames_sharing_a_chunk", true, 50, {{1000, cat(cat(b12, {0x04}), b34)}}, {{1, 2}, {3, 4}}},
    };
}

class ChunkFeed : public ::testing::TestWithParam<ChunkCase> {
protected:
    void SetUp() override { ZVNSYS::TestClock::enable(1000); }
    void TearDown() override { ZVNSYS::TestClock::disable(); }
};

TEST_P(ChunkFeed, SameFramesAndStatesAsBytesAtTheChunksTime) {
    const ChunkCase& c = GetParam();
    const auto run = [&](bool chunked) {
        return c.binary ? feed<ZVNSERCMD::BinaryParser>(c, chunked) : feed<ZVNSERCMD::AsciiParser>(c, chunked);
    };
    const Fed bytes = run(false), chunks = run(true);
    EXPECT_EQ(chunks.frames, c.frames);
    EXPECT_EQ(chunks, bytes);
}

INSTANTIATE_TEST_SUITE_P(Table, ChunkFeed, ::testing::ValuesIn(chunk_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The clock is read once, when the chunk arrives: time that passes while its
// frames are handled does not run out a frame later in the same chunk.
TEST(ChunkFeed, BytesOfOneChunkShareItsTime) {
    ZVNSYS::TestClock::enable(1000);
    ZVNSERCMD::AsciiParser p(64, 50);
    const Bytes in = text(":0102FD\r:0304F9\r");
    std::vector<Bytes> frames;
    ZVNSERCMD::feed_chunk(p, in.data(), in.size(), [&](const ZVNSERCMD::Payload& pl) {
        frames.emplace_back(pl.begin(), pl.end());
        ZVNSYS::TestClock::advance(100);
    });
    EXPECT_EQ(frames, (std::vector<Bytes>{{1, 2}, {3, 4}}));
    ZVNSYS::TestClock::disable();
}

} // namespace
