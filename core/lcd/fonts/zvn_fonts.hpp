#pragma once
// Bitmap font descriptors, the font registry and the glyph tables.
//
// Glyph bitmaps: one byte per row for narrow glyphs, two bytes per row for
// full-width glyphs (first byte = left half); the most significant bit is the
// leftmost pixel.

#include <cstdint>

namespace ZVNFONT {

// Font options.
inline constexpr uint32_t OPT_DOUBLE_HEIGHT = 0x100;
inline constexpr uint32_t OPT_DOUBLE_WIDTH = 0x200;

// Registry size.
inline constexpr int FONTTBL_SIZE = 32;

struct FontDef {
    uint8_t id = 0;            // registry key; 0 = free slot (and the default font)
    uint8_t no_draw = 0;       // 1 = text advances but nothing is drawn
    uint8_t width = 0;         // cell width of a narrow cell, pixels
    uint8_t height = 0;        // cell height, pixels
    uint8_t char_gap = 0;      // extra pixels between cells, horizontal
    uint8_t line_gap = 0;      // extra pixels between rows, vertical
    uint8_t glyph_width = 0;   // stored narrow glyph width
    uint8_t glyph_height = 0;  // rows of a stored glyph
    uint32_t options = 0;      // OPT_DOUBLE_HEIGHT | OPT_DOUBLE_WIDTH
    const char* name = "";      // description of the font
    const uint8_t* font_ascii = nullptr;     // 128 glyphs, 0x00-0x7F
    const uint8_t* font_latin1 = nullptr;    // 96 glyphs, 0xA0-0xFF (may be null)
    const uint8_t* font_jisx201 = nullptr;   // 64 glyphs, 0xFF60-0xFF9F (may be null)
    const uint8_t* font_wide = nullptr;      // count glyphs, glyph_height * 2 bytes each
    const uint8_t* font_unsupported = nullptr; // one full-width glyph for missing codes
    const uint16_t* font_wide_idx = nullptr; // count code points, ascending
    uint16_t font_wide_count = 0;      // number of full-width glyphs

    // Makes this record the default font (id 0, no-draw, 6 x 8, "(default)").
    void set_default();

    bool is_double_width() const { return (options & OPT_DOUBLE_WIDTH) != 0; }
    bool is_double_height() const { return (options & OPT_DOUBLE_HEIGHT) != 0; }
    // Pitch of a narrow cell; a full-width character takes two.
    int pitch_width() const { return width * (is_double_width() ? 2 : 1) + char_gap; }
    int pitch_height() const { return height * (is_double_height() ? 2 : 1) + line_gap; }

