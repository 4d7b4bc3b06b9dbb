/*
 * Draws the root menu, the settings list and the sector utilities on a serial terminal and acts on
 * their keys and typed lines. A key handler either acts at once or prints a prompt and starts the
 * line editor with a tag; the finished line comes back to the same screen's string handler, which
 * reads the tag to know what was asked. Screens are mostly not redrawn directly: handlers set
 * u16RefreshCount, and 0 leaves the terminal as it is. Settings, selected row and line editor live
 * in the shared context, while the row counters are globals that must be recounted before they are
 * used.
 */
#include "core/settings/zvn_intct.hpp"

#include <cstring>

#include "core/settings/zvn_intrct_internal.hpp"
#include "core/utils/zvn_lang.hpp"

// Totals of the row marks, filled by s_vCountMarks: rows reverted to default, rows entered but not
// saved, and rows loaded from the store. They decide which of save, reload and revert is offered
// or done.
int32_t i_defct;
int32_t i_modct;
int32_t i_savct;

namespace {

const char s_rootKeys[] = "0123456789qwertyuiop";

struct NvmItem {
    char key;
    const char* text;
};
const NvmItem s_nvmItems[] = {
    {'r', "Read sector."}, {'R', "Read ALL sectors."}, {'e', "Erase sector."}, {'E', "Erase ALL sectors."}};
// Must equal the number of rows in s_nvmItems, since it bounds both the drawing loop and the
// selected row used as an index.
constexpr int s_nvmCount = 4;

void s_putc(_tsZVNTERM_FILE* fp, char c) {
    if (fp && fp->putc) fp->putc(uint8_t(c), fp);
}

uint32_t s_req(_ZVNINTRCT_sContext* c, uint32_t op, uint32_t a = 0, uint32_t b = 0, const char** pp = nullptr) {
    return ZVNINTRCT_cbu32GenericHandler(c, op, a, b, pp);
}

char s_rootKey(int i) { return (i >= 0 && i < 20) ? s_rootKeys[i] : ' '; }

// Walks a table that ends with the id 0xFF; a null table means no replacements.
const _ZVNINTRCT_sReplace* s_replacement(_ZVNINTRCT_sContext* c, const ZVNSTG_tsElementDef* def) {
    for (auto* r = c->pReplace; r && r->u8Id != 0xFF; r++)
        if (r->u8Id == def->u16Id) return r;
    return nullptr;
}
// A replacement wins even when its text is null: the label is then empty and does not fall back to
// the definition's own.
const char* s_label(_ZVNINTRCT_sContext* c, const ZVNSTG_tsElementDef* def) {
    auto* r = s_replacement(c, def);
    const char* s = r ? r->strLabel : def->strLabel;
    return s ? s : "";
}
const char* s_help(_ZVNINTRCT_sContext* c, const ZVNSTG_tsElementDef* def) {
    auto* r = s_replacement(c, def);
    const char* s = r ? r->strHelp : def->strHelp;
    return s ? s : "";
}

// Returns 0 without settings, so a loop or range test on the count also keeps a null pFinal from
// being used.
int s_count(_ZVNINTRCT_sContext* c) { return c->pFinal ? c->pFinal->u8ElementCount : 0; }

// ---- settings list ----

void s_vValue(_ZVNINTRCT_sContext* c, int i) {
    _tsZVNTERM_FILE* fp = c->fp;
    const ZVNSTG_tsElementDef* def = c->pFinal->apEleDefs[i];
    ZVNSTG_tsDatum* d = &c->pFinal->asDatum[i];
    if (def->u8InputType & ZVNSTG_INPUT_FORMATTER) {
        uint8_t buf[32] = {};
        ZVN_tsBuffer tb{buf, sizeof buf, 0};
        // Without a validator, or when it fails, the text is emptied and ten blanks are printed.
        if (!def->pfValidate || !(def->pfValidate(def, d, ZVNSTGS_VLD_MODE_FORMAT, &tb) & ZVNSTG_OK)) buf[0] = 0;
        // The last byte is forced to 0, so a formatter that fills all 32 bytes still leaves a
        // terminated string.
        buf[sizeof buf - 1] = 0;
        ZVN_fprintf(fp, "%-10s", reinterpret_cast<const char*>(buf));
        return;
    }
    uint32_t v = ZVNSTG_u32GetU32FrUDatum(d->u8Type, &d->uDatum);
    switch (def->u8InputType) {
    case ZVNSTG_INPUT_TEXT: {
        int n = 0;
        const uint8_t* t = d->u8Type == ZVNSTG_TYPE_STR ? d->uDatum.pu8 : nullptr;
        // Stops at the stored length or at a NUL, whichever comes first. Bytes outside printable
        // ASCII become '.', so stored data cannot send control codes to the terminal.
        for (; t && n < d->u8Len && t[n]; n++) s_putc(fp, (t[n] >= 0x20 && t[n] < 0x7F) ? char(t[n]) : '.');
        for (; n < 10; n++) s_putc(fp, ' ');
        break;
    }
    case ZVNSTG_INPUT_DEC: ZVN_fprintf(fp, "%10d", int32_t(v)); break;
    case ZVNSTG_INPUT_HEX: {
        // Two digits per byte, at most eight, with blanks in front to keep ten columns: length 2
        // and value 0x1A print four blanks and 0x001A.
        int digits = 2 * (d->u8Len & 0x7F);
        if (digits > 8) digits = 8;
        ZVN_fprintf(fp, "%*s0x%0*X", 8 - digits, "", digits, unsigned(v));
        break;
    }
    // The stored number counts tens, and the zero is only appended to the text: 15 shows as 150.
    // The next case does the same with hundreds.
    case ZVNSTG_INPUT_DEC10: ZVN_fprintf(fp, "%9d0", int32_t(v)); break;
    case ZVNSTG_INPUT_DEC100: ZVN_fprintf(fp, "%8d00", int32_t(v)); break;
    default: break;
    }
}

// A row's mark and the counter that counts it (none for ' ' and '^').
struct RowMark {
    char mark;
    int32_t* counter;
};
// The order of the tests matters. A reverted set marks each row '*' whatever its own state, and
// ENTERED comes before LOADED because the input handler sets both bits on an edited row.
RowMark s_sMark(const ZVNSTG_tsFinal* f, int i) {
    uint8_t st = f->asDatum[i].u8State;
    if (f->u8Status & ZVNSTG_STATUS_REVERTED) return {'*', &i_defct};
    if (st & ZVNSTG_STATE_ENTERED) return {'*', &i_modct};
    if (st & ZVNSTG_STATE_LOADED) return {'$', &i_savct};
    return {(st & ZVNSTG_STATE_LOADED_EARLIER) ? '^' : ' ', nullptr};
}

// Counts the rows' marks as they stand now.
void s_vCountMarks(_ZVNINTRCT_sContext* c) {
    i_defct = i_modct = i_savct = 0;
    for (int i = 0; c->pFinal && i < s_count(c); i++)
        if (int32_t* n = s_sMark(c->pFinal, i).counter) ++*n;
}

void s_vRow(_ZVNINTRCT_sContext* c, int i) {
    _tsZVNTERM_FILE* fp = c->fp;
    ZVNSTG_tsFinal* f = c->pFinal;
    char mark = s_sMark(f, i).mark;
    bool sel = c->i16SelectedRow == i;
    char key = f->au8MenuKeys ? char(f->au8MenuKeys[i]) : ' ';
    ZVN_fprintf(fp, "\e[7m%c\e[0m:%c%s(", key, mark, sel ? "\e[7m" : "");
    s_vValue(c, i);
    ZVN_fprintf(fp, ") %s\r\n", s_label(c, f->apEleDefs[i]));
    if (sel) _ZVN_vPuts(fp, "\e[0m");
    _ZVN_vFlush(fp);
}

// Shows one row, its help text and a prompt, then opens the line editor. The row index travels as
// the tag and returns to ZVNINTCT_vProcessInputString_settings; the low four bits of the input
// type choose the accepted characters. The caller must have checked the row.
void s_vEdit(_ZVNINTRCT_sContext* c, int i) {
    _ZVN_vPuts(c->fp, "\e[2J\e[H\r\n");
    s_ZVNINTCT_vSerUpdateScreen_settings(c, int16_t(i));
    const char* help = s_help(c, c->pFinal->apEleDefs[i]);
    if (help[0]) ZVN_fprintf(c->fp, "\r\n%s", help);
    _ZVN_vPuts(c->fp, "\r\nInput: ");
    _ZVN_vFlush(c->fp);
    const ZVNSTG_tsElementDef* def = c->pFinal->apEleDefs[i];
    ZVNINPSTR_vStart(&c->sSerInpStr, def->u8InputType & 0x0F, def->u8InputMaxLength, uint32_t(i));
    // A pending redraw would wipe the prompt while the user types.
    c->u16RefreshCount = 0;
}

// The reply packs the new place into its low 16 bits, kind above slot: 0x0103 is kind 1, slot 3.
// Without the OK bit the current kind and slot stay.
void s_vChangeSlot(_ZVNINTRCT_sContext* c, uint32_t kind, uint32_t slot) {
    uint32_t r = s_req(c, ZVNINTRCT_REQ_CHANGE_SLOT, kind, slot);
    if ((r & ZVNSTG_OK) && c->pFinal) {
        c->pFinal->u8Kind = uint8_t(r >> 8);
        c->pFinal->u8Slot = uint8_t(r);
    }
}

void s_vSave(_ZVNINTRCT_sContext* c) {
    _tsZVNTERM_FILE* fp = c->fp;
    s_vCountMarks(c);
    // Rows that were merely loaded do not justify a write; something must have been entered or
    // reverted.
    if (!(i_modct > 0 || i_defct > 0) || !c->pFinal) {
        _ZVN_vPuts(fp, "\r\n!!! not saved.");
        return;
    }
    ZVNSTG_tsFinal* f = c->pFinal;
    uint32_t r = ZVNSTG_u32SaveDataToAppStrg(f, f->u8Kind, f->u8Slot, f->u32AppId, f->u8VerData, 0);
    if (!(r & ZVNSTG_OK)) {
        // Not reloaded: what was entered stays marked as not saved, ready
        // for another [S]; [R] shows what the store still holds.
        _ZVN_vPuts(fp, ZVN::g_lang == 1 ? "\r\n\e[7m!!! Settings NOT SAVED (write error). !!!\e[0m"
                                        : "\r\n\e[7m!!! 設定を保存できませんでした (書き込みエラー) !!!\e[0m");
        _ZVN_vFlush(fp);
        return;
    }
    if (c->u8DisableReset) _ZVN_vPuts(fp, "\r\n\e[7m!!! Settings SAVED. !!!\e[0m");
    else _ZVN_vPuts(fp, "\r\n\e[7m!!! Settings SAVED. !!!\e[0m\r\n\e[7mNote: Please RESET to take effects.\e[0m");
    _ZVN_vFlush(fp);
    // Reached only after a successful write. The same option that hides the reset note also
    // selects which reload request is sent.
    if (c->u8DisableReset) s_req(c, ZVNINTRCT_REQ_RELOAD_OPT, 0);
    else s_req(c, ZVNINTRCT_REQ_RELOAD);
}

// Works in two stages. Unsaved changes are dropped first, with argument 0; when only loaded values
// are left, argument 1 asks for the defaults. The REVERTED flag then turns the rows to '*', which
// lets [S] store them and makes a further [R] take the first branch again. With neither kind of
// row it does nothing.
void s_vRevertOrReload(_ZVNINTRCT_sContext* c) {
    s_vCountMarks(c);
    if (i_modct > 0 || i_defct > 0) {
        _ZVN_vPuts(c->fp, "\r\n\e[7m!!! Reload settings !!!\e[0m");
        s_req(c, ZVNINTRCT_REQ_RELOAD_OPT, 0);
    } else if (i_savct > 0) {
        _ZVN_vPuts(c->fp, "\r\n\e[7m!!! Revert to DEFAULT !!!\e[0m\r\n\e[7mNote: [S]:Save to take effect.\e[0m");
        s_req(c, ZVNINTRCT_REQ_RELOAD_OPT, 1);
        if (c->pFinal) c->pFinal->u8Status |= ZVNSTG_STATUS_REVERTED;
    }
    _ZVN_vFlush(c->fp);
}

// ---- save-data utilities ----

bool s_bDumpAt(_tsZVNTERM_FILE* fp, uint16_t pos) {
    uint8_t b[EEP_6x_SECTOR_SIZE];
    if (!EEP_6x_bRead(pos, sizeof b, b)) {
        ZVN_fprintf(fp, "\r\n%04x: ...(error)...", unsigned(pos));
        _ZVN_vFlush(fp);
        return false;
    }
    for (unsigned j = 0; j < sizeof b; j++) {
        if (j % 16 == 0) {
            ZVN_fprintf(fp, "\r\n%04x:", unsigned(pos + j));
            _ZVN_vFlush(fp);
        }
        if (j % 4 == 0) s_putc(fp, ' ');
        ZVN_fprintf(fp, "%02x", b[j]);
    }
    _ZVN_vFlush(fp);
    return true;
}

// A number outside 0 to 255 becomes 0xFF instead of being cut to its low byte, where 256 would
// turn into sector 0.
uint8_t s_u8Sector(const ZVNINPSTR_tsLine* l) {
    int32_t v = ZVNSTR_i32DecstrToNum(reinterpret_cast<const char*>(l->au8Data), l->u8Len);
    return (v < 0 || v > 0xFF) ? 0xFF : uint8_t(v);
}

bool s_bYes(const ZVNINPSTR_tsLine* l) { return std::strncmp(reinterpret_cast<const char*>(l->au8Data), "YES", 3) == 0; }

// ---- root menu ----

uint8_t s_u8HighestSlot(_ZVNINTRCT_sContext* c) { return c->u8RootMenuSlots; }

// With slots there are hi + 1 slot lines, and menus 0 and 1 get no line of their own: 4 menus and
// highest slot 3 give 4 + 2 = 6 lines, which is 4 + 3 - 1. Without slots only menu 0 is left out.
int s_iLines(_ZVNINTRCT_sContext* c) { return int(c->u8MenuCount) + s_u8HighestSlot(c) - 1; }

void s_vRootSelect(_ZVNINTRCT_sContext* c, int i) {
    int hi = s_u8HighestSlot(c);
    c->i16SelectedRow = int16_t(i);
    int target;
    if (hi == 0) {
        target = i + 1;
    } else if (i > hi) {
        target = i - hi + 1;
    } else {
        s_vChangeSlot(c, 0, uint32_t(i));
        target = 1;
    }
    // Drawn before the change so that the chosen line is seen highlighted; entering one of the
    // screens here resets i16SelectedRow to -1. The new screen follows when the count of 8 runs
    // out.
    ZVNINTCT_vSerUpdateScreen_defmenus(c);
    c->u16RefreshCount = 8;
    ZVNINTRCT_u32MenuChange(c, uint8_t(target));
}

uint32_t s_u32Entered(_ZVNINTRCT_sContext* c) {
    s_req(c, ZVNINTRCT_REQ_CUR_SETTING, c->u8MenuIdx);
    c->i16SelectedRow = -1;
    return ZVNSTG_OK;
}

} // namespace

