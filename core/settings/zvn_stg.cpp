/*
 * Builds the working set of settings for one kind and slot from constant tables, and turns it into
 * compact byte records and back. ZVNSTG_vInit_tsFinal binds a ZVNSTG_tsFinal to the caller's
 * arrays, then ZVNSTG_u32SetSettingsToFinal picks a table row and fills in its defaults; loading
 * and saving need both steps done. Records pass through a ZVNSTG_tsSlice, a view into the payload
 * buffer that leaves the entries where they are. State bits on each datum say where its value came
 * from, and a save uses them to choose what to write.
 */
#include "core/settings/zvn_stg.hpp"

#include <cstring>

namespace {

// Gives 0 for text and unknown types, so callers also use it to test whether a type is a number.
uint8_t s_u8ValueSize(uint8_t type) {
    switch (type) {
    case ZVNSTG_TYPE_U8: case ZVNSTG_TYPE_I8: return 1;
    case ZVNSTG_TYPE_U16: case ZVNSTG_TYPE_I16: return 2;
    case ZVNSTG_TYPE_U32: case ZVNSTG_TYPE_I32: return 4;
    default: return 0;
    }
}

// Entry size of an element code (id and code bytes included), 0 when the
// code is not one a payload may carry.
unsigned s_uEntrySize(uint8_t code) {
    // Text codes have bit 7 set and the length in the low nibble: 0x85 is five characters, so the
    // entry takes 7 bytes.
    if (code & 0x80) return 2u + (code & 0x0F);
    uint8_t n = s_u8ValueSize(uint8_t(code >> 4));
    // A number code repeats its size in the low nibble, and a size that disagrees with the type in
    // the high nibble makes the entry malformed.
    return (n && n == (code & 0x0F)) ? 2u + n : 0u;
}

// Number from big-endian value bytes of a number code, sign-extended for the
// signed types.
uint32_t s_u32FromBytes(uint8_t code, const uint8_t* p) {
    uint8_t n = code & 0x0F;
    uint32_t v = 0;
    for (uint8_t i = 0; i < n; i++) v = v << 8 | p[i];
    switch (code >> 4) {
    // The narrow cast restores the sign: for a one-byte signed value 0xFE becomes 0xFFFFFFFE,
    // which is -2 when read as int32_t.
    case ZVNSTG_TYPE_I8: return uint32_t(int32_t(int8_t(v)));
    case ZVNSTG_TYPE_I16: return uint32_t(int32_t(int16_t(v)));
    default: return v;
    }
}

// Length of a text that may lack a terminator: stops at a zero byte or at max, and a null pointer
// counts as empty.
size_t s_textLen(const char* s, size_t max) {
    size_t n = 0;
    while (s && n < max && s[n]) n++;
    return n;
}

// The search ends at the first null definition, so the filled part of apEleDefs must stay free of
// gaps.
int s_iFindElement(ZVNSTG_tsFinal* f, uint16_t id) {
    for (int i = 0; i < f->u8ElementMax && f->apEleDefs[i]; i++)
        if (f->apEleDefs[i]->u16Id == id) return i;
    return -1;
}

int s_iCount(ZVNSTG_tsFinal* f) {
    int n = 0;
    while (n < f->u8ElementMax && f->apEleDefs[n]) n++;
    return n;
}

// Applies one custom-default list; false when it holds a code without a
// value size.
bool s_bApplyCustom(ZVNSTG_tsFinal* f, const uint8_t* list) {
    if (!list) return true;
    // The first byte counts the bytes after it. In {6, 0x10, 0x00, 0x12, 0x82, 'a', 'b'} the pair
    // at position 1 removes element 0x10, and the entry at 3 gives element 0x12 the text "ab" and
    // moves the position to 7, where the loop ends.
    unsigned total = list[0];
    unsigned pos = 1;
    while (pos + 2 <= total + 1u) {
        uint8_t id = list[pos];
        uint8_t code = list[pos + 1];
        // Code 0 removes the element. The later ones move down in both arrays together, which
        // keeps definition and datum at the same index and the list without gaps.
        if (code == 0) {
            int i = s_iFindElement(f, id);
            if (i >= 0) {
                int n = s_iCount(f);
                for (int k = i; k + 1 < n; k++) {
                    f->apEleDefs[k] = f->apEleDefs[k + 1];
                    f->asDatum[k] = f->asDatum[k + 1];
                }
                f->apEleDefs[n - 1] = nullptr;
                std::memset(&f->asDatum[n - 1], 0, sizeof f->asDatum[n - 1]);
            }
            pos += 2;
            continue;
        }
        // Without value bytes the entry cannot be applied. Changes made by earlier entries of the
        // list stay in force.
        if ((code & 0x0F) == 0) return false;
        unsigned size = 2u + (code & 0x0F);
        if (pos + size > total + 1u) return false;
        int i = s_iFindElement(f, id);
        if (i >= 0) {
            ZVNSTG_tsDatum& d = f->asDatum[i];
            const uint8_t* v = list + pos + 2;
            if (code & 0x80) {
                if (d.u8Type == ZVNSTG_TYPE_STR) {
                    // The text still points into the custom list here; ZVNSTG_u32FinalSetDefaults
                    // later copies it into the string buffer.
                    d.uDatum.pcstr = reinterpret_cast<const char*>(v);
                    d.u8Len = code & 0x0F;
                    d.u8State |= ZVNSTG_STATE_CUSTOM;
                }
            } else if (s_u8ValueSize(d.u8Type)) {
                // The number is stored in the element's own type, whatever number type the list
                // entry names.
                ZVNSTG_vSetUDatumFrU32(d.u8Type, &d.uDatum, s_u32FromBytes(code, v));
                d.u8State |= ZVNSTG_STATE_CUSTOM;
            }
        }
        pos += size;
    }
    return true;
}

// The value a saved element is compared with, null when it is always written.
const ZVNSTG_tuDatum* s_pDefaultOf(ZVNSTG_tsFinal* f, int i) {
    const ZVNSTG_tsDatum& d = f->asDatum[i];
    if (d.u8State & ZVNSTG_STATE_CUSTOM) {
        // A custom default that found no room in auCustomValues has bit 7 clear. With nothing to
        // compare against, the save writes the value.
        if (!(d.u8CustomDefault & 0x80)) return nullptr;
        return &f->auCustomValues[d.u8CustomDefault & 0x7F];
    }
    return &f->apEleDefs[i]->sDatum.uDatum;
}

} // namespace

