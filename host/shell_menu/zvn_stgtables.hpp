#pragma once
// The setting-element tables, custom-default lists and menu-screen tables
// of the system settings.
#include <cstdint>

#include "core/settings/zvn_intrct.hpp"
#include "core/settings/zvn_stg.hpp"

// Element ids.
enum : uint16_t {
    STGID_AID = 1,
    STGID_SCM = 2,
    STGID_FTA = 3,
    STGID_FGC = 4,
    STGID_BGC = 5,
    STGID_BAU = 6,
    STGID_NXT = 0x31,
    STGID_VSC = 0x32,
    STGID_JOBS = 0x33,
    STGID_DISABLE_LTO = 0x34,
};

// Common elements (Japanese texts, then English).
extern const ZVNSTG_tsElementDef ZVNSTG_KESTRA_BASE[];
extern const ZVNSTG_tsElementDef ZVNSTG_KESTRA_BASE_en[];
// Build options of the firmware writer.
extern const ZVNSTG_tsElementDef ZVNSTG_SLOT_SCREEN_BUILD[];
extern const ZVNSTG_tsElementDef ZVNSTG_SLOT_SCREEN_BUILD_en[];
// Interactive-settings screen: no elements of its own.
extern const ZVNSTG_tsElementDef ZVNSTG_SLOT_SCREEN_INTRCT[];

// Remove AID, SCM and FTA; with _Unuse also BAU.
extern const uint8_t au8CustomDefault_Unuse_Baud[];
extern const uint8_t au8CustomDefault_Unuse[];

// Menu screens of the settings app (Japanese, English).
extern const _ZVNINTRCT_sFuncs asFuncs[];
extern const _ZVNINTRCT_sFuncs asFuncs_en[];

// The Info page.
void ZVNINTCT_vSerUpdateScreen_kestra_info(_ZVNINTRCT_sContext* pContext);
void ZVNINTCT_vProcessInputByte_kestra_info(_ZVNINTRCT_sContext* pContext, int16_t i16Byte);
void ZVNINTCT_vProcessInputString_kestra_info(_ZVNINTRCT_sContext* pContext, ZVNINPSTR_tsLine* pLine);
uint32_t ZVNINTCT_u32ProcessMenuEvent_kestra_info(_ZVNINTRCT_sContext* pContext, uint32_t u32Event);
