// Arbitrary bytes (or wide characters) into an LCD console with a real font,
// refreshed as they arrive, then resized and restored from a saved screen.
// Drawn consoles are small, so that painting does not crowd out the escape
// sequences; a text-only console (bit 6 of the mode) takes the full size
// range, its refreshes drawing nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/lcd/zvn_m5console.hpp"
#include "core/utils/zvn_buffer.hpp"

namespace {

struct Setup {
    Setup() {
        ZVNFONT::createFontShinonome16_std(10, 0, 0, 0);
        ZVNFONT::createFontMP10_std(11, 0, 0, 0x300);
        ZVNFONT::createFontMP12_std(12, 2, 1, 0);
        ZVNFONT::createFontShinonome16_full(13, 4, 2, 0x100);
    }
};

void check(const ZVNTERM::ITerm& t) {
    if (t.cursor_row() < 0 || t.cursor_row() > t.last_row()) std::abort();
    for (int r = 0; r < t.rows(); r++)
        if (t.line(r).length() > t.cols()) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Setup setup;
    static ZVNARD::M5Stack dev;
    if (size < 8) return 0;

    const uint8_t mode = data[6];
    const bool drawn = !(mode & 0x40);
    const uint8_t max_cols = uint8_t(data[0] % 120 + 1);
    const uint8_t max_rows = uint8_t(data[1] % 64 + 1);
    // Drawn: up to about 12 x 3 cells of the smaller fonts, partly off the
    // LCD at times; text only: up to the whole range of sizes.
    const ZVNARD::Rect rect = drawn ? ZVNARD::Rect{int16_t(int8_t(data[2]) * 6), int16_t(int8_t(data[3]) * 4),
                                                   uint16_t(data[4] % 96), uint16_t(data[5] % 48)}
                                    : ZVNARD::Rect{int16_t(int8_t(data[2]) * 6), int16_t(int8_t(data[3]) * 4),
                                                   uint16_t(data[4] * 3), uint16_t(data[5] * 2)};
    const uint8_t font = uint8_t(10 + (data[7] & 3));
    data += 8;
    size -= 8;

    ZVNARD::ZVNTerm_M5_Console t(max_cols, max_rows, rect, &dev);
    t.set_visible(drawn);
    t.set_font(font);
    t.auto_wrap = mode & 1;
    t.cursor_mode = uint8_t((mode >> 1) % 3);
    if (mode & 8) t.set_view(int16_t(size % 29), int16_t(size % 31), rect.w, rect.h);
    t.refresh_full();

    const bool wide = mode & 0x80;
    for (size_t i = 0; i < size; i++) {
        if (wide && i + 1 < size) {
            t.write_w(wchar_t(data[i] | (data[i + 1] << 8)));
            i++;
        } else {
            t(char(data[i]));
        }
        if ((i & 511) == 511) {
            t.refresh();
            check(t);
        }
    }
    t.refresh();
    check(t);

    // Keep the text through a font and size change.
    const uint8_t cols = t.cols(), rows = t.rows();
    std::vector<ZVNTERM::GChar> saved(size_t(cols) * rows);
    t.get_screen_buf(saved.data());
    t.set_font(uint8_t(10 + ((mode >> 4) & 3)));
    t.set_screen_buf(saved.data(), cols, rows);
    check(t);
    t.refresh_full();

    ZVNUTILS::SmplBuf_WChar text;
    t >> text;
    for (wchar_t c : text)
        if (c == 0) std::abort(); // the copy is read as zero-terminated
    return 0;
}
