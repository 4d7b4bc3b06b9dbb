#pragma once
// The interactive settings mode: menu screens drawn with ANSI sequences over
// one static context, keys read one code at a time, a line editor for values
// and the "+++" switch. What only the mode itself uses is in
// zvn_intrct_internal.hpp.
#include <cstdint>

#include "core/settings/zvn_stg.hpp"
#include "core/utils/zvn_stream.hpp"

namespace ZVNSERCMD { class IParser; }

// A stream record: byte and text output, key input, bound to streams.
struct _tsZVNTERM_FILE {
    int (*getc)(_tsZVNTERM_FILE* fp);          // a byte or key code, -1 when none
    int (*putc)(int c, _tsZVNTERM_FILE* fp);
    int (*puts)(const char* s, _tsZVNTERM_FILE* fp); // may be null
    int (*flush)(_tsZVNTERM_FILE* fp);
    ZVN::IStreamOut* pOut;
    ZVN::IStreamIn* pIn;
};

namespace ZVN {
// A key source that never has a key.
class IStreamIn_Null : public IStreamIn {
public:
    int get_a_byte() override { return -1; }
};
extern IStreamIn_Null GetCharNull;
} // namespace ZVN

// Binds stream records to streams.
class C_ZVN_printf_support {
public:
    static void s_init(_tsZVNTERM_FILE* fp, ZVN::IStreamOut* out, ZVN::IStreamIn* in);
    static int s_getc(_tsZVNTERM_FILE* fp);
    static int s_putc(int c, _tsZVNTERM_FILE* fp);
    static int s_puts(const char* s, _tsZVNTERM_FILE* fp);
    static int s_flush(_tsZVNTERM_FILE* fp);
};

int ZVN_fprintf(_tsZVNTERM_FILE* fp, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// Line editor.
struct ZVNINPSTR_tsLine {
    uint8_t au8Data[32];
    uint8_t bActive;
    uint8_t u8Len;
    uint8_t u8Kind;
    uint8_t u8MaxLen;
    uint32_t u32Tag;
    _tsZVNTERM_FILE* fpEcho;
};

struct _ZVNINTRCT_sContext;

// One menu screen; a table ends with the id 0xFF.
struct _ZVNINTRCT_sFuncs {
    uint8_t u8MenuId;
    const char* pu8MenuString;
    void (*vSerUpdateScreen)(_ZVNINTRCT_sContext* pContext);
    void (*vProcessInputByte)(_ZVNINTRCT_sContext* pContext, int16_t i16Byte);
    void (*vProcessInputString)(_ZVNINTRCT_sContext* pContext, ZVNINPSTR_tsLine* pLine);
    uint32_t (*u32ProcessMenuEvent)(_ZVNINTRCT_sContext* pContext, uint32_t u32Event);
};

// Replacement label and help text by element id; ends with the id 0xFF.
struct _ZVNINTRCT_sReplace {
    uint8_t u8Id;
    const char* strLabel;
    const char* strHelp;
};

constexpr uint32_t ZVNINTRCT_EVENT_ENTER = 32;

struct _ZVNINTRCT_sContext {
    uint8_t u8MenuIdx;
    uint8_t u8MenuCount;
    uint8_t u8RootMenu;
    uint8_t u8OptBits;         // bit 0: echo input bytes to a frame parser
    uint8_t u8StartInteractive;
    uint8_t u8Forward;         // keys also go to the host while the mode runs
    uint8_t u8DisableReset;
    uint8_t u8RootMenuSlots;   // nonzero: the root menu lists the slots (highest slot)
    uint8_t u8EscCount;
    uint16_t u16EscTick;
    uint16_t au16EscCodes[3];
    int16_t i16SelectedRow;
    uint16_t u16RefreshCount;
    ZVNSTG_tsFinal* pFinal;
    _tsZVNTERM_FILE* fp;
    _tsZVNTERM_FILE* fp2;
    ZVNSERCMD::IParser* pParser;
    ZVNINPSTR_tsLine sSerInpStr;
    const _ZVNINTRCT_sFuncs* pFuncs;
    void* pHost;
    const _ZVNINTRCT_sReplace* pReplace;
};

// Requests of the mode to its host (ZVNINTRCT_cbu32GenericHandler).
enum : uint32_t {
    ZVNINTRCT_REQ_RELOAD = 1,
    ZVNINTRCT_REQ_RELOAD_OPT = 2,
    ZVNINTRCT_REQ_CHANGE_SLOT = 3,
    ZVNINTRCT_REQ_SLEEP = 4,
    ZVNINTRCT_REQ_APP_NAME = 5,
    ZVNINTRCT_REQ_KIND_NAME = 6,
    ZVNINTRCT_REQ_SLOT_NAME = 7,
    ZVNINTRCT_REQ_VALUE = 8,
    ZVNINTRCT_REQ_EXTRA_TEXT = 9,
    ZVNINTRCT_REQ_MAX_SLOT = 10,
    ZVNINTRCT_REQ_ENTER = 11,
    ZVNINTRCT_REQ_LEAVE = 12,
    ZVNINTRCT_REQ_CUR_SETTING = 32,
};

// Defined by the host (the settings-menu object). ppText: a text pointer the
// host may point at its own text.
uint32_t ZVNINTRCT_cbu32GenericHandler(_ZVNINTRCT_sContext* pContext, uint32_t u32Op, uint32_t u32Arg1,
                                       uint32_t u32Arg2, const char** ppText);

void ZVNINTRCT_vHandleSerialInput();
uint32_t ZVNINTRCT_u32MenuOpKey(_ZVNINTRCT_sContext* pContext, int16_t i16Byte);
void ZVNINTRCT_vSerHeadLine(_ZVNINTRCT_sContext* pContext, uint32_t u32Flags);
void ZVNINTRCT_vSerFootLine(_ZVNINTRCT_sContext* pContext);