uint32_t ZVNSTG_u32GetU32FrUDatum(uint8_t u8type, const ZVNSTG_tuDatum* pVal) {
    switch (u8type) {
    case ZVNSTG_TYPE_U8: return pVal->u8;
    case ZVNSTG_TYPE_I8: return uint32_t(int32_t(pVal->i8));
    case ZVNSTG_TYPE_U16: return pVal->u16;
    case ZVNSTG_TYPE_I16: return uint32_t(int32_t(pVal->i16));
    case ZVNSTG_TYPE_U32: return pVal->u32;
    case ZVNSTG_TYPE_I32: return uint32_t(pVal->i32);
    default: return 0;
    }
}

void ZVNSTG_vSetUDatumFrU32(uint8_t u8type, ZVNSTG_tuDatum* pDst, uint32_t u32val) {
    // Clearing the whole union first leaves no old bytes beside a narrow value.
    std::memset(pDst, 0, sizeof *pDst);
    switch (u8type) {
    case ZVNSTG_TYPE_U8: pDst->u8 = uint8_t(u32val); break;
    case ZVNSTG_TYPE_I8: pDst->i8 = int8_t(u32val); break;
    case ZVNSTG_TYPE_U16: pDst->u16 = uint16_t(u32val); break;
    case ZVNSTG_TYPE_I16: pDst->i16 = int16_t(u32val); break;
    case ZVNSTG_TYPE_U32: pDst->u32 = u32val; break;
    case ZVNSTG_TYPE_I32: pDst->i32 = int32_t(u32val); break;
    default: break;
    }
}