// ---- settings list ----

void s_ZVNINTCT_vSerUpdateScreen_settings(_ZVNINTRCT_sContext* pContext, int16_t i16Row) {
    _ZVNINTRCT_sContext* c = pContext;
    _tsZVNTERM_FILE* fp = c->fp;
    if (!c->pFinal) return;
    if (i16Row >= 0) {
        if (i16Row < s_count(c)) s_vRow(c, i16Row);
        else _ZVN_vPuts(fp, "...ERROR...");
        return;
    }
    ZVNINTRCT_vSerHeadLine(c, 1);
    _ZVN_vPuts(fp, "\r\n");
    // Has to run before the key hints below, which depend on the counters.
    s_vCountMarks(c);
    for (int i = 0; i < s_count(c); i++) s_vRow(c, i);
    if (c->pFinal->u8Status & ZVNSTG_STATUS_REVERTED)
        _ZVN_vPuts(fp, "\e[7m!!! Reverted, Please SAVE and RESET to take effect.\e[0m\r\n");
    _ZVN_vPuts(fp, "\r\n");
    if (i_modct > 0 || i_defct > 0) _ZVN_vPuts(fp, "- [S]:Save [R]:Reload settings\r\n");
    else if (i_savct > 0) _ZVN_vPuts(fp, "- [S]:Save [R]:DEFAULT settings\r\n");
    ZVNINTRCT_vSerFootLine(c);
    if (c->i16SelectedRow >= 0) ZVN_fprintf(fp, "\e[%d;1H", c->i16SelectedRow + 2);
    _ZVN_vFlush(fp);
}

