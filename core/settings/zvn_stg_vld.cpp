// Validators of entered values and the text helpers they use.
#include <cstdio>
#include <cstring>

#include "core/settings/zvn_stg.hpp"

namespace {

// A buffer whose first byte is 0 counts as empty whatever its length says. The validators take
// empty input as a request for the default, not as an error.
bool s_bEmpty(const ZVN_tsBuffer* t) { return !t || !t->pu8buff || t->u8bufflen == 0 || t->pu8buff[0] == 0; }

const char* s_text(const ZVN_tsBuffer* t) { return reinterpret_cast<const char*>(t->pu8buff); }

// Copies the text (at most 31 bytes) into a terminated local buffer.
void s_vCopy(char (&dst)[32], const ZVN_tsBuffer* t) {
    size_t n = 0;
    while (n < t->u8bufflen && n < sizeof dst - 1 && t->pu8buff[n]) {
        dst[n] = char(t->pu8buff[n]);
        n++;
    }
    dst[n] = 0;
}

// Copies the default by the datum's own type and skips the range checks, so a table default is
// accepted even outside u32Min to u32Max.
uint32_t s_u32RestoreDefault(const ZVNSTG_tsElementDef* def, ZVNSTG_tsDatum* d) {
    ZVNSTG_vSetUDatumFrUDatum(d->u8Type, &d->uDatum, &def->sDatum.uDatum);
    return ZVNSTG_OK;
}

// Cuts the text to the capacity less one so the terminator always fits; u8bufflen does not count
// that terminator. A capacity of 0 is refused first because the subtraction would wrap.
uint32_t s_u32PutText(ZVN_tsBuffer* t, const char* s) {
    if (!t || !t->pu8buff || t->u8bufflen_max == 0) return 0;
    size_t n = std::strlen(s);
    if (n > t->u8bufflen_max - 1u) n = t->u8bufflen_max - 1u;
    std::memcpy(t->pu8buff, s, n);
    t->pu8buff[n] = 0;
    t->u8bufflen = uint8_t(n);
    return ZVNSTG_OK;
}

} // namespace

// Splits in place: separators in the caller's text become 0 and the tokens point into it, so that
// text must be writable and outlive them. When the array is full, the rest stays unsplit in the
// last token.
uint8_t ZVNSTR_u8SplitTokens(char* text, uint8_t u8len, char** apTokens, uint8_t u8maxTokens) {
    if (!text || u8len == 0 || text[0] == 0 || u8maxTokens == 0) return 0;
    uint8_t n = 0;
    apTokens[n++] = text;
    // The test on i + 1 keeps each new token start within u8len. Callers pass the string length
    // plus one, so a trailing comma yields an empty token that points at the terminator.
    for (unsigned i = 0; i + 1 < u8len && text[i] && n < u8maxTokens; i++) {
        if (text[i] == ',' || text[i] == '.') {
            text[i] = 0;
            apTokens[n++] = text + i + 1;
        }
    }
    return n;
}

// Stops at the first character that is no hex digit, so "1Fg" gives 0x1F and text without leading
// digits gives 0. Beyond eight digits the upper ones are shifted out.
uint32_t ZVNSTR_u32HexstrToNum(const char* text, uint8_t u8len) {
    uint32_t v = 0;
    for (unsigned i = 0; text && i < u8len && text[i]; i++) {
        char c = text[i];
        if (c >= '0' && c <= '9') v = v << 4 | uint32_t(c - '0');
        else if (c >= 'A' && c <= 'F') v = v << 4 | uint32_t(c - 'A' + 10);
        else if (c >= 'a' && c <= 'f') v = v << 4 | uint32_t(c - 'a' + 10);
        else break;
    }
    return v;
}

// Digits are summed unsigned so that values above the int32_t range keep their bits: "4000000000"
// comes back negative, and the cast to uint32_t in the range validator restores 4000000000.
int32_t ZVNSTR_i32DecstrToNum(const char* text, uint8_t u8len) {
    if (!text) return 0;
    unsigned i = 0;
    bool neg = false;
    if (u8len && text[0] == '-') {
        neg = true;
        i = 1;
    }
    uint32_t v = 0;
    for (; i < u8len && text[i] >= '0' && text[i] <= '9'; i++) v = v * 10u + uint32_t(text[i] - '0');
    return int32_t(neg ? 0u - v : v);
}