// For text this copies the pointer and not the characters, so both data then share one storage.
// Numbers are read before the destination is cleared, so source and destination may be the same
// object.
void ZVNSTG_vSetUDatumFrUDatum(uint8_t u8type, ZVNSTG_tuDatum* pDst, const ZVNSTG_tuDatum* pSrc) {
    if (u8type == ZVNSTG_TYPE_STR) {
        ZVNSTG_tuDatum v = *pSrc;
        *pDst = v;
        return;
    }
    ZVNSTG_vSetUDatumFrU32(u8type, pDst, ZVNSTG_u32GetU32FrUDatum(u8type, pSrc));
}

// The arrays and the string bytes remain the caller's and must outlive pFinal. apEleDefs, asDatum
// and, where given, au8MenuKeys need room for u8ElementMax entries, and auCustom for u8CustomMax.
void ZVNSTG_vInit_tsFinal(ZVNSTG_tsFinal* pFinal, const ZVNSTG_tsSettingsListItem* pItem, ZVNSTG_tsDatum* asDatum,
                          const ZVN_tsBuffer* pStrBuf, const ZVNSTG_tsElementDef** apEleDefs, uint8_t* au8MenuKeys,
                          uint8_t u8ElementMax, ZVNSTG_tuDatum* auCustom, uint8_t u8CustomMax) {
    std::memset(pFinal, 0, sizeof *pFinal);
    pFinal->psSetListItem = pItem;
    pFinal->asDatum = asDatum;
    if (pStrBuf) pFinal->sStrBuf = *pStrBuf;
    // The length serves as the fill level of the string buffer, so it starts at zero whatever the
    // caller's descriptor says.
    pFinal->sStrBuf.u8bufflen = 0;
    pFinal->apEleDefs = apEleDefs;
    pFinal->au8MenuKeys = au8MenuKeys;
    pFinal->u8ElementMax = u8ElementMax;
    pFinal->auCustomValues = auCustom;
    pFinal->u8CustomMax = u8CustomMax;
}

uint32_t ZVNSTG_u32SetBaseInfoToFinal(ZVNSTG_tsFinal* pFinal, uint32_t u32AppId, uint32_t u32AppVer, uint8_t u8VerData,
                                      uint8_t u8VerDataMin) {
    pFinal->u32AppId = u32AppId;
    pFinal->u32AppVer = u32AppVer;
    pFinal->u8VerData = u8VerData;
    pFinal->u8VerDataMin = u8VerDataMin;
    return ZVNSTG_OK;
}

// An exact match of kind and slot wins; otherwise the slot 0 row of that kind is used. If neither
// exists, pFinal is left unchanged.
uint32_t ZVNSTG_u32SetSettingsToFinal(ZVNSTG_tsFinal* pFinal, uint8_t u8kind, uint8_t u8slot,
                                      const ZVNSTG_tsSettingsListItem* pList) {
    if (!pList) return 0;
    const ZVNSTG_tsSettingsListItem* found = nullptr;
    for (auto* p = pList; p->u8Kind != ZVNSTG_END_KIND; p++)
        if (p->u8Kind == u8kind && p->u8Slot == u8slot) {
            found = p;
            break;
        }
    if (!found)
        for (auto* p = pList; p->u8Kind != ZVNSTG_END_KIND; p++)
            if (p->u8Kind == u8kind && p->u8Slot == 0) {
                found = p;
                break;
            }
    if (!found) return 0;
    pFinal->psSetList = pList;
    pFinal->psSetListItem = found;
    pFinal->u8Kind = u8kind;
    // The requested slot is kept even when the slot 0 row was taken: slot 3 without a row of its
    // own uses the defaults of slot 0 but still has its own record.
    pFinal->u8Slot = u8slot;
    return ZVNSTG_u32FinalSetDefaults(pFinal, u8kind);
}

