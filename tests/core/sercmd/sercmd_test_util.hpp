#pragma once
// Helpers shared by the framing tests.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/utils/zvn_stream.hpp"

namespace sercmd_test {

using Bytes = std::vector<uint8_t>;

// Collects written bytes.
struct StrOut : ZVN::IStreamOut {
    std::string s;
    ZVN::IStreamOut& operator()(char c) override { s += c; return *this; }
};

// Feeds each byte and returns the states with consecutive repeats folded.
inline std::vector<uint8_t> state_runs(const std::string& in, const std::function<uint8_t(uint8_t)>& feed) {
    std::vector<uint8_t> runs;
    for (char c : in) {
        uint8_t st = feed(uint8_t(c));
        if (runs.empty() || runs.back() != st) runs.push_back(st);
    }
    return runs;
}

inline std::string bytes_str(const Bytes& b) { return std::string(b.begin(), b.end()); }

} // namespace sercmd_test