void ZVNINTCT_vSerUpdateScreen_settings(_ZVNINTRCT_sContext* pContext) {
    s_ZVNINTCT_vSerUpdateScreen_settings(pContext, -1);
}

void ZVNINTCT_vProcessInputByte_settings(_ZVNINTRCT_sContext* pContext, int16_t i16Byte) {
    _ZVNINTRCT_sContext* c = pContext;
    // Returns before the count is cleared, so a stray LF does not cancel a pending redraw.
    if (i16Byte == '\n') return;
    c->u16RefreshCount = 0;
    int n = s_count(c);
    // Redraw delay in pump steps of more than 15 ms each. 96 steps keep a message readable for
    // about a second and a half, and 0 means no redraw.
    uint16_t cd = 5;
    switch (i16Byte) {
    // 394 to 397 are the codes the input pump makes from the up, down, right and left arrows.
    case '>': case 396: s_vChangeSlot(c, 0, ZVNINTRCT_SLOT_NEXT); break;
    case '<': case 397: s_vChangeSlot(c, 0, ZVNINTRCT_SLOT_PREV); break;
    case '(': s_vChangeSlot(c, 0xFF00, ZVNINTRCT_SLOT_KEEP); break;
    case ')': s_vChangeSlot(c, 0x0100, ZVNINTRCT_SLOT_KEEP); break;
    case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7':
        s_vChangeSlot(c, 0, uint32_t(i16Byte - '0'));
        break;
    case 0x0C: break;
    case '\r':
        if (c->i16SelectedRow >= 0 && c->i16SelectedRow < n) {
            s_vEdit(c, c->i16SelectedRow);
            cd = 0;
        }
        break;
    case 394:
        if (c->i16SelectedRow > 0) c->i16SelectedRow--;
        break;
    case 395:
        if (c->i16SelectedRow < n - 1) c->i16SelectedRow++;
        break;
    case 'R': s_vRevertOrReload(c); cd = 96; break;
    case 'S': s_vSave(c); cd = 96; break;
    default:
        // The shared keys are tried before the rows' own keys, so a row whose key is 'M' or '!'
        // can be opened only through the selection.
        if (ZVNINTRCT_u32MenuOpKey(c, i16Byte) & ZVNSTG_OK) break;
        cd = 0;
        for (int i = 0; i < n; i++)
            if (c->pFinal->au8MenuKeys && c->pFinal->au8MenuKeys[i] == i16Byte) {
                s_vEdit(c, i);
                break;
            }
        break;
    }
    c->u16RefreshCount = cd;
}

