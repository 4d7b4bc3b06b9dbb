/*
 * Supplies binary byte streams with the state runs and payloads a parser should produce from them.
 * bin_frame() builds a frame in either length form, with a right or wrong XOR, and cat() puts
 * further bytes before or after it. In the runs, 1 and 2 follow the two header bytes, 3 the first
 * half of a two-byte length, 4 means payload is still due, 5 that only the XOR is due, and 0x80
 * and above end the frame.
 */
#pragma once
// Byte streams through a binary frame parser. Shared by the class and the
// plain-function parser.
#include <optional>
#include <string>
#include <vector>

#include "tests/core/sercmd/sercmd_test_util.hpp"

namespace sercmd_test {

struct BinaryCase {
    const char* name;
    uint16_t capacity;
    Bytes input;
    // Consecutive repeats are folded: a three-byte payload gives 1, 2, 4, 4, 4, 5, 0x80, written
    // here as 1, 2, 4, 5, 0x80.
    std::vector<uint8_t> runs;
    std::optional<Bytes> payload;
};

// A5 5A, length in the given form, payload, XOR.
inline Bytes bin_frame(const Bytes& payload, bool two_byte_len, bool good_xor = true) {
    Bytes b{0xA5, 0x5A};
    size_t n = payload.size();
    if (two_byte_len) {
        // The top bit marks the two-byte form and leaves 15 bits for the length, so 3 becomes 80
        // 03. A one-byte length must therefore stay below 0x80.
        b.push_back(uint8_t(0x80 | (n >> 8)));
        b.push_back(uint8_t(n));
    } else {
        b.push_back(uint8_t(n));
    }
    uint8_t x = 0;
    for (uint8_t c : payload) { b.push_back(c); x ^= c; }
    b.push_back(good_xor ? x : uint8_t(x ^ 1));
    return b;
}

inline Bytes cat(Bytes a, const Bytes& b) { a.insert(a.end(), b.begin(), b.end()); return a; }

inline std::vector<BinaryCase> binary_cases() {
    return {
        {"one_byte_length", 16, bin_frame({1, 2, 3}, false), {1, 2, 4, 5, 0x80}, Bytes{1, 2, 3}},
        {"two_byte_length", 16, bin_frame({1, 2, 3}, true), {1, 2, 3, 4, 5, 0x80}, Bytes{1, 2, 3}},
        {"bad_xor", 16, bin_frame({1, 2, 3}, false, false), {1, 2, 4, 5, 0x82}, std::nullopt},
        {"bad_second_header_byte", 16, {0xA5, 0x5B, 0x01}, {1, 0x81, 0}, std::nullopt},
        {"zero_one_byte_length", 16, {0xA5, 0x5A, 0x00}, {1, 2, 0x81}, std::nullopt},
        {"zero_two_byte_length", 16, {0xA5, 0x5A, 0x80, 0x00}, {1, 2, 3, 0x81}, std::nullopt},
        {"one_byte_length_at_capacity", 4, bin_frame({1, 2, 3, 4}, false), {1, 2, 4, 5, 0x80}, Bytes{1, 2, 3, 4}},
        {"one_byte_length_over_capacity", 4, bin_frame({1, 2, 3, 4, 5}, false), {1, 2, 0x81, 0}, std::nullopt},
        {"two_byte_length_over_capacity", 4, bin_frame({1, 2, 3, 4, 5}, true), {1, 2, 3, 0x81, 0}, std::nullopt},
        {"max_length_over_capacity", 512, {0xA5, 0x5A, 0xFF, 0xFF}, {1, 2, 3, 0x81}, std::nullopt},
        {"trailer_only_resets", 16, cat(bin_frame({9}, false), {0x04}), {1, 2, 4, 5, 0x80, 0}, Bytes{9}},
        {"garbage_then_frame", 16, cat({0x00, 0x5A, 0xFF}, bin_frame({7}, true)), {0, 1, 2, 3, 4, 5, 0x80}, Bytes{7}},
        {"header_byte_inside_payload", 16, bin_frame({0xA5, 0x5A}, false), {1, 2, 4, 5, 0x80}, Bytes{0xA5, 0x5A}},
    };
}

} // namespace sercmd_test