// Parses only; any other mode returns 0. A value outside the limits leaves the datum as it was.
uint32_t ZVNSTGS_VLD_u32MinMax(const ZVNSTG_tsElementDef* pDef, ZVNSTG_tsDatum* pDatum, uint16_t u16mode,
                               ZVN_tsBuffer* pText) {
    if (u16mode != ZVNSTGS_VLD_MODE_PARSE || !pDef || !pDatum) return 0;
    if (s_bEmpty(pText)) return s_u32RestoreDefault(pDef, pDatum);
    uint32_t v;
    // The mask removes the formatter flag, leaving the input kind. The three decimal kinds are
    // parsed alike, without scaling.
    switch (pDef->u8InputType & 0x7F) {
    case ZVNSTG_INPUT_HEX: v = ZVNSTR_u32HexstrToNum(s_text(pText), pText->u8bufflen); break;
    case ZVNSTG_INPUT_DEC: case ZVNSTG_INPUT_DEC10: case ZVNSTG_INPUT_DEC100:
        v = uint32_t(ZVNSTR_i32DecstrToNum(s_text(pText), pText->u8bufflen));
        break;
    default: return 0;
    }
    uint8_t type = pDatum->u8Type;
    // The limits are stored as raw bits, so signed types must be compared as int32_t. With a
    // minimum of -10 (0xFFFFFFF6) and a maximum of 10, an unsigned comparison would reject an
    // entry of 5.
    bool inside = (type == ZVNSTG_TYPE_U8 || type == ZVNSTG_TYPE_U16 || type == ZVNSTG_TYPE_U32)
                      ? (v >= pDef->u32Min && v <= pDef->u32Max)
                      : (int32_t(v) >= int32_t(pDef->u32Min) && int32_t(v) <= int32_t(pDef->u32Max));
    if (!inside) return 0;
    ZVNSTG_vSetUDatumFrU32(type, &pDatum->uDatum, v);
    return ZVNSTG_OK;
}

// Copies into the storage the datum already points to, which must hold at least the table row's
// u8Len bytes. The row supplies the capacity because the datum's own u8Len is overwritten with the
// current text length.
uint32_t ZVNSTGS_VLD_u32String(const ZVNSTG_tsElementDef* pDef, ZVNSTG_tsDatum* pDatum, uint16_t u16mode,
                               ZVN_tsBuffer* pText) {
    if (u16mode != ZVNSTGS_VLD_MODE_PARSE || !pDef || !pDatum || !pDatum->uDatum.pu8) return 0;
    uint8_t cap = pDef->sDatum.u8Len;
    const char* src = s_bEmpty(pText) ? pDef->sDatum.uDatum.pcstr : s_text(pText);
    size_t len = 0;
    size_t lim = s_bEmpty(pText) ? cap : pText->u8bufflen;
    while (src && len < lim && src[len]) len++;
    // Entered text is measured in full and refused when too long, never cut; a default is measured
    // only up to cap and so passes.
    if (len > cap) return 0;
    std::memcpy(pDatum->uDatum.pu8, src, len);
    // A text that fills the storage has no terminator, so readers must go by u8Len.
    if (len < cap) pDatum->uDatum.pu8[len] = 0;
    pDatum->u8Len = uint8_t(len);
    return ZVNSTG_OK;
}

uint32_t ZVNSTGS_VLD_u32AppId(const ZVNSTG_tsElementDef* pDef, ZVNSTG_tsDatum* pDatum, uint16_t u16mode,
                              ZVN_tsBuffer* pText) {
    if (u16mode != ZVNSTGS_VLD_MODE_PARSE || !pDef || !pDatum) return 0;
    if (pDatum->u8Type != ZVNSTG_TYPE_U32 && pDatum->u8Type != ZVNSTG_TYPE_I32) return 0;
    if (s_bEmpty(pText)) return s_u32RestoreDefault(pDef, pDatum);
    uint32_t v = ZVNSTR_u32HexstrToNum(s_text(pText), pText->u8bufflen);
    uint32_t hi = v >> 16, lo = v & 0xFFFF;
    // Both 16-bit halves must lie in 0x0001 to 0xFFFE, so 0x12340000 is refused for its low half.
    // The element's u32Min and u32Max are not consulted.
    if (hi < 0x0001 || hi > 0xFFFE || lo < 0x0001 || lo > 0xFFFE) return 0;
    ZVNSTG_vSetUDatumFrU32(pDatum->u8Type, &pDatum->uDatum, v);
    return ZVNSTG_OK;
}

