#pragma once
// The interactive settings mode's own state and helpers, for core/settings
// and its tests: the mode's context and the "+++" detector, the line
// editor's steps, the mode's switches, the screens' helpers and counters.
#include <cstdarg>
#include <cstdint>

#include "core/settings/zvn_intct.hpp"
#include "core/settings/zvn_intrct.hpp"

int ZVN_vfprintf(_tsZVNTERM_FILE* fp, const char* fmt, va_list ap);
int _ZVN_fputs(const char* s, _tsZVNTERM_FILE* fp);
// The character callback handed to the formatter; p is the stream record.
void vOutputStream(char c, void* p);
// Writes a text through the record's puts (byte by byte without one) and
// flushes a record; both do nothing without a record.
void _ZVN_vPuts(_tsZVNTERM_FILE* fp, const char* s);
void _ZVN_vFlush(_tsZVNTERM_FILE* fp);

// Line editor.
constexpr uint8_t ZVNINPSTR_MAXCHARS = 30;
constexpr uint8_t ZVNINPSTR_KIND_ANY = 0;
constexpr uint8_t ZVNINPSTR_KIND_DEC = 1;
constexpr uint8_t ZVNINPSTR_KIND_HEX = 2;
// Results of ZVNINPSTR_u8InputByte besides the active flag.
constexpr uint8_t ZVNINPSTR_COMPLETE = 2;
constexpr uint8_t ZVNINPSTR_CANCEL = 3;

void ZVNINPSTR_vInit(ZVNINPSTR_tsLine* pLine, _tsZVNTERM_FILE* fpEcho);
void ZVNINPSTR_vStart(ZVNINPSTR_tsLine* pLine, uint8_t u8Kind, uint8_t u8MaxLen, uint32_t u32Tag);
uint8_t ZVNINPSTR_u8InputByte(ZVNINPSTR_tsLine* pLine, uint8_t u8byte);

// "+++" detector.
constexpr uint8_t ZVNSERCMD_P3_BROKEN = 0x81;
constexpr uint8_t ZVNSERCMD_P3_LEAVE = 0x90;
constexpr uint8_t ZVNSERCMD_P3_ENTER = 0x91;

struct ZVNSERCMD_tsPlus3 {
    uint32_t u32TickLast;
    uint8_t u8State;
    uint8_t bInteractive;
    uint32_t u32TickEnter;
};
uint8_t ZVNSERCMD_Plus3_u8Parse(ZVNSERCMD_tsPlus3* pP3, uint8_t u8byte);

using ZVNINTRCT_tpfHostKey = void (*)(_ZVNINTRCT_sContext* pContext, int16_t i16Byte);

extern _ZVNINTRCT_sContext sIntrct_Context;
extern ZVNSERCMD_tsPlus3 sSerCmd_P3;
extern uint16_t u16lastupd_ms;
extern ZVNINTRCT_tpfHostKey pf_vProcessInputByte;

// Slot requests of ZVNINTRCT_REQ_CHANGE_SLOT.
constexpr uint32_t ZVNINTRCT_SLOT_KEEP = 0xFF;
constexpr uint32_t ZVNINTRCT_SLOT_NEXT = 0x0100;
constexpr uint32_t ZVNINTRCT_SLOT_PREV = 0xFF00;

_ZVNINTRCT_sContext* ZVNINTRCT_pscInit(ZVNSTG_tsFinal* pFinal, ZVNSERCMD::IParser* pParser, _tsZVNTERM_FILE* fp,
                                       ZVNINTRCT_tpfHostKey pfHostKey, const _ZVNINTRCT_sFuncs* pFuncs);
void ZVNINTRCT_vReConf(_ZVNINTRCT_sContext* pContext);
bool ZVNINTRCT_bSetInteractive(_ZVNINTRCT_sContext* pContext, bool bOn);
bool ZVNINTRCT_bGetInteractive();
bool ZVNINTRCT_bIsVerbose();
uint32_t ZVNINTRCT_u32MenuChange(_ZVNINTRCT_sContext* pContext, uint8_t u8Index);

// Screens.
// Row -1 draws the whole list; a row number rewrites that row only.
void s_ZVNINTCT_vSerUpdateScreen_settings(_ZVNINTRCT_sContext* pContext, int16_t i16Row);
// Prints the 64 bytes of a sector; false when they could not be read.
bool s_bDumpSector(_tsZVNTERM_FILE* fp, uint8_t u8sector);
// Settings-list counters: rows reverted to defaults, entered by the user and
// loaded from the store; recounted by every full redraw and by [S] and [R].
extern int32_t i_defct;
extern int32_t i_modct;
extern int32_t i_savct;