// Rebuilds the list from the chosen row, dropping earlier values and marks. The order matters:
// tables are merged, custom lists change or remove elements, custom values are numbered, and texts
// are copied last, when their final source is known.
uint32_t ZVNSTG_u32FinalSetDefaults(ZVNSTG_tsFinal* pFinal, uint8_t u8kind) {
    (void)u8kind;
    ZVNSTG_tsFinal* f = pFinal;
    const ZVNSTG_tsSettingsListItem* row = f->psSetListItem;
    if (!row || !f->apEleDefs || !f->asDatum) return 0;
    for (int i = 0; i < f->u8ElementMax; i++) {
        f->apEleDefs[i] = nullptr;
        std::memset(&f->asDatum[i], 0, sizeof f->asDatum[i]);
    }
    for (uint8_t t = 0; t < 3; t++) {
        for (auto* def = row->apElements[t]; def && def->u16Id != ZVNSTG_END_ID; def++) {
            // Finds the element with this id or the first free place, so a definition in a later
            // table replaces an earlier one without changing its position.
            int i = 0;
            while (i < f->u8ElementMax && f->apEleDefs[i] && f->apEleDefs[i]->u16Id != def->u16Id) i++;
            // Goes on with the next definition because that one may still replace an id already in
            // the list.
            if (i >= f->u8ElementMax) continue;
            f->apEleDefs[i] = def;
            f->asDatum[i] = def->sDatum;
            f->asDatum[i].u8CustomDefault = 0;
            // The table number 0 to 2 becomes the origin part of the state; ZVNSTG_LOAD_SKIP_THIRD
            // later tests it for 2.
            f->asDatum[i].u8State = t;
        }
    }
    bool ok = true;
    for (uint8_t t = 0; t < 3 && ok; t++) ok = s_bApplyCustom(f, row->apu8CustomDefaults[t]);

    int n = s_iCount(f);
    // Loading and saving loop up to this count, so it must be taken after custom lists have
    // removed elements.
    f->u8ElementCount = uint8_t(n);
    uint8_t place = 0;
    for (int i = 0; i < n; i++) {
        ZVNSTG_tsDatum& d = f->asDatum[i];
        if (f->au8MenuKeys) f->au8MenuKeys[i] = f->apEleDefs[i]->u8MenuKey;
        if (!(d.u8State & ZVNSTG_STATE_CUSTOM)) continue;
        if (place < f->u8CustomMax && f->auCustomValues) {
            f->auCustomValues[place] = d.uDatum;
            // Bit 7 marks the index as valid, so the first custom value gets 0x80 and the second
            // 0x81, while a plain 0 means no stored copy.
            d.u8CustomDefault = uint8_t(0x80 + place++);
        } else {
            d.u8CustomDefault = 0;
        }
    }

    // Every text gets its own storage of the element's maximum length.
    ZVN_tsBuffer& sb = f->sStrBuf;
    sb.u8bufflen = 0;
    for (int i = 0; i < n; i++) {
        ZVNSTG_tsDatum& d = f->asDatum[i];
        if (d.u8Type != ZVNSTG_TYPE_STR) continue;
        // The length in the definition is the field's capacity, while d.u8Len is the length of the
        // current text. Capacities of 8 and 16 put the texts at offsets 0 and 8 and use 24 bytes.
        uint8_t cap = f->apEleDefs[i]->sDatum.u8Len;
        size_t len = s_textLen(d.uDatum.pcstr, d.u8Len);
        if (cap == 0 || !sb.pu8buff || unsigned(sb.u8bufflen) + cap > sb.u8bufflen_max) {
            // A text without storage gets a null pointer, which loading and saving check in order
            // to skip it.
            d.uDatum.pu8 = nullptr;
            d.u8Len = 0;
            continue;
        }
        uint8_t* dst = sb.pu8buff + sb.u8bufflen;
        // A text that fills its capacity has no terminator, so readers must go by u8Len.
        std::memset(dst, 0, cap);
        if (len > cap) len = cap;
        if (len) std::memcpy(dst, d.uDatum.pcstr, len);
        d.uDatum.pu8 = dst;
        d.u8Len = uint8_t(len);
        sb.u8bufflen = uint8_t(sb.u8bufflen + cap);
    }
    // A malformed custom list is reported with 0 only here, after the element list has been
    // completed. On success the element count is combined with the OK flag.
    return ok ? (ZVNSTG_OK | uint32_t(n)) : 0;
}