void ZVNINTCT_vProcessInputString_settings(_ZVNINTRCT_sContext* pContext, ZVNINPSTR_tsLine* pLine) {
    _ZVNINTRCT_sContext* c = pContext;
    // The tag is the row that s_vEdit stored. It is checked again because it indexes the settings.
    uint32_t i = pLine->u32Tag;
    if (c->pFinal && i < uint32_t(s_count(c))) {
        const ZVNSTG_tsElementDef* def = c->pFinal->apEleDefs[i];
        ZVNSTG_tsDatum* d = &c->pFinal->asDatum[i];
        bool ok = true;
        if (def->pfValidate) {
            // Wraps the typed bytes without copying them; the validator parses them and its OK bit
            // decides whether the row is marked as entered.
            ZVN_tsBuffer tb{pLine->au8Data, pLine->u8MaxLen, pLine->u8Len};
            ok = (def->pfValidate(def, d, ZVNSTGS_VLD_MODE_PARSE, &tb) & ZVNSTG_OK) != 0;
        }
        if (ok) d->u8State |= ZVNSTG_STATE_ENTERED | ZVNSTG_STATE_LOADED;
        else _ZVN_vPuts(c->fp, "(invalid data)");
    } else {
        _ZVN_vPuts(c->fp, "(canceled)");
    }
    _ZVN_vPuts(c->fp, "\r\n");
    _ZVN_vFlush(c->fp);
    c->u16RefreshCount = 96;
}

