/*
 * Runs an interactive settings mode over a byte stream: it pumps input, edits lines, switches
 * menus and schedules redraws. ZVNINTRCT_pscInit must come first, and ZVNINTRCT_vHandleSerialInput
 * is then called repeatedly. Each code passes the CR and escape folding, then goes to the line
 * editor if a line is open, otherwise through the "+++" detector to the current menu row or the
 * host's key handler. One global context and one detector hold the state, so there is a single
 * session; the detector's bInteractive flag decides who gets the keys.
 */
#include "core/settings/zvn_intrct.hpp"

#include <cstring>

#include "core/settings/zvn_intrct_internal.hpp"
#include "core/utils/zvn_printf.hpp"
#include "core/utils/zvn_sys.hpp"

namespace ZVN {
IStreamIn_Null GetCharNull;
} // namespace ZVN

_ZVNINTRCT_sContext sIntrct_Context;
ZVNSERCMD_tsPlus3 sSerCmd_P3;
uint16_t u16lastupd_ms;
ZVNINTRCT_tpfHostKey pf_vProcessInputByte;

// ---- stream records ----

void C_ZVN_printf_support::s_init(_tsZVNTERM_FILE* fp, ZVN::IStreamOut* out, ZVN::IStreamIn* in) {
    fp->getc = s_getc;
    fp->putc = s_putc;
    fp->puts = s_puts;
    fp->flush = s_flush;
    fp->pOut = out;
    fp->pIn = in;
}

int C_ZVN_printf_support::s_getc(_tsZVNTERM_FILE* fp) {
    // GetCharNull is recognised by its address and stands for no input, just like a null stream.
    if (!fp->pIn || fp->pIn == &ZVN::GetCharNull) return -1;
    int c = fp->pIn->get_a_byte();
    // -1 is the only no-data value the pump tests for, so results that do not fit 16 bits are
    // folded into it.
    return (c < 0 || c > 0xFFFF) ? -1 : c;
}

int C_ZVN_printf_support::s_putc(int c, _tsZVNTERM_FILE* fp) {
    if (!fp->pOut) return 0;
    (*fp->pOut)(char(c));
    return 1;
}

int C_ZVN_printf_support::s_puts(const char* s, _tsZVNTERM_FILE* fp) {
    if (!fp->pOut || !s) return 0;
    int n = 0;
    for (; s[n]; n++) (*fp->pOut)(s[n]);
    return n;
}

int C_ZVN_printf_support::s_flush(_tsZVNTERM_FILE* fp) {
    (void)fp;
    return 0;
}

void vOutputStream(char c, void* p) {
    auto* fp = static_cast<_tsZVNTERM_FILE*>(p);
    fp->putc(uint8_t(c), fp);
}

// Output goes through fp->putc one character at a time, which is why a record without putc is
// refused here.
int ZVN_vfprintf(_tsZVNTERM_FILE* fp, const char* fmt, va_list ap) {
    if (!fp || !fp->putc) return -1;
    return ZVN::zvn_vformat(vOutputStream, fp, fmt, ap);
}

int ZVN_fprintf(_tsZVNTERM_FILE* fp, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int n = ZVN_vfprintf(fp, fmt, ap);
    va_end(ap);
    return n;
}

int _ZVN_fputs(const char* s, _tsZVNTERM_FILE* fp) {
    if (!fp || !fp->putc || !s) return -1;
    int n = 0;
    for (; s[n]; n++) fp->putc(uint8_t(s[n]), fp);
    return n;
}

void _ZVN_vPuts(_tsZVNTERM_FILE* fp, const char* s) {
    if (!fp) return;
    if (fp->puts) fp->puts(s, fp);
    else _ZVN_fputs(s, fp);
}

void _ZVN_vFlush(_tsZVNTERM_FILE* fp) {
    if (fp && fp->flush) fp->flush(fp);
}

namespace {

// Null when there is no table or the index lies outside it.
const _ZVNINTRCT_sFuncs* s_pCur(_ZVNINTRCT_sContext* c) {
    return (c->pFuncs && c->u8MenuIdx < c->u8MenuCount) ? &c->pFuncs[c->u8MenuIdx] : nullptr;
}

} // namespace

// ---- line editor ----

void ZVNINPSTR_vInit(ZVNINPSTR_tsLine* pLine, _tsZVNTERM_FILE* fpEcho) {
    std::memset(pLine, 0, sizeof *pLine);
    pLine->fpEcho = fpEcho;
}