// Checks the header and points the slice at byte 5, the length byte before the entries. Nothing is
// copied, so the payload must outlive the slice. With p[5] = 4 the payload needs at least 10 bytes
// and the slice covers 5.
uint32_t ZVNSTG_u32SliceLoad(ZVNSTG_tsSlice* pSlice, ZVN_tsBuffer* pPayload) {
    // Cleared before the checks, so a refused payload leaves a null buffer, which
    // ZVNSTG_u32FinalLoad rejects.
    std::memset(pSlice, 0, sizeof *pSlice);
    if (!pPayload || !pPayload->pu8buff || pPayload->u8bufflen < 6) return 0;
    const uint8_t* p = pPayload->pu8buff;
    if (p[0] != ZVNSTG_PAYLOAD_FORMAT) return 0;
    unsigned n = p[5];
    if (6u + n > pPayload->u8bufflen) return 0;
    pSlice->u8Crc = p[1];
    pSlice->u8Ver = p[2];
    pSlice->u8Kind = p[3];
    pSlice->u8Slot = p[4];
    pSlice->sBuf.pu8buff = pPayload->pu8buff + 5;
    pSlice->sBuf.u8bufflen = uint8_t(1 + n);
    pSlice->sBuf.u8bufflen_max = uint8_t(1 + n);
    return ZVNSTG_OK;
}

// Writes the header from the slice's fields, which must be set beforehand, and leaves an empty
// entry list. After adding entries the caller must set the payload length to 5 plus the slice
// length.
uint32_t ZVNSTG_u32SliceSavePrep(ZVNSTG_tsSlice* pSlice, ZVN_tsBuffer* pPayload) {
    if (!pPayload || !pPayload->pu8buff || pPayload->u8bufflen_max < 6) return 0;
    uint8_t* p = pPayload->pu8buff;
    p[0] = ZVNSTG_PAYLOAD_FORMAT;
    p[1] = pSlice->u8Crc;
    p[2] = pSlice->u8Ver;
    p[3] = pSlice->u8Kind;
    p[4] = pSlice->u8Slot;
    p[5] = 0;
    unsigned room = pPayload->u8bufflen_max - 5u;
    if (room > ZVNSTG_PAYLOAD_MAX - 5u) room = ZVNSTG_PAYLOAD_MAX - 5u;
    pSlice->sBuf.pu8buff = p + 5;
    pSlice->sBuf.u8bufflen_max = uint8_t(room);
    pSlice->sBuf.u8bufflen = 1;
    pPayload->u8bufflen = 6;
    return ZVNSTG_OK;
}