// Converts between a list of numbers 11 to 26 and a bit mask in which bit 0 stands for 11 and bit
// 15 for 26: "11,15" becomes 0x0011. Formatting an empty mask fails.
uint32_t ZVNSTGS_VLD_u32ChList(const ZVNSTG_tsElementDef* pDef, ZVNSTG_tsDatum* pDatum, uint16_t u16mode,
                               ZVN_tsBuffer* pText) {
    if (!pDef || !pDatum) return 0;
    if (u16mode == ZVNSTGS_VLD_MODE_FORMAT) {
        uint32_t mask = ZVNSTG_u32GetU32FrUDatum(pDatum->u8Type, &pDatum->uDatum) & 0xFFFF;
        if (!mask) return 0;
        // All sixteen numbers need 47 characters with their commas, so the list fits.
        char out[64];
        size_t n = 0;
        for (int ch = 11; ch <= 26; ch++)
            if (mask & (1u << (ch - 11))) n += size_t(std::snprintf(out + n, sizeof out - n, n ? ",%d" : "%d", ch));
        return s_u32PutText(pText, out);
    }
    if (u16mode != ZVNSTGS_VLD_MODE_PARSE) return 0;
    if (s_bEmpty(pText)) return s_u32RestoreDefault(pDef, pDatum);
    char buf[32];
    s_vCopy(buf, pText);
    char* tok[3];
    // Number parsing stops at a separator, so whatever follows the third number is ignored:
    // "11,12,13,14" selects 11 to 13.
    uint8_t n = ZVNSTR_u8SplitTokens(buf, uint8_t(std::strlen(buf) + 1), tok, 3);
    uint32_t mask = 0;
    for (uint8_t i = 0; i < n; i++) {
        int32_t ch = ZVNSTR_i32DecstrToNum(tok[i], uint8_t(std::strlen(tok[i])));
        // Numbers out of range are skipped; the entry fails only if none is left.
        if (ch >= 11 && ch <= 26) mask |= 1u << (ch - 11);
    }
    if (!mask) return 0;
    ZVNSTG_vSetUDatumFrU32(pDatum->u8Type, &pDatum->uDatum, mask);
    return ZVNSTG_OK;
}

// Packs the baud rate in hundreds into bits 0 to 11, parity into bits 12 and 13, two stop bits
// into bit 14 and seven data bits into bit 15. "115200,7E2" gives 1152 (0x480) plus 0xE000, so
// 0xE480, and formats back to the same text.
uint32_t ZVNSTGS_VLD_u32UartBaudOpt(const ZVNSTG_tsElementDef* pDef, ZVNSTG_tsDatum* pDatum, uint16_t u16mode,
                                    ZVN_tsBuffer* pText) {
    if (!pDef || !pDatum) return 0;
    if (u16mode == ZVNSTGS_VLD_MODE_FORMAT) {
        uint32_t v = ZVNSTG_u32GetU32FrUDatum(pDatum->u8Type, &pDatum->uDatum);
        static const char par[] = {'N', 'O', 'E', 0x40};
        char out[32];
        std::snprintf(out, sizeof out, "%d00,%c%c%c", int(v & 0x0FFF), (v & 0x8000) ? '7' : '8',
                      par[(v >> 12) & 3], (v & 0x4000) ? '2' : '1');
        return s_u32PutText(pText, out);
    }
    if (u16mode != ZVNSTGS_VLD_MODE_PARSE) return 0;
    if (s_bEmpty(pText)) return s_u32RestoreDefault(pDef, pDatum);
    char buf[32];
    s_vCopy(buf, pText);
    char* tok[2];
    uint8_t n = ZVNSTR_u8SplitTokens(buf, uint8_t(std::strlen(buf) + 1), tok, 2);
    int32_t baud = ZVNSTR_i32DecstrToNum(tok[0], uint8_t(std::strlen(tok[0])));
    // The division drops the last two digits, so 9650 is stored as 9600. The upper limit of 2499
    // also keeps the value clear of the option bits from 12 up.
    int32_t hundreds = baud / 100;
    if (hundreds < 96 || hundreds > 2499) return 0;
    uint32_t v = uint32_t(hundreds);
    // The option bits start clear, so anything not mentioned means 8, N or 1. The characters may
    // come in any order, and a later one overrides an earlier one of its group.
    if (n > 1) {
        const char* o = tok[1];
        if (std::strlen(o) > 3) return 0;
        for (; *o; o++) {
            switch (*o) {
            case '8': v &= ~0x8000u; break;
            case '7': v |= 0x8000u; break;
            case '1': v &= ~0x4000u; break;
            case '2': v |= 0x4000u; break;
            case 'N': case 'n': v &= ~0x3000u; break;
            case 'O': case 'o': v = (v & ~0x3000u) | 0x1000u; break;
            case 'E': case 'e': v = (v & ~0x3000u) | 0x2000u; break;
            default: return 0;
            }
        }
    }
    ZVNSTG_vSetUDatumFrU32(pDatum->u8Type, &pDatum->uDatum, v);
    return ZVNSTG_OK;
}