uint32_t ZVNINTCT_u32ProcessMenuEvent_settings(_ZVNINTRCT_sContext* pContext, uint32_t u32Event) {
    _ZVNINTRCT_sContext* c = pContext;
    if (u32Event != ZVNINTRCT_EVENT_ENTER) return 0;
    uint32_t r = s_req(c, ZVNINTRCT_REQ_CUR_SETTING, c->u8MenuIdx);
    c->i16SelectedRow = -1;
    // On failure the selection is already cleared, but kind and slot keep their values.
    if (!(r & ZVNSTG_OK)) return 0;
    if (c->pFinal) {
        c->pFinal->u8Kind = uint8_t(r >> 8);
        c->pFinal->u8Slot = uint8_t(r);
    }
    return ZVNSTG_OK;
}

// ---- save-data utilities ----

bool s_bDumpSector(_tsZVNTERM_FILE* fp, uint8_t u8sector) {
    return s_bDumpAt(fp, uint16_t(EEP_6x_SECTOR_SIZE * u8sector));
}

void ZVNINTCT_vSerUpdateScreen_nvmutils(_ZVNINTRCT_sContext* pContext) {
    _ZVNINTRCT_sContext* c = pContext;
    _tsZVNTERM_FILE* fp = c->fp;
    ZVNINTRCT_vSerHeadLine(c, 0);
    _ZVN_vPuts(fp, "\r\n");
    for (int i = 0; i < s_nvmCount; i++) {
        bool sel = c->i16SelectedRow == i;
        ZVN_fprintf(fp, "\e[7m%c\e[0m: %s%s\r\n", s_nvmItems[i].key, sel ? "\e[7m" : "", s_nvmItems[i].text);
        if (sel) _ZVN_vPuts(fp, "\e[0m");
    }
    _ZVN_vPuts(fp, "\r\n");
    ZVNINTRCT_vSerFootLine(c);
    _ZVN_vFlush(fp);
}

