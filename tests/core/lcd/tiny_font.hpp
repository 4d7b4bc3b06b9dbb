#pragma once
// A 5 x 5 synthetic font and helpers that show frame-buffer pixels as text.
#include <string>
#include <vector>

#include "core/lcd/fonts/zvn_fonts.hpp"
#include "core/lcd/zvn_lcd.hpp"

namespace tiny {

constexpr uint16_t FG = 0xFFDF; // 'F'
constexpr uint16_t BG = 0x001F; // 'B'

// Glyphs: 'A', glyph 0 (a frame), Latin-1 0xE9, kana 0xFF71, wide U+3042,
// U+3044 and the unsupported glyph; everything else is blank.
struct Tables {
    uint8_t ascii[128 * 5] = {};
    uint8_t latin1[96 * 5] = {};
    uint8_t kana[64 * 5] = {};
    uint8_t wide[2 * 10] = {};
    uint8_t unsupported[10] = {};
    uint16_t wide_idx[2] = {0x3042, 0x3044};

    Tables() {
        const uint8_t a[5] = {0x60, 0x90, 0xF0, 0x90, 0x90};
        const uint8_t frame[5] = {0xF0, 0x90, 0x90, 0x90, 0xF0};
        const uint8_t e_acute[5] = {0x20, 0x40, 0xF0, 0x80, 0x70};
        const uint8_t ka[5] = {0xF0, 0x10, 0x60, 0x40, 0x80};
        for (int i = 0; i < 5; i++) {
            ascii['A' * 5 + i] = a[i];
            ascii[i] = frame[i];
            latin1[(0xE9 - 0xA0) * 5 + i] = e_acute[i];
            kana[(0xFF71 - 0xFF60) * 5 + i] = ka[i];
        }
        // Wide glyphs are 10 pixels: the second byte holds the last two.
        const uint8_t w0[10] = {0xFF, 0xC0, 0x80, 0x40, 0x80, 0x40, 0x80, 0x40, 0xFF, 0xC0};
        const uint8_t w1[10] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40};
        const uint8_t un[10] = {0x80, 0x40, 0x40, 0x80, 0x0C, 0x00, 0x40, 0x80, 0x80, 0x40};
        for (int i = 0; i < 10; i++) {
            wide[i] = w0[i];
            wide[10 + i] = w1[i];
            unsupported[i] = un[i];
        }
    }
};

inline const Tables& tables() {
    static const Tables t;
    return t;
}

struct Opts {
    uint8_t char_gap = 0;
    uint8_t line_gap = 0;
    uint32_t options = 0;
    bool wide = true;
    bool latin1 = true;
    bool kana = true;
};

inline ZVNFONT::FontDef make(const Opts& o = {}, uint8_t id = 0) {
    const Tables& t = tables();
    ZVNFONT::FontDef f{};
    f.id = id;
    f.width = 5;
    f.height = 5;
    f.glyph_width = 5;
    f.glyph_height = 5;
    f.char_gap = o.char_gap;
    f.line_gap = o.line_gap;
    f.options = o.options;
    f.name = "tiny 5x5";
    f.font_ascii = t.ascii;
    f.font_latin1 = o.latin1 ? t.latin1 : nullptr;
    f.font_jisx201 = o.kana ? t.kana : nullptr;
    if (o.wide) {
        f.font_wide = t.wide;
        f.font_unsupported = t.unsupported;
        f.font_wide_idx = t.wide_idx;
        f.font_wide_count = 2;
    }
    return f;
}

// Registers the font under id (the same slot when registered again).
inline void install(uint8_t id, const Opts& o = {}) {
    ZVNFONT::FontDef* slot = ZVNFONT::_queryFont(id);
    if (slot) *slot = make(o, id);
}

// One character per pixel: '.' never written, F and B the test colours,
// k black, R red, W white (0xFFFF), '?' anything else.
inline char pixel_char(const ZVNARD::RGBA& p) {
    using ZVNARD::RGBA;
    if (p.a == 0) return '.';
    if (p == RGBA::from565(FG)) return 'F';
    if (p == RGBA::from565(BG)) return 'B';
    if (p == RGBA::from565(0x0000)) return 'k';
    if (p == RGBA::from565(0xF800)) return 'R';
    if (p == RGBA::from565(0xFFFF)) return 'W';
    if (p == RGBA::from565(0x07E0)) return 'G';
    return '?';
}

inline std::vector<std::string> picture(const ZVNARD::LcdScreen& s, int x, int y, int w, int h) {
    std::vector<std::string> v;
    for (int r = y; r < y + h; r++) {
        std::string line;
        for (int c = x; c < x + w; c++) line.push_back(pixel_char(s.pixel(c, r)));
        v.push_back(line);
    }
    return v;
}

inline std::vector<std::string> picture(const ZVNARD::LcdScreen& s) { return picture(s, 0, 0, s.width, s.height); }

} // namespace tiny
