#pragma once
// A second parser fed the same stream in received chunks (cut where the
// caller moves the clock, and every 61 bytes), collecting its frames so the
// caller can compare them with those of its byte-by-byte parser.
#include <cstdint>
#include <vector>

#include "core/sercmd/zvn_sercmd.hpp"

template <class P>
struct ChunkSide {
    P p;
    std::vector<uint8_t> pending;
    std::vector<std::vector<uint8_t>> frames;

    ChunkSide(uint16_t cap, uint16_t timeout) : p(cap, timeout) {}
    void flush() {
        ZVNSERCMD::feed_chunk(p, pending.data(), pending.size(), [this](const ZVNSERCMD::Payload& pl) {
            frames.emplace_back(pl.begin(), pl.end());
        });
        pending.clear();
    }
    void push(uint8_t b) {
        pending.push_back(b);
        if (pending.size() == 61) flush();
    }
};