void ZVNINTCT_vProcessInputByte_nvmutils(_ZVNINTRCT_sContext* pContext, int16_t i16Byte) {
    _ZVNINTRCT_sContext* c = pContext;
    _tsZVNTERM_FILE* fp = c->fp;
    ZVNINPSTR_tsLine* line = &c->sSerInpStr;
    c->u16RefreshCount = 0;
    switch (i16Byte) {
    case 'r':
        _ZVN_vPuts(fp, "\r\nInput Sector to READ: ");
        ZVNINPSTR_vStart(line, ZVNINPSTR_KIND_DEC, 2, 'r');
        break;
    case 'R':
        _ZVN_vPuts(fp, "\r\nAll Sectors READ(type 'YES' and Enter)?: ");
        ZVNINPSTR_vStart(line, ZVNINPSTR_KIND_ANY, 3, 'R');
        break;
    case 'e':
        _ZVN_vPuts(fp, "\r\nInput Sector to ERASE: ");
        ZVNINPSTR_vStart(line, ZVNINPSTR_KIND_DEC, 2, 'e');
        break;
    case 'E':
        _ZVN_vPuts(fp, "\r\nAll Sectors ERASE(type 'YES' and Enter)?: ");
        ZVNINPSTR_vStart(line, ZVNINPSTR_KIND_ANY, 3, 'E');
        break;
    case '\r':
        if (c->i16SelectedRow >= 0 && c->i16SelectedRow < s_nvmCount) {
            // Enter on a selected row replays that row's key. The recursion is one level deep,
            // since no item has '\r' as its key.
            ZVNINTCT_vProcessInputByte_nvmutils(c, int16_t(s_nvmItems[c->i16SelectedRow].key));
            return;
        }
        ZVNINTRCT_u32MenuOpKey(c, i16Byte);
        c->u16RefreshCount = 5;
        break;
    case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9':
        _ZVN_vPuts(fp, "\e[2J\e[H");
        // The digit picks a 256-byte step, not a sector: '3' dumps from 0x0300. The refresh count
        // stays 0, so the dump remains on screen.
        s_bDumpAt(fp, uint16_t(256 * (i16Byte - '0')));
        break;
    case 394:
        if (c->i16SelectedRow > 0) c->i16SelectedRow--;
        c->u16RefreshCount = 5;
        break;
    case 395:
        if (c->i16SelectedRow < s_nvmCount - 1) c->i16SelectedRow++;
        c->u16RefreshCount = 5;
        break;
    default:
        ZVNINTRCT_u32MenuOpKey(c, i16Byte);
        if (i16Byte != '\n') c->u16RefreshCount = 5;
        break;
    }
    _ZVN_vFlush(fp);
}