// Looks up each element in the record rather than the reverse, so unknown ids are ignored and
// elements missing from the record keep their value and marks. The first entry with a matching id
// counts.
uint32_t ZVNSTG_u32FinalLoad(ZVNSTG_tsSlice* pSlice, ZVNSTG_tsFinal* pFinal, uint32_t u32flags) {
    ZVNSTG_tsFinal* f = pFinal;
    const uint8_t* e = pSlice->sBuf.pu8buff;
    if (!e || pSlice->sBuf.u8bufflen == 0) return 0;
    unsigned n = e[0];
    if (1u + n > pSlice->sBuf.u8bufflen) return 0;
    e += 1;
    uint32_t loaded = 0;
    for (int i = 0; i < f->u8ElementCount; i++) {
        ZVNSTG_tsDatum& d = f->asDatum[i];
        const ZVNSTG_tsElementDef* def = f->apEleDefs[i];
        if ((u32flags & ZVNSTG_LOAD_SKIP_THIRD) && (d.u8State & ZVNSTG_STATE_ORIGIN_MASK) == 2) continue;
        uint8_t id = uint8_t(def->u16Id);
        const uint8_t* entry = nullptr;
        for (unsigned pos = 0; pos + 2 <= n;) {
            unsigned size = s_uEntrySize(e[pos + 1]);
            if (size == 0 || pos + size > n) break; // malformed: ignore the rest
            if (e[pos] == id) {
                entry = e + pos;
                break;
            }
            pos += size;
        }
        if (!entry) continue;
        uint8_t code = entry[1];
        if (code & 0x80) {
            if (d.u8Type != ZVNSTG_TYPE_STR || !d.uDatum.pu8) continue;
            // A stored text longer than the field keeps only what fits.
            uint8_t len = code & 0x0F;
            // The field's capacity is the limit, and the whole field is cleared first so that a
            // shorter text leaves no tail of the old one.
            if (len > def->sDatum.u8Len) len = def->sDatum.u8Len;
            std::memset(d.uDatum.pu8, 0, def->sDatum.u8Len);
            std::memcpy(d.uDatum.pu8, entry + 2, len);
            d.u8Len = len;
        } else {
            if (!s_u8ValueSize(d.u8Type)) continue;
            // The stored number may have another number type than the element; it is widened by
            // its own code and then cut to the element's type.
            ZVNSTG_vSetUDatumFrU32(d.u8Type, &d.uDatum, s_u32FromBytes(code, entry + 2));
        }
        if (u32flags & ZVNSTG_LOAD_MARK_ENTERED) {
            d.u8State = uint8_t((d.u8State & ~(ZVNSTG_STATE_ENTERED | ZVNSTG_STATE_LOADED_EARLIER)) |
                                ZVNSTG_STATE_ENTERED);
        } else {
            // A value this record overrides keeps its "loaded earlier" mark:
            // the value beneath it is not the table default, so a later save
            // must write it even when it equals that default.
            uint8_t earlier = d.u8State & ZVNSTG_STATE_LOADED_EARLIER;
            d.u8State = uint8_t((d.u8State & ~(ZVNSTG_STATE_LOADED_EARLIER | ZVNSTG_STATE_LOADED)) |
                                ZVNSTG_STATE_LOADED | earlier);
        }
        loaded++;
    }
    return ZVNSTG_OK | loaded;
}

