#pragma once
// Small pieces the packet viewers share.
#include <cstdint>

#include "core/utils/zvn_lang.hpp"

namespace ZVNVIEW {

// A Japanese/English pair of UTF-8 texts or formats.
struct ML_U8 {
    const char* str[2];
    const char* get() const { return str[ZVN::g_lang == 1 ? 1 : 0]; }
};

// A reception time in program milliseconds as seconds with one decimal,
// rounded to the nearest tenth and wrapping after 10,000 s.
struct Tenths {
    uint32_t whole, tenth;
};
constexpr Tenths time_tenths(uint32_t ms) {
    const uint32_t t = uint32_t((uint64_t(ms) + 50) % 10000000u);
    return {t / 1000, (t % 1000) / 100};
}

} // namespace ZVNVIEW