void ZVNINTCT_vProcessInputString_nvmutils(_ZVNINTRCT_sContext* pContext, ZVNINPSTR_tsLine* pLine) {
    _ZVNINTRCT_sContext* c = pContext;
    _tsZVNTERM_FILE* fp = c->fp;
    c->u16RefreshCount = 0;
    // The low byte of the tag names the action; the erase confirmation carries its sector in the
    // next byte, so sector 5 comes back as 0x05E5.
    switch (pLine->u32Tag & 0xFF) {
    case 'r': {
        uint8_t s = s_u8Sector(pLine);
        _ZVN_vPuts(fp, "\r\n");
        if (!s_bDumpSector(fp, s)) {
            _ZVN_vPuts(fp, "(READ ERROR)\r\n");
            c->u16RefreshCount = 96;
        }
        break;
    }
    case 'e': {
        uint8_t s = s_u8Sector(pLine);
        _ZVN_vPuts(fp, "\r\n");
        s_bDumpSector(fp, s);
        ZVN_fprintf(fp, "\r\nErase %d (type 'Y' and Enter)?: ", s);
        // Asks the second question with the same line record that is being handled. The sector
        // must be read before this call, which wipes the typed text.
        ZVNINPSTR_vStart(&c->sSerInpStr, ZVNINPSTR_KIND_ANY, 1, 0xE5u | uint32_t(s) << 8);
        break;
    }
    case 0xE5:
        // An empty answer leaves a NUL here and therefore cancels.
        if (pLine->au8Data[0] == 'Y') {
            if (ZVNNVM_bErase(uint8_t(pLine->u32Tag >> 8))) _ZVN_vPuts(fp, "\r\n(ERASED)");
            else _ZVN_vPuts(fp, "(ERASE ERROR)");
        } else {
            _ZVN_vPuts(fp, "(canceled)");
        }
        c->u16RefreshCount = 96;
        break;
    case 'E':
        if (s_bYes(pLine)) {
            _ZVN_vPuts(fp, "\r\n");
            bool ok = true;
            for (uint8_t s = 0; s < EEP_6x_SECTORS; s++) {
                s_putc(fp, '.');
                // A failed sector is remembered but does not stop the loop, so the remaining ones
                // are still erased.
                if (!ZVNNVM_bErase(s)) ok = false;
            }
            _ZVN_vPuts(fp, ok ? "\r\n(ERASED)" : "\r\n(ERASE ERROR)");
            c->i16SelectedRow = -1;
        } else {
            _ZVN_vPuts(fp, "(canceled)");
            c->u16RefreshCount = 96;
        }
        break;
    case 'R':
        if (s_bYes(pLine)) {
            _ZVN_vPuts(fp, "\r\n");
            for (uint8_t s = 0; s < EEP_6x_SECTORS; s++) s_bDumpSector(fp, s);
        } else {
            _ZVN_vPuts(fp, "(canceled)");
            c->u16RefreshCount = 96;
        }
        break;
    default: break;
    }
    _ZVN_vFlush(fp);
}

uint32_t ZVNINTCT_u32ProcessMenuEvent_nvmutils(_ZVNINTRCT_sContext* pContext, uint32_t u32Event) {
    return u32Event == ZVNINTRCT_EVENT_ENTER ? s_u32Entered(pContext) : 0;
}

// ---- root menu ----

