// Byte streams through the binary frame parser (with and without a
// time-out), checked against the plain-function parser and against a parser
// fed in received chunks; every completed payload is written back out and
// must read back the same.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/sercmd/zvn_sercmd.hpp"
#include "tests/fuzz/fuzz_chunks.hpp"

namespace {

struct StrOut : ZVN::IStreamOut {
    std::string s;
    ZVN::IStreamOut& operator()(char c) override { s += c; return *this; }
};

void check(bool ok) { if (!ok) std::abort(); }

void round_trip(const ZVNSERCMD::Payload& pl) {
    StrOut out;
    ZVNSERCMD::BinaryParser::s_vOutput(pl, out);
    ZVNSERCMD::BinaryParser rx(pl.length() + 1);
    uint8_t st = 0;
    for (char c : out.s) if ((st = rx._u8Parse(uint8_t(c))) & 0x80) break;
    if (pl.length() == 0) return; // a zero length starts no frame
    check(st == ZVNSERCMD::E_ST_COMPLETE);
    check(rx.get_payload().length() == pl.length());
    for (uint32_t i = 0; i < pl.length(); i++) check(rx.get_payload()[int(i)] == pl[int(i)]);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // First byte: the capacity, and whether there is a time-out.
    static const uint16_t caps[] = {4, 16, 300, 2048};
    uint16_t cap = caps[data[0] & 3];
    bool timed = data[0] & 4;
    data++;
    size--;

    ZVNSYS::TestClock::enable(0);
    ZVNSERCMD::BinaryParser p(cap, timed ? 50 : 0);
    std::vector<uint8_t> buf(cap);
    ZVNSERCMD_tsSerCmd rec;
    ZVNSERCMD_Binary_vInit(&rec, buf.data(), cap, timed ? 50 : 0);
    ChunkSide<ZVNSERCMD::BinaryParser> chunks(cap, timed ? 50 : 0);
    std::vector<std::vector<uint8_t>> frames;

    int jumps = 0;
    for (size_t i = 0; i < size; i++) {
        // With a time-out, a byte 0xFE followed by 0xFD moves the clock
        // instead of being fed (so that most bytes still are frame bytes).
        if (timed && data[i] == 0xFE && i + 1 < size && data[i + 1] == 0xFD) {
            chunks.flush();
            if (jumps++ < 2) ZVNSYS::TestClock::advance(26);
            i++;
            continue;
        }
        jumps = 0;
        chunks.push(data[i]);
        uint8_t a = p._u8Parse(data[i]);
        uint8_t b = rec.u8Parse(&rec, data[i]);
        check(a == b);
        check(p.get_payload().length() <= cap);
        if (a == ZVNSERCMD::E_ST_COMPLETE) {
            check(rec.u16len == p.get_payload().length());
            frames.emplace_back(p.get_payload().begin(), p.get_payload().end());
            round_trip(p.get_payload());
        }
    }
    chunks.flush();
    check(chunks.frames == frames);
    check(chunks.p.get_state() == p.get_state());
    ZVNSYS::TestClock::disable();
    return 0;
}