void ZVNINPSTR_vStart(ZVNINPSTR_tsLine* pLine, uint8_t u8Kind, uint8_t u8MaxLen, uint32_t u32Tag) {
    // The whole buffer is cleared, so text shorter than the last line is still followed by NULs.
    // The echo stream set by ZVNINPSTR_vInit is kept.
    std::memset(pLine->au8Data, 0, sizeof pLine->au8Data);
    pLine->bActive = 1;
    pLine->u8Len = 0;
    pLine->u8Kind = u8Kind;
    pLine->u8MaxLen = u8MaxLen;
    pLine->u32Tag = u32Tag;
}

namespace {
bool s_bKindAccepts(uint8_t kind, uint8_t c) {
    bool dec = c >= '0' && c <= '9';
    switch (kind) {
    case ZVNINPSTR_KIND_ANY: return true;
    // These kinds take digits only, so a sign cannot be typed.
    case 1: case 3: case 4: return dec;
    case ZVNINPSTR_KIND_HEX: return dec || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
    default: return false;
    }
}
void s_echo(ZVNINPSTR_tsLine* l, uint8_t c) {
    if (l->fpEcho && l->fpEcho->putc) l->fpEcho->putc(c, l->fpEcho);
}
} // namespace

// Returns COMPLETE, CANCEL or the active flag while the line goes on. An empty line completes too,
// and the text stays in the buffer for the handler.
uint8_t ZVNINPSTR_u8InputByte(ZVNINPSTR_tsLine* pLine, uint8_t u8byte) {
    ZVNINPSTR_tsLine* l = pLine;
    if (u8byte == '\r' || u8byte == '\n') {
        l->bActive = 0;
        return ZVNINPSTR_COMPLETE;
    }
    if (u8byte == 0x7F || u8byte == 0x08) {
        if (l->u8Len) {
            l->au8Data[--l->u8Len] = 0;
            s_echo(l, 0x08);
        }
        return l->bActive;
    }
    if (u8byte >= 0x20 && u8byte < 0x7F) {
        // A refused character is dropped without an echo, so the terminal shows just what is
        // stored. A u8MaxLen of 0 sets no limit here.
        if (!s_bKindAccepts(l->u8Kind, u8byte) || (l->u8MaxLen && l->u8Len >= l->u8MaxLen)) return l->bActive;
        s_echo(l, u8byte);
        l->au8Data[l->u8Len++] = u8byte;
        l->au8Data[l->u8Len] = 0;
        // Tested after the store, so the buffer must hold ZVNINPSTR_MAXCHARS + 2 bytes: the one
        // character too many and its NUL.
        if (l->u8Len > ZVNINPSTR_MAXCHARS) {
            l->bActive = 0;
            return ZVNINPSTR_CANCEL;
        }
        return l->bActive;
    }
    // Remaining control codes, ESC among them, and bytes from 0x80 up abandon the line.
    l->bActive = 0;
    return ZVNINPSTR_CANCEL;
}

// ---- "+++" detector ----

uint8_t ZVNSERCMD_Plus3_u8Parse(ZVNSERCMD_tsPlus3* p, uint8_t u8byte) {
    // A result with bit 7 set lasts for one call; the next byte is judged from state 0 and can
    // itself be the first '+'.
    if (p->u8State & 0x80) p->u8State = 0;
    uint32_t now = ZVNSYS::u32GetTick_ms();
    uint32_t dt = now - p->u32TickLast;
    bool plus_in_window = u8byte == '+' && dt > 200 && dt <= 999;
    switch (p->u8State) {
    case 0:
        if (u8byte == '+') {
            p->u8State = 1;
            p->u32TickLast = now;
        }
        break;
    case 1:
        if (plus_in_window) {
            p->u8State = 2;
            p->u32TickLast = now;
        } else {
            p->u8State = ZVNSERCMD_P3_BROKEN;
        }
        break;
    case 2:
        if (plus_in_window) {
            if (p->bInteractive) {
                p->bInteractive = 0;
                p->u8State = ZVNSERCMD_P3_LEAVE;
            } else {
                p->bInteractive = 1;
                p->u32TickEnter = now;
                p->u8State = ZVNSERCMD_P3_ENTER;
            }
        } else {
            p->u8State = ZVNSERCMD_P3_BROKEN;
        }
        break;
    default: p->u8State = 0; break;
    }
    return p->u8State;
}

// ---- the mode ----