void ZVNINTCT_vSerUpdateScreen_defmenus(_ZVNINTRCT_sContext* pContext) {
    _ZVNINTRCT_sContext* c = pContext;
    _tsZVNTERM_FILE* fp = c->fp;
    ZVNINTRCT_vSerHeadLine(c, 0);
    _ZVN_vPuts(fp, "\r\n");
    // A count of 0 keeps the slot lines off and is not asked for again; otherwise the highest slot
    // is refreshed on each drawing.
    if (c->u8RootMenuSlots) c->u8RootMenuSlots = uint8_t(s_req(c, ZVNINTRCT_REQ_MAX_SLOT));
    int hi = s_u8HighestSlot(c);
    int line = 0;
    if (hi > 0) {
        uint8_t kind = c->pFinal ? c->pFinal->u8Kind : 0;
        for (int n = 0; n <= hi; n++, line++) {
            char empty[32] = "";
            const char* name = empty;
            s_req(c, ZVNINTRCT_REQ_SLOT_NAME, kind, uint32_t(n), &name);
            bool sel = c->i16SelectedRow == line;
            ZVN_fprintf(fp, "\e[7m%c\e[0m: %s%s%s\r\n", s_rootKey(line), n == 0 ? "" : " ", sel ? "\e[7m" : "",
                        name ? name : "");
            if (sel) _ZVN_vPuts(fp, "\e[0m");
        }
    }
    // Menu 0 is this list's own entry and is skipped. When slot lines exist they already lead to
    // menu 1, so the list starts at 2.
    for (int r = hi > 0 ? 2 : 1; c->pFuncs && r < c->u8MenuCount; r++, line++) {
        bool sel = c->i16SelectedRow == line;
        const char* name = c->pFuncs[r].pu8MenuString;
        ZVN_fprintf(fp, "\e[7m%c\e[0m: %s%s\r\n", s_rootKey(line), sel ? "\e[7m" : "", name ? name : "");
        if (sel) _ZVN_vPuts(fp, "\e[0m");
        _ZVN_vFlush(fp);
    }
    _ZVN_vPuts(fp, "\r\n");
    ZVNINTRCT_vSerFootLine(c);
    _ZVN_vFlush(fp);
}

void ZVNINTCT_vProcessInputByte_defmenus(_ZVNINTRCT_sContext* pContext, int16_t i16Byte) {
    _ZVNINTRCT_sContext* c = pContext;
    c->u16RefreshCount = 0;
    int lines = s_iLines(c);
    // Line keys win over the shared keys below. Arrow codes cannot match by accident: 394 is cut
    // to 0x8A, which is not in the key string.
    for (int i = 0; i < lines && i < 20; i++)
        if (s_rootKeys[i] == char(i16Byte & 0xFF)) {
            s_vRootSelect(c, i);
            return;
        }
    switch (i16Byte) {
    case 394:
        if (c->i16SelectedRow > 0) c->i16SelectedRow--;
        c->u16RefreshCount = 1;
        break;
    case 395:
        if (c->i16SelectedRow < lines - 1) c->i16SelectedRow++;
        c->u16RefreshCount = 1;
        break;
    case '\r':
        if (c->i16SelectedRow >= 0 && c->i16SelectedRow < lines) s_vRootSelect(c, c->i16SelectedRow);
        else c->u16RefreshCount = 1;
        break;
    default:
        ZVNINTRCT_u32MenuOpKey(c, i16Byte);
        // A delay already set is kept; otherwise the screen is redrawn on the next pump step.
        if (c->u16RefreshCount == 0) c->u16RefreshCount = 1;
        break;
    }
}

void ZVNINTCT_vProcessInputString_defmenus(_ZVNINTRCT_sContext* pContext, ZVNINPSTR_tsLine* pLine) {
    (void)pLine;
    _ZVN_vPuts(pContext->fp, "\r\n");
    _ZVN_vFlush(pContext->fp);
    pContext->u16RefreshCount = 96;
}

uint32_t ZVNINTCT_u32ProcessMenuEvent_defmenus(_ZVNINTRCT_sContext* pContext, uint32_t u32Event) {
    return u32Event == ZVNINTRCT_EVENT_ENTER ? s_u32Entered(pContext) : 0;
}