    // Codes 0x100 and above, except half-width kana 0xFF61-0xFF9F, are wide.
    static bool is_wide_code(uint16_t code) {
        return code >= 0x100 && !(code >= 0xFF61 && code <= 0xFF9F);
    }
    // Index of a full-width code in font_wide_idx (binary search), or -1.
    int find_wide(uint16_t code) const;
    // Full-width glyph (glyph_height * 2 bytes) of a code: its own glyph, the
    // unsupported glyph when the font lacks it, or null when the font has no
    // full-width glyphs.
    const uint8_t* wide_glyph(uint16_t code) const;
    // Narrow glyph (glyph_height bytes) of a narrow code: ASCII, Latin-1 or
    // half-width kana; codes without a glyph give ASCII glyph 0. Null when
    // the font has no ASCII table.
    const uint8_t* narrow_glyph(uint16_t code) const;
};

extern FontDef fonttbl[FONTTBL_SIZE];
extern FontDef defaultFont;

// The font of an id; id 0 and unregistered ids give defaultFont.
const FontDef& queryFont(uint8_t id);
// The slot holding the id, else the first free slot, else null.
FontDef* _queryFont(uint8_t id);

// Registration: each fills the slot of the id (the same slot when the id is
// registered again) and returns it; returns &defaultFont when the registry is
// full or the id is 0 (id 0 marks a free slot).
FontDef* createFontShinonome12_mini(uint8_t id, uint8_t line_gap, uint8_t char_gap, uint32_t options);
FontDef* createFontShinonome12_std(uint8_t id, uint8_t line_gap, uint8_t char_gap, uint32_t options);
FontDef* createFontShinonome12_full(uint8_t id, uint8_t line_gap, uint8_t char_gap, uint32_t options);
FontDef* createFontShinonome14_mini(uint8_t id, uint8_t line_gap, uint8_t char_gap, uint32_t options);
FontDef* createFontShinonome14_std(uint8_t id, uint8_t line_gap, uint8_t char_gap, uint32_t options);
FontDef* createFontShinonome14_full(uint8_t id, uint8_t line_gap, uint8_t char_gap, uint32_t options);
FontDef* createFontShinonome16_mini(uint8_t id, uint8_t line_gap, uint8_t char_gap, uint32_t options);
FontDef* createFontShinonome16_std(uint8_t id, uint8_t line_gap, uint8_t char_gap, uint32_t options);
FontDef* createFontShinonome16_full(uint8_t id, uint8_t line_gap, uint8_t char_gap, uint32_t options);
FontDef* createFontMP10_mini(uint8_t id, uint8_t line_gap, uint8_t char_gap, uint32_t options);
FontDef* createFontMP10_std(uint8_t id, uint8_t line_gap, uint8_t char_gap, uint32_t options);
FontDef* createFontMP10_full(uint8_t id, uint8_t line_gap, uint8_t char_gap, uint32_t options);
FontDef* createFontMP12_mini(uint8_t id, uint8_t line_gap, uint8_t char_gap, uint32_t options);
FontDef* createFontMP12_std(uint8_t id, uint8_t line_gap, uint8_t char_gap, uint32_t options);
FontDef* createFontMP12_full(uint8_t id, uint8_t line_gap, uint8_t char_gap, uint32_t options);
FontDef* createFontLcd8x6(uint8_t id, uint8_t line_gap, uint8_t char_gap, uint32_t options);

// Glyph tables (generated in the build from the Shinonome and M+ fonts).
extern const uint8_t font_Shinonome12r[]; // ASCII
extern const uint8_t font_Shinonome12r_latin1ex[]; // Latin-1
extern const uint8_t font_Shinonome12r_jisx201[]; // half-width kana
extern const uint8_t font_Shinonome12k_unsupported[];
extern const uint8_t font_Shinonome12k_mini_data[];
extern const uint16_t font_Shinonome12k_mini_idx[];
extern const uint8_t font_Shinonome12k_std_data[];
extern const uint16_t font_Shinonome12k_std_idx[];
extern const uint8_t font_Shinonome12k_full_data[];
extern const uint16_t font_Shinonome12k_full_idx[];

extern const uint8_t font_Shinonome14r[]; // ASCII
extern const uint8_t font_Shinonome14r_latin1ex[]; // Latin-1
extern const uint8_t font_Shinonome14r_jisx201[]; // half-width kana
extern const uint8_t font_Shinonome14k_unsupported[];
extern const uint8_t font_Shinonome14k_mini_data[];
extern const uint16_t font_Shinonome14k_mini_idx[];
extern const uint8_t font_Shinonome14k_std_data[];
extern const uint16_t font_Shinonome14k_std_idx[];
extern const uint8_t font_Shinonome14k_full_data[];
extern const uint16_t font_Shinonome14k_full_idx[];

extern const uint8_t font_Shinonome16r[]; // ASCII
extern const uint8_t font_Shinonome16r_latin1ex[]; // Latin-1
extern const uint8_t font_Shinonome16r_jisx201[]; // half-width kana
extern const uint8_t font_Shinonome16k_unsupported[];
extern const uint8_t font_Shinonome16k_mini_data[];
extern const uint16_t font_Shinonome16k_mini_idx[];
extern const uint8_t font_Shinonome16k_std_data[];
extern const uint16_t font_Shinonome16k_std_idx[];
extern const uint8_t font_Shinonome16k_full_data[];
extern const uint16_t font_Shinonome16k_full_idx[];

extern const uint8_t font_MP10r[]; // ASCII
extern const uint8_t font_MP10r_latin1ex[]; // Latin-1
extern const uint8_t font_MP10r_jisx201[]; // half-width kana
extern const uint8_t font_MP10k_unsupported[];
extern const uint8_t font_MP10k_mini_data[];
extern const uint16_t font_MP10k_mini_idx[];
extern const uint8_t font_MP10k_std_data[];
extern const uint16_t font_MP10k_std_idx[];
extern const uint8_t font_MP10k_full_data[];
extern const uint16_t font_MP10k_full_idx[];

extern const uint8_t font_MP12r[]; // ASCII
extern const uint8_t font_MP12r_latin1ex[]; // Latin-1
extern const uint8_t font_MP12r_jisx201[]; // half-width kana
extern const uint8_t font_MP12k_unsupported[];
extern const uint8_t font_MP12k_mini_data[];
extern const uint16_t font_MP12k_mini_idx[];
extern const uint8_t font_MP12k_std_data[];
extern const uint16_t font_MP12k_std_idx[];
extern const uint8_t font_MP12k_full_data[];
extern const uint16_t font_MP12k_full_idx[];

// Lcd 8x6: 128 ASCII glyphs of 6 x 7 pixels (7 bytes each) for a 6 x 8 cell.
extern const uint8_t font_8x6[];

} // namespace ZVNFONT