_ZVNINTRCT_sContext* ZVNINTRCT_pscInit(ZVNSTG_tsFinal* pFinal, ZVNSERCMD::IParser* pParser, _tsZVNTERM_FILE* fp,
                                       ZVNINTRCT_tpfHostKey pfHostKey, const _ZVNINTRCT_sFuncs* pFuncs) {
    _ZVNINTRCT_sContext* c = &sIntrct_Context;
    // Clears the options too, so the root menu, reset and start settings must be made after this
    // call and before ZVNINTRCT_vReConf.
    std::memset(c, 0, sizeof *c);
    c->pFinal = pFinal;
    c->pParser = pParser;
    c->fp = fp;
    c->pFuncs = pFuncs;
    c->i16SelectedRow = -1;
    pf_vProcessInputByte = pfHostKey;
    // Counts rows up to the one with id 0xFF and stops at 255, so the count fits its byte. Only
    // the table's pointer is kept, so the table must outlive the context.
    uint8_t n = 0;
    while (pFuncs && pFuncs[n].u8MenuId != 0xFF && n < 0xFF) n++;
    c->u8MenuCount = n;
    ZVNINPSTR_vInit(&c->sSerInpStr, fp);
    std::memset(&sSerCmd_P3, 0, sizeof sSerCmd_P3);
    u16lastupd_ms = uint16_t(ZVNSYS::u32GetTick_ms());
    return c;
}

void ZVNINTRCT_vReConf(_ZVNINTRCT_sContext* pContext) {
    if (pContext->u8StartInteractive == 1) ZVNINTRCT_bSetInteractive(pContext, true);
}

bool ZVNINTRCT_bGetInteractive() { return sSerCmd_P3.bInteractive != 0; }
bool ZVNINTRCT_bIsVerbose() { return sSerCmd_P3.bInteractive != 0; }

// Draws nothing itself and ignores what the menu's event handler answers. An index out of range
// changes nothing and returns 0.
uint32_t ZVNINTRCT_u32MenuChange(_ZVNINTRCT_sContext* pContext, uint8_t u8Index) {
    if (u8Index >= pContext->u8MenuCount) return 0;
    pContext->u8MenuIdx = u8Index;
    const _ZVNINTRCT_sFuncs* f = s_pCur(pContext);
    if (f->u32ProcessMenuEvent) f->u32ProcessMenuEvent(pContext, ZVNINTRCT_EVENT_ENTER);
    return ZVNSTG_OK | u8Index;
}

bool ZVNINTRCT_bSetInteractive(_ZVNINTRCT_sContext* pContext, bool bOn) {
    _ZVNINTRCT_sContext* c = pContext;
    if (bOn) {
        sSerCmd_P3.bInteractive = 1;
        ZVNINTRCT_cbu32GenericHandler(c, ZVNINTRCT_REQ_ENTER, c->u8MenuIdx, 0, nullptr);
        ZVNINTRCT_u32MenuChange(c, c->u8RootMenu);
        const _ZVNINTRCT_sFuncs* f = s_pCur(c);
        // Draws at once unless a handler above has already scheduled a redraw.
        if (c->u16RefreshCount == 0 && f && f->vSerUpdateScreen) f->vSerUpdateScreen(c);
    } else {
        sSerCmd_P3.bInteractive = 0;
        _ZVN_vPuts(c->fp, "!INF EXIT INTERACTIVE MODE.\r\n");
        _ZVN_vFlush(c->fp);
        // Bit 7 is added to the menu index on leaving: menu 2 is reported as 0x82.
        ZVNINTRCT_cbu32GenericHandler(c, ZVNINTRCT_REQ_LEAVE, c->u8MenuIdx | 0x80u, 0, nullptr);
    }
    return bOn;
}

// Handles the keys all screens share. A result without the OK bit means the key is unknown here
// and the caller may use it.
uint32_t ZVNINTRCT_u32MenuOpKey(_ZVNINTRCT_sContext* pContext, int16_t i16Byte) {
    _ZVNINTRCT_sContext* c = pContext;
    switch (i16Byte) {
    case '\n': return ZVNSTG_OK;
    case 0x1B:
        // ESC goes back one level: from another menu to the root, and from the root out of the
        // mode.
        if (c->u8MenuIdx == c->u8RootMenu) ZVNINTRCT_bSetInteractive(c, false);
        else ZVNINTRCT_u32MenuChange(c, c->u8RootMenu);
        return ZVNSTG_OK | 1;
    case '!':
        // With resets disabled the key is still consumed, but does nothing.
        if (!c->u8DisableReset) {
            _ZVN_vPuts(c->fp, "\r\n!INF RESET SYSTEM.");
            _ZVN_vFlush(c->fp);
            ZVNINTRCT_cbu32GenericHandler(c, ZVNINTRCT_REQ_SLEEP, 100, 0, nullptr);
            ZVNINTRCT_cbu32GenericHandler(c, ZVNINTRCT_REQ_RELOAD, 0, 0, nullptr);
        }
        return ZVNSTG_OK | 1;
    case 'M':
        if (c->u8MenuCount) ZVNINTRCT_u32MenuChange(c, 0);
        return ZVNSTG_OK | 1;
    case 0x0C: case '\r': return ZVNSTG_OK | 1;
    default: return 0;
    }
}