// Writes the elements marked as entered or loaded, leaving out numbers equal to their default.
// Texts are written even when they equal it. The OK flag is missing from the result if an entry
// did not fit.
uint32_t ZVNSTG_u32FinalSave(ZVNSTG_tsSlice* pSlice, ZVNSTG_tsFinal* pFinal, uint32_t u32flags) {
    ZVNSTG_tsFinal* f = pFinal;
    uint8_t* e = pSlice->sBuf.pu8buff;
    unsigned max = pSlice->sBuf.u8bufflen_max;
    if (!e || max == 0) return 0;
    unsigned pos = 1;
    uint32_t count = 0;
    bool fits = true;
    for (int i = 0; i < f->u8ElementCount; i++) {
        const ZVNSTG_tsDatum& d = f->asDatum[i];
        uint8_t take = ZVNSTG_STATE_ENTERED | ZVNSTG_STATE_LOADED;
        if (u32flags & ZVNSTG_SAVE_WITH_EARLIER) take |= ZVNSTG_STATE_LOADED_EARLIER;
        if (!(d.u8State & take)) continue;
        bool text = d.u8Type == ZVNSTG_TYPE_STR;
        uint8_t size = text ? uint8_t(d.u8Len > 15 ? 15 : d.u8Len) : s_u8ValueSize(d.u8Type);
        if (!text && size == 0) continue;
        if (text && !d.uDatum.pu8) continue;
        uint32_t v = text ? 0 : ZVNSTG_u32GetU32FrUDatum(d.u8Type, &d.uDatum);
        // Say the default is 10, slot 0 stores 20 and slot 2 stores 10. Left out as a default, the
        // 10 would be lost and the next load of slot 2 would give 20.
        if (!text && !(d.u8State & ZVNSTG_STATE_LOADED_EARLIER)) {
            const ZVNSTG_tuDatum* def = s_pDefaultOf(f, i);
            if (def && ZVNSTG_u32GetU32FrUDatum(d.u8Type, def) == v) continue;
        }
        if (pos + 2u + size > max) {
            fits = false;
            // Entries are added whole, so what has been written so far is still a well-formed
            // list.
            break;
        }
        e[pos++] = uint8_t(f->apEleDefs[i]->u16Id);
        if (text) {
            e[pos++] = uint8_t(0x80 + size);
            std::memcpy(e + pos, d.uDatum.pu8, size);
        } else {
            e[pos++] = uint8_t(d.u8Type << 4 | size);
            // Most significant byte first, as s_u32FromBytes expects: the two-byte value 0x0102 is
            // written as 01 02.
            for (int k = size - 1; k >= 0; k--) e[pos + unsigned(size - 1 - k)] = uint8_t(v >> (8 * k));
        }
        pos += size;
        count++;
    }
    e[0] = uint8_t(pos - 1);
    pSlice->sBuf.u8bufflen = uint8_t(pos);
    return fits ? (ZVNSTG_OK | count) : count;
}

uint32_t ZVNSTG_u32LoadDataFrAppstrgSingle(ZVNSTG_tsFinal* pFinal, uint8_t u8kind, uint8_t u8slot, uint32_t u32AppId,
                                           uint8_t u8VerMin, uint32_t u32flags) {
    ZVNSTG_tsFinal* f = pFinal;
    for (int i = 0; i < f->u8ElementCount; i++) {
        uint8_t& s = f->asDatum[i].u8State;
        // Values from an earlier layer change their mark before the next record is read, which
        // lets a save tell the two layers apart. This happens even if no record is then found.
        if (s & ZVNSTG_STATE_LOADED) s = uint8_t((s & ~ZVNSTG_STATE_LOADED) | ZVNSTG_STATE_LOADED_EARLIER);
    }
    if (u32flags & ZVNSTG_LOAD_DEFAULTS_ONLY) return ZVNSTG_OK;
    uint8_t raw[ZVNSTG_PAYLOAD_MAX];
    ZVN_tsBuffer b{raw, sizeof raw, 0};
    if (!(ZVNSTG_cbu32LoadSetting(&b, u8kind, u8slot) & ZVNSTG_OK)) return 0;
    ZVNSTG_tsSlice sl;
    if (!(ZVNSTG_u32SliceLoad(&sl, &b) & ZVNSTG_OK)) return 0;
    // A record of another application, kind or slot, or with a version below the minimum, is
    // refused before any value changes.
    if (sl.u8Crc != ZVN_CRC8_u8CalcU32(u32AppId) || sl.u8Ver < u8VerMin || sl.u8Kind != u8kind ||
        sl.u8Slot != u8slot)
        return 0;
    return ZVNSTG_u32FinalLoad(&sl, f, u32flags);
}

