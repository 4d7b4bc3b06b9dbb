#pragma once
// The screens of the interactive settings mode: root menu, settings list and
// save-data utilities. Each is four handlers named by a menu-table row.
#include "core/settings/zvn_intrct.hpp"

void ZVNINTCT_vSerUpdateScreen_defmenus(_ZVNINTRCT_sContext* pContext);
void ZVNINTCT_vProcessInputByte_defmenus(_ZVNINTRCT_sContext* pContext, int16_t i16Byte);
void ZVNINTCT_vProcessInputString_defmenus(_ZVNINTRCT_sContext* pContext, ZVNINPSTR_tsLine* pLine);
uint32_t ZVNINTCT_u32ProcessMenuEvent_defmenus(_ZVNINTRCT_sContext* pContext, uint32_t u32Event);

void ZVNINTCT_vSerUpdateScreen_settings(_ZVNINTRCT_sContext* pContext);
void ZVNINTCT_vProcessInputByte_settings(_ZVNINTRCT_sContext* pContext, int16_t i16Byte);
void ZVNINTCT_vProcessInputString_settings(_ZVNINTRCT_sContext* pContext, ZVNINPSTR_tsLine* pLine);
uint32_t ZVNINTCT_u32ProcessMenuEvent_settings(_ZVNINTRCT_sContext* pContext, uint32_t u32Event);

void ZVNINTCT_vSerUpdateScreen_nvmutils(_ZVNINTRCT_sContext* pContext);
void ZVNINTCT_vProcessInputByte_nvmutils(_ZVNINTRCT_sContext* pContext, int16_t i16Byte);
void ZVNINTCT_vProcessInputString_nvmutils(_ZVNINTRCT_sContext* pContext, ZVNINPSTR_tsLine* pLine);
uint32_t ZVNINTCT_u32ProcessMenuEvent_nvmutils(_ZVNINTRCT_sContext* pContext, uint32_t u32Event);
