/*
 * Keeps a fixed table of fonts and finds glyph bitmaps in them. The macro-generated create
 * functions pair a family's narrow tables with one full-width subset and hand both to
 * register_font, which fills a slot of fonttbl. Readers get a font by id through queryFont and
 * then ask it for glyph pointers, which point straight into the constant tables. Unknown ids and
 * refused registrations end at defaultFont, which draws nothing.
 */
#include "core/lcd/fonts/zvn_fonts.hpp"

#include "core/lcd/fonts/zvn_font_gen.hpp"

#include <cstddef>

namespace ZVNFONT {

namespace {

constexpr const char DEFAULT_NAME[] = "(default)";

// Being constexpr, it lets defaultFont be set up at constant initialisation, before constructors
// of other globals run.
constexpr FontDef make_default() {
    FontDef f{};
    f.no_draw = 1;
    f.width = 6;
    f.height = 8;
    f.name = DEFAULT_NAME;
    return f;
}

// Narrow tables of a family and the glyph cell.
struct Family {
    uint8_t width, height, glyph_width, glyph_height;
    const uint8_t* ascii;
    const uint8_t* latin1;
    const uint8_t* jisx201;
    const uint8_t* unsupported;
};

// Full-width glyphs of one subset.
struct Subset {
    const char* name;
    const uint8_t* data;
    const uint16_t* idx;
    uint16_t count;
};

FontDef* register_font(uint8_t id, uint8_t line_gap, uint8_t char_gap, uint32_t options,
                       const Family& fam, const Subset& sub) {
    // Id 0 marks a free slot: a font stored under it would be overwritten by
    // the next registration, so it is refused.
    if (id == 0) return &defaultFont;
    // Registering an id again rewrites its slot in place, so pointers and references already
    // handed out see the new font.
    FontDef* f = _queryFont(id);
    if (f == nullptr) return &defaultFont;
    f->id = id;
    f->no_draw = 0;
    f->width = fam.width;
    f->height = fam.height;
    f->char_gap = char_gap;
    f->line_gap = line_gap;
    f->glyph_width = fam.glyph_width;
    f->glyph_height = fam.glyph_height;
    f->options = options;
    f->name = sub.name;
    f->font_ascii = fam.ascii;
    f->font_latin1 = fam.latin1;
    f->font_jisx201 = fam.jisx201;
    f->font_wide = sub.data;
    f->font_unsupported = fam.unsupported;
    f->font_wide_idx = sub.idx;
    f->font_wide_count = sub.count;
    return f;
}

} // namespace

FontDef fonttbl[FONTTBL_SIZE];
FontDef defaultFont = make_default();

void FontDef::set_default() { *this = make_default(); }

// Relies on font_wide_idx being in ascending order. With a count of 0, hi starts at -1 and the
// loop is never entered.
int FontDef::find_wide(uint16_t code) const {
    if (font_wide_idx == nullptr) return -1;
    int lo = 0, hi = int(font_wide_count) - 1;
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        uint16_t c = font_wide_idx[mid];
        if (c == code) return mid;
        if (c < code) lo = mid + 1;
        else hi = mid - 1;
    }
    return -1;
}

const uint8_t* FontDef::wide_glyph(uint16_t code) const {
    if (font_wide == nullptr || font_wide_count == 0) return nullptr;
    int i = find_wide(code);
    if (i < 0) return font_unsupported;
    // Two bytes per row: index 3 in a font 12 rows high starts at 3 * 12 * 2 = 72.
    return font_wide + size_t(i) * glyph_height * 2;
}

const uint8_t* FontDef::narrow_glyph(uint16_t code) const {
    if (font_ascii == nullptr) return nullptr;
    // With 12 rows per glyph, code 0x41 starts at byte 65 * 12 = 780.
    if (code < 0x80) return font_ascii + size_t(code) * glyph_height;
    if (code >= 0xA0 && code <= 0xFF && font_latin1 != nullptr)
        return font_latin1 + size_t(code - 0xA0) * glyph_height;
    // The table begins at 0xFF60, one before the first code accepted here, so 0xFF61 is glyph 1.
    if (code >= 0xFF61 && code <= 0xFF9F && font_jisx201 != nullptr)
        return font_jisx201 + size_t(code - 0xFF60) * glyph_height;
    return font_ascii;
}

// The scan does not stop at a free slot, because the id may sit further on and must win to avoid a
// second copy.
FontDef* _queryFont(uint8_t id) {
    FontDef* free_slot = nullptr;
    for (auto& f : fonttbl) {
        if (f.id == id) return &f;
        if (f.id == 0 && free_slot == nullptr) free_slot = &f;
    }
    return free_slot;
}

const FontDef& queryFont(uint8_t id) {
    if (id != 0) {
        for (const auto& f : fonttbl)
            if (f.id == id) return f;
        // Registration can return a writable pointer to defaultFont, so it is restored here if a
        // caller made it drawable or gave it a zero size.
        if (defaultFont.no_draw == 0 || defaultFont.width == 0 || defaultFont.height == 0)
            defaultFont.set_default();
    }
    return defaultFont;
}

// W and H serve as both cell and glyph size, so these glyphs fill their cells.
#define ZVNFONT_FAMILY(F, W, H)                                                          \
    constexpr Family fam_##F{W, H, W, H, font_##F##r, font_##F##r_latin1ex,              \
                             font_##F##r_jisx201, font_##F##k_unsupported};
// With F = MP10 and S = std this defines createFontMP10_std over font_MP10k_std_data and its
// index.
#define ZVNFONT_SUBSET(F, S)                                                             \
    FontDef* createFont##F##_##S(uint8_t id, uint8_t line_gap, uint8_t char_gap,         \
                                 uint32_t options) {                                     \
        static constexpr Subset sub{gen::F##_##S##_name, font_##F##k_##S##_data,         \
                                    font_##F##k_##S##_idx, gen::F##_##S##_count};        \
        return register_font(id, line_gap, char_gap, options, fam_##F, sub);             \
    }
#define ZVNFONT_FAMILY_SUBSETS(F, W, H)                                                  \
    ZVNFONT_FAMILY(F, W, H)                                                              \
    ZVNFONT_SUBSET(F, mini)                                                              \
    ZVNFONT_SUBSET(F, std)                                                               \
    ZVNFONT_SUBSET(F, full)

// Widths stay within 8 pixels because a narrow glyph row is a single byte.
ZVNFONT_FAMILY_SUBSETS(Shinonome12, 6, 12)
ZVNFONT_FAMILY_SUBSETS(Shinonome14, 7, 14)
ZVNFONT_FAMILY_SUBSETS(Shinonome16, 8, 16)
ZVNFONT_FAMILY_SUBSETS(MP10, 5, 10)
ZVNFONT_FAMILY_SUBSETS(MP12, 6, 12)

FontDef* createFontLcd8x6(uint8_t id, uint8_t line_gap, uint8_t char_gap, uint32_t options) {
    // Glyphs have 7 rows in a cell of 8, so drawChar leaves the last row without set bits. With no
    // full-width table, wide_glyph returns null.
    static constexpr Family fam{6, 8, 6, 7, font_8x6, nullptr, nullptr, nullptr};
    static constexpr Subset sub{"Lcd 8x6", nullptr, nullptr, 0};
    return register_font(id, line_gap, char_gap, options, fam, sub);
}

} // namespace ZVNFONT