// Slot 0 holds the values common to a kind. For other slots it is loaded first and the slot's own
// record goes over it; elements from the third table are not taken from slot 0.
uint32_t ZVNSTG_u32LoadDataFrAppstrg(ZVNSTG_tsFinal* pFinal, uint8_t u8kind, uint8_t u8slot, uint32_t u32AppId,
                                     uint8_t u8VerMin, uint32_t u32flags) {
    if (u8slot == 0)
        return ZVNSTG_u32LoadDataFrAppstrgSingle(pFinal, u8kind, 0, u32AppId, u8VerMin,
                                                 u32flags | ZVNSTG_LOAD_SKIP_THIRD);
    // "Defaults only" holds for the common layer too.
    ZVNSTG_u32LoadDataFrAppstrgSingle(pFinal, u8kind, 0, u32AppId, u8VerMin,
                                      ZVNSTG_LOAD_SKIP_THIRD | (u32flags & ZVNSTG_LOAD_DEFAULTS_ONLY));
    // The result describes the slot's own record, so it can be 0 although common values were
    // applied.
    return ZVNSTG_u32LoadDataFrAppstrgSingle(pFinal, u8kind, u8slot, u32AppId, u8VerMin, u32flags);
}

uint32_t ZVNSTG_u32SaveDataToAppStrg(ZVNSTG_tsFinal* pFinal, uint8_t u8kind, uint8_t u8slot, uint32_t u32AppId,
                                     uint8_t u8Ver, uint32_t u32flags) {
    uint8_t raw[ZVNSTG_PAYLOAD_MAX];
    ZVN_tsBuffer b{raw, sizeof raw, 0};
    ZVNSTG_tsSlice sl{};
    sl.u8Crc = ZVN_CRC8_u8CalcU32(u32AppId);
    sl.u8Ver = u8Ver;
    sl.u8Kind = u8kind;
    sl.u8Slot = u8slot;
    ZVNSTG_u32SliceSavePrep(&sl, &b);
    uint32_t r = ZVNSTG_u32FinalSave(&sl, pFinal, u32flags);
    if (!(r & ZVNSTG_OK)) {
        // An incomplete list is not handed over for storage; the callback gets a null buffer in
        // its place.
        ZVNSTG_cbu32SaveSetting(nullptr, u8kind, u8slot, u32flags, pFinal);
        return 0;
    }
    // Five header bytes come before the slice. One single-byte number makes the slice 4 bytes, its
    // length byte and a 3-byte entry, so the payload is 9.
    b.u8bufflen = uint8_t(5 + sl.sBuf.u8bufflen);
    return ZVNSTG_cbu32SaveSetting(&b, u8kind, u8slot, u32flags, pFinal);
}

// Takes the header from pFinal itself, so base info and settings must be set first. If entries do
// not fit, the payload still holds those that did, and the result lacks the OK flag.
uint32_t ZVNSTG_STD_u32FinalToSerializedBuff(ZVNSTG_tsFinal* pFinal, ZVN_tsBuffer* pPayload, uint32_t u32flags) {
    ZVNSTG_tsSlice sl{};
    sl.u8Crc = ZVN_CRC8_u8CalcU32(pFinal->u32AppId);
    sl.u8Ver = pFinal->u8VerData;
    sl.u8Kind = pFinal->u8Kind;
    sl.u8Slot = pFinal->u8Slot;
    if (!(ZVNSTG_u32SliceSavePrep(&sl, pPayload) & ZVNSTG_OK)) return 0;
    uint32_t r = ZVNSTG_u32FinalSave(&sl, pFinal, u32flags);
    pPayload->u8bufflen = uint8_t(5 + sl.sBuf.u8bufflen);
    return r;
}

// Accepts a payload for the same application, kind and slot as pFinal; the version is not
// compared. The values are marked as entered, so a later save considers them.
uint32_t ZVNSTG_CMD_u32SerializedBuffToFinal(ZVNSTG_tsFinal* pFinal, ZVN_tsBuffer* pPayload) {
    ZVNSTG_tsSlice sl;
    if (!(ZVNSTG_u32SliceLoad(&sl, pPayload) & ZVNSTG_OK)) return 0;
    if (sl.u8Crc != ZVN_CRC8_u8CalcU32(pFinal->u32AppId) || sl.u8Kind != pFinal->u8Kind ||
        sl.u8Slot != pFinal->u8Slot)
        return 0;
    return ZVNSTG_u32FinalLoad(&sl, pFinal, ZVNSTG_LOAD_MARK_ENTERED);
}