void ZVNINTRCT_vSerHeadLine(_ZVNINTRCT_sContext* pContext, uint32_t u32Flags) {
    _ZVNINTRCT_sContext* c = pContext;
    _ZVN_vPuts(c->fp, "\e[2J\e[H");
    if (c->fp2) _ZVN_vPuts(c->fp2, "\e[2J\e[H");
    // Both streams are cleared, but the title goes to the second one when it exists.
    _tsZVNTERM_FILE* out = c->fp2 ? c->fp2 : c->fp;
    uint8_t kind = c->pFinal ? c->pFinal->u8Kind : 0;
    uint8_t slot = c->pFinal ? c->pFinal->u8Slot : 0;
    const char* app = "";
    const char* kname = "";
    const char* sname = "";
    const char* extra = "";
    ZVNINTRCT_cbu32GenericHandler(c, ZVNINTRCT_REQ_APP_NAME, 0, 0, &app);
    ZVNINTRCT_cbu32GenericHandler(c, ZVNINTRCT_REQ_KIND_NAME, kind, slot, &kname);
    ZVNINTRCT_cbu32GenericHandler(c, ZVNINTRCT_REQ_SLOT_NAME, kind, slot, &sname);
    ZVNINTRCT_cbu32GenericHandler(c, ZVNINTRCT_REQ_VALUE, 0, 0, nullptr);
    ZVNINTRCT_cbu32GenericHandler(c, ZVNINTRCT_REQ_EXTRA_TEXT, 0, 0, &extra);
    auto nonempty = [](const char* s) { return s && s[0]; };
    const _ZVNINTRCT_sFuncs* f = s_pCur(c);
    const char* name = (f && f->pu8MenuString) ? f->pu8MenuString : "";
    ZVN_fprintf(out, "[%s%s%s", name, nonempty(app) ? "/" : "", nonempty(app) ? app : "");
    // Builds titles such as [menu/app:kind:slot/extra], leaving out empty parts. Bit 0 of the
    // flags adds kind and slot, and a slot without a name is shown by its number.
    if (u32Flags & 1) {
        if (nonempty(kname)) ZVN_fprintf(out, ":%s", kname);
        if (nonempty(sname)) ZVN_fprintf(out, ":%s", sname);
        else ZVN_fprintf(out, ":%d", slot);
    }
    if (nonempty(extra)) ZVN_fprintf(out, "/%s", extra);
    _ZVN_vPuts(out, "]");
    _ZVN_vFlush(out);
}

void ZVNINTRCT_vSerFootLine(_ZVNINTRCT_sContext* pContext) {
    _ZVNINTRCT_sContext* c = pContext;
    _ZVN_vPuts(c->fp, "\e[7m\e[G\e[K");
    _ZVN_vPuts(c->fp, " [ESC]:Back");
    if (!c->u8DisableReset) _ZVN_vPuts(c->fp, " [!]:Reset System");
    // Offered only when menu 0 is neither the root menu nor the current one.
    if (c->u8RootMenu && c->u8MenuIdx) _ZVN_vPuts(c->fp, " [M]:Extr Menu");
    _ZVN_vPuts(c->fp, "\e[0m\e[G");
}

// ---- the pump ----

