#pragma once
// Byte streams through an ASCII frame parser: the states they pass through and
// the payload they leave. Shared by the class and the plain-function parser.
#include <optional>
#include <string>
#include <vector>

#include "tests/core/sercmd/sercmd_test_util.hpp"
#include "tests/support/zvn_packet_fixture.hpp"

namespace sercmd_test {

struct AsciiCase {
    const char* name;
    uint16_t capacity;
    std::string input;
    std::vector<uint8_t> runs;    // states after each byte, repeats folded
    std::optional<Bytes> payload; // checked when set
    uint16_t timeout = 0;
    size_t advance_before = 0;    // clock jump before this input index (0: none)
    uint32_t advance_ms = 0;
};

inline Bytes iota_bytes(size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; i++) b[i] = uint8_t(i * 7 + 1);
    return b;
}

inline std::vector<AsciiCase> ascii_cases() {
    using ZVNTEST::ascii_frame;
    using ZVNTEST::ascii_frame_x;
    const std::string f255 = ascii_frame(iota_bytes(255));
    return {
        {"valid_crlf_lf_goes_idle", 256, ":0102FD\r\n", {2, 0x80, 0}, Bytes{1, 2}},
        {"valid_lf_only", 256, ":0102FD\n", {2, 0x80}, Bytes{1, 2}},
        {"garbage_before_is_dropped", 256, "zz\r\n0102FD:0102FD\r", {0, 2, 0x80}, Bytes{1, 2}},
        {"bad_checksum_keeps_all_bytes", 256, ":0102FE\r", {2, 0x82}, Bytes{1, 2, 0xFE}},
        {"two_digits_is_short", 256, ":01\r", {2, 0x81}, std::nullopt},
        {"odd_digit_count", 256, ":010\r", {2, 0x81}, std::nullopt},
        {"empty_body", 256, ":\r", {2, 0x81}, std::nullopt},
        {"x_ending_unchecked", 256, ":0102X", {2, 0x80}, Bytes{1, 2}},
        {"x_with_no_digits_ignored", 256, ":X0102FD\r", {2, 0x80}, Bytes{1, 2}},
        {"x_after_odd_count_ignored", 256, ":010X2FD\r", {2, 0x80}, Bytes{1, 2}},
        {"lowercase_digit_abandons", 256, ":01fd\r", {2, 0}, std::nullopt},
        {"control_byte_abandons", 256, std::string(":01\0" "02FD\r", 9), {2, 0}, std::nullopt},
        {"mid_frame_colon_is_no_start", 256, ":0102:0304FB\r", {2, 0}, std::nullopt},
        {"mid_frame_colon_then_next_frame", 256, ":0102:0304FB\r:0304F9\r", {2, 0, 2, 0x80}, Bytes{3, 4}},
        {"next_frame_right_after_complete", 256, ":0102FD\r:0304F9\r", {2, 0x80, 2, 0x80}, Bytes{3, 4}},
        {"next_frame_right_after_error", 256, ":01\r:0102FD\r", {2, 0x81, 2, 0x80}, Bytes{1, 2}},
        {"byte_after_error_dropped", 256, ":01\rA", {2, 0x81, 0}, std::nullopt},
        // Capacity n: a checked frame carries n-1 bytes, an X frame n.
        {"cap4_checked_3_bytes", 4, ascii_frame({1, 2, 3}), {2, 0x80, 0}, Bytes{1, 2, 3}},
        {"cap4_checked_4_bytes_fails_on_lrc", 4, ascii_frame({1, 2, 3, 4}).substr(0, 10), {2, 0x81}, std::nullopt},
        {"cap4_x_4_bytes", 4, ascii_frame_x({1, 2, 3, 4}), {2, 0x80}, Bytes{1, 2, 3, 4}},
        {"cap4_x_5_bytes", 4, ascii_frame_x({1, 2, 3, 4, 5}), {2, 0x81, 0}, std::nullopt},
        {"cap256_checked_255_bytes", 256, f255, {2, 0x80, 0}, iota_bytes(255)},
        {"cap256_checked_256_bytes", 256, ascii_frame(iota_bytes(256)), {2, 0x81, 0}, std::nullopt},
        // Time-out 100 ms from the colon (2 ms resolution: 102 is the first expiry).
        {"timeout_not_reached_at_limit", 256, ":0102FD\r", {2, 0x80}, Bytes{1, 2}, 100, 3, 100},
        {"timeout_drops_open_frame", 256, ":0102FD\r", {2, 0}, std::nullopt, 100, 3, 102},
        {"timeout_then_colon_starts", 256, ":01:0102FD\r", {2, 0x80}, Bytes{1, 2}, 100, 3, 102},
        {"no_timeout_when_zero", 256, ":0102FD\r", {2, 0x80}, Bytes{1, 2}, 0, 3, 60000},
    };
}

} // namespace sercmd_test