namespace {

void s_vHandleCode(_ZVNINTRCT_sContext* c, int code) {
    ZVNINPSTR_tsLine* line = &c->sSerInpStr;
    bool byte = code >= 0 && code <= 0xFF;
    // An open line takes bytes before anything else, so menu keys and '+' can be typed as text.
    // Arrow codes are above 0xFF and pass by both the editor and the detector.
    if (byte && line->bActive) {
        uint8_t r = ZVNINPSTR_u8InputByte(line, uint8_t(code));
        const _ZVNINTRCT_sFuncs* f = s_pCur(c);
        if (r == ZVNINPSTR_COMPLETE) {
            // The handler may start the same line again for a further question, so the line is not
            // touched after this call.
            if (f && f->vProcessInputString) f->vProcessInputString(c, line);
        } else if (r == ZVNINPSTR_CANCEL) {
            _ZVN_vPuts(c->fp, "(canceled)");
            _ZVN_vFlush(c->fp);
            c->u16RefreshCount = 64;
        }
        return;
    }
    if (byte) {
        uint8_t r = ZVNSERCMD_Plus3_u8Parse(&sSerCmd_P3, uint8_t(code));
        if (r == ZVNSERCMD_P3_LEAVE) {
            ZVNINTRCT_bSetInteractive(c, false);
            return;
        }
        if (r == ZVNSERCMD_P3_ENTER) {
            ZVNINTRCT_bSetInteractive(c, true);
            return;
        }
    }
    if (sSerCmd_P3.bInteractive) {
        const _ZVNINTRCT_sFuncs* f = s_pCur(c);
        if (f && f->vProcessInputByte) f->vProcessInputByte(c, int16_t(code));
        // With forwarding on, the host sees the key as well, after the menu has acted on it.
        if (c->u8Forward && pf_vProcessInputByte) pf_vProcessInputByte(c, int16_t(code));
    } else if (pf_vProcessInputByte) {
        pf_vProcessInputByte(c, int16_t(code));
    }
}

void s_vRelease(_ZVNINTRCT_sContext* c) {
    uint8_t n = c->u8EscCount;
    // Emptied before the codes are handed out; they go straight to s_vHandleCode and are not held
    // a second time.
    c->u8EscCount = 0;
    for (uint8_t i = 0; i < n; i++) s_vHandleCode(c, c->au16EscCodes[i]);
}

// At most two codes are ever held: s_vCollect adds one only when none or one is waiting.
void s_vHold(_ZVNINTRCT_sContext* c, int code) {
    c->au16EscCodes[c->u8EscCount++] = uint16_t(code);
    c->u16EscTick = uint16_t(ZVNSYS::u32GetTick_ms());
}

// Folds CR LF into CR and ESC [ A..D into the arrow codes.
void s_vCollect(_ZVNINTRCT_sContext* c, int code) {
    if (c->u8EscCount == 1) {
        if (code == '\n') {
            c->u8EscCount = 0;
            s_vHandleCode(c, '\r');
            return;
        }
        if (code == '[') {
            s_vHold(c, code);
            return;
        }
        // No known pair, so the held code goes out first and the new one follows in its original
        // order.
        s_vRelease(c);
    } else if (c->u8EscCount == 2) {
        // A CR followed by '[' is held as well, so the first code must be checked for ESC. 'B'
        // then becomes 394 + 1 = 395.
        if (c->au16EscCodes[0] == 0x1B && code >= 'A' && code <= 'D') {
            c->u8EscCount = 0;
            s_vHandleCode(c, 394 + (code - 'A'));
            return;
        }
        s_vRelease(c);
    }
    if (code == '\r' || code == 0x1B) s_vHold(c, code);
    else s_vHandleCode(c, code);
}

} // namespace

void ZVNINTRCT_vHandleSerialInput() {
    _ZVNINTRCT_sContext* c = &sIntrct_Context;
    uint16_t now = uint16_t(ZVNSYS::u32GetTick_ms());
    // The 16-bit difference survives a wrap: 10 after 65530 gives 16. At most one step is counted
    // per call, so late calls lengthen the delay.
    if (uint16_t(now - u16lastupd_ms) > 15) {
        if (sSerCmd_P3.bInteractive && c->u16RefreshCount) {
            if (--c->u16RefreshCount == 0) {
                const _ZVNINTRCT_sFuncs* f = s_pCur(c);
                if (f && f->vSerUpdateScreen) f->vSerUpdateScreen(c);
            }
        }
        u16lastupd_ms = now;
    }
    if (!c->fp || !c->fp->getc) return;
    bool any = false;
    for (int code; (code = c->fp->getc(c->fp)) != -1;) {
        any = true;
        s_vCollect(c, code);
    }
    // A lone ESC or CR is let go after more than 100 ms without input, since no second code then
    // completes a pair.
    if (!any && c->u8EscCount && uint16_t(uint16_t(ZVNSYS::u32GetTick_ms()) - c->u16EscTick) > 100) s_vRelease(c);
}
