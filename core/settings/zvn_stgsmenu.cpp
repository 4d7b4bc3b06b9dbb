/*
 * Connects the settings engine to slots in storage and to one menu object. A load rebuilds the
 * record _sFinal over the object's own arrays, applies the settings list, reads the stored slot
 * and ends in vQueryAppData, so the program takes its values only after those steps. The begin
 * overloads see to the list and then load; the interactive one goes on to set up two terminals and
 * a context that points back to the object. Through that pointer the generic handler passes
 * requests to u32Request, which works on the current kind and slot.
 */
#include "core/settings/zvn_stgsmenu.hpp"

#include "core/settings/zvn_intrct_internal.hpp"
#include "core/utils/zvn_sys.hpp"

#ifndef KQZ8_APP_VERSION_MAIN
#define KQZ8_APP_VERSION_MAIN 1
#define KQZ8_APP_VERSION_SUB 3
#define KQZ8_APP_VERSION_VAR 9
#endif

namespace {
// Slot s owns the four sectors from 4 x s + 1; false when they lie outside
// the image.
bool s_bSlotSector(uint8_t slot, uint8_t& sector) {
    // Slot 0 gives sector 1, slot 1 gives 5 and slot 2 gives 9, so sector 0 is never handed out.
    // The sum stays unsigned for the range test: slot 64 is 257 there, not a wrapped 1.
    unsigned s = 4u * slot + 1u;
    if (s >= EEP_6x_SECTORS) return false;
    sector = uint8_t(s);
    return true;
}
} // namespace

// The kind plays no part in the place, so a slot holds one block whatever kind is asked for.
uint32_t ZVNSTG_cbu32LoadSetting(ZVN_tsBuffer* pBuf, uint8_t u8kind, uint8_t u8slot) {
    (void)u8kind;
    uint8_t sector;
    if (!s_bSlotSector(u8slot, sector)) return 0;
    return ZVNNVM_bRead(pBuf, sector) ? ZVNSTG_OK : 0;
}

uint32_t ZVNSTG_cbu32SaveSetting(ZVN_tsBuffer* pBuf, uint8_t u8kind, uint8_t u8slot, uint32_t u32flags,
                                 ZVNSTG_tsFinal* pFinal) {
    (void)u8kind;
    (void)u32flags;
    (void)pFinal;
    uint8_t sector;
    if (!s_bSlotSector(u8slot, sector)) return 0;
    // A null buffer asks for the slot to be erased instead of written.
    if (!pBuf) {
        ZVNNVM_bErase(sector);
        return ZVNSTG_OK;
    }
    return ZVNNVM_bWrite(pBuf, sector) ? ZVNSTG_OK : 0;
}

uint32_t ZVNINTRCT_cbu32GenericHandler(_ZVNINTRCT_sContext* pContext, uint32_t u32Op, uint32_t u32Arg1,
                                       uint32_t u32Arg2, const char** ppText) {
    // The cast fits because begin stores this as a plain ZvnStgsMenu pointer. Without a context or
    // host the answer is 0, which carries no ZVNSTG_OK.
    auto* host = pContext ? static_cast<ZVN::ZvnStgsMenu*>(pContext->pHost) : nullptr;
    return host ? host->u32Request(u32Op, u32Arg1, u32Arg2, ppText) : 0;
}

namespace ZVN {

ZvnStgsMenu* the_settings_menu = nullptr;
ZVNCUI::KeyInput ZvnStgsMenu::key_unhandled(32);
// One byte per part with the main number on top: 1, 3, 9 gives 0x01030900, so a later version
// compares greater. Each part must stay below 256 or it runs into the next.
const uint32_t ZvnStgsMenu::APP_VERSION =
    uint32_t(KQZ8_APP_VERSION_MAIN) << 24 | uint32_t(KQZ8_APP_VERSION_SUB) << 16 | uint32_t(KQZ8_APP_VERSION_VAR) << 8;

ZvnStgsMenu::ZvnStgsMenu(uint8_t u8slot_max, uint8_t u8elements, uint8_t u8customs, uint8_t u8text)
    : _u8slot_max(u8slot_max),
      _asDatum(new ZVNSTG_tsDatum[u8elements]()),
      _auCustom(new ZVNSTG_tuDatum[u8customs ? u8customs : 1]()),
      _apEleDefs(new const ZVNSTG_tsElementDef*[u8elements]()),
      _au8MenuKeys(new uint8_t[u8elements]()),
      _au8Str(new uint8_t[u8text ? u8text : 1]()),
      _u8ElementMax(u8elements),
      _u8CustomMax(u8customs),
      _u8StrMax(u8text) {
    // A text size of 0 still allocates one byte, but the buffer is told its size is 0.
    _sStrBuf = ZVN_tsBuffer{_au8Str.get(), u8text, 0};
    ZVNSTG_vInit_tsFinal(&_sFinal, nullptr, _asDatum.get(), &_sStrBuf, _apEleDefs.get(), _au8MenuKeys.get(),
                         _u8ElementMax, _auCustom.get(), _u8CustomMax);
}

const char* ZvnStgsMenu::get_slot_name(uint8_t u8slot) {
    (void)u8slot;
    return nullptr;
}
const ZVNSTG_tsSettingsListItem* ZvnStgsMenu::get_setlist() { return _psSetList; }
const _ZVNINTRCT_sFuncs* ZvnStgsMenu::get_menulist() { return _psMenuList; }

void ZvnStgsMenu::vAppLoadData(uint8_t u8kind, uint8_t u8slot, uint8_t u8defaults_only) {
    // The order counts: the record is emptied, then gets its identity and list, and only then can
    // stored values be matched to it.
    ZVNSTG_vInit_tsFinal(&_sFinal, nullptr, _asDatum.get(), &_sStrBuf, _apEleDefs.get(), _au8MenuKeys.get(),
                         _u8ElementMax, _auCustom.get(), _u8CustomMax);
    ZVNSTG_u32SetBaseInfoToFinal(&_sFinal, APP_ID, APP_VERSION, RECORD_VERSION, RECORD_VERSION_MIN);
    ZVNSTG_u32SetSettingsToFinal(&_sFinal, u8kind, u8slot, _psSetList);
    ZVNSTG_u32LoadDataFrAppstrg(&_sFinal, u8kind, u8slot, APP_ID, RECORD_VERSION_MIN,
                                u8defaults_only ? ZVNSTG_LOAD_DEFAULTS_ONLY : 0);
    vQueryAppData();
}

bool ZvnStgsMenu::_bEnsureList() {
    // The base get_setlist only returns _psSetList, so init() must fill that field or the derived
    // class must override the getter.
    if (!_psSetList) {
        init();
        _psSetList = get_setlist();
    }
    return _psSetList != nullptr;
}

bool ZvnStgsMenu::begin(uint8_t u8slot) {
    if (!_bEnsureList()) return false;
    // The slot is loaded without becoming the current one; _u8slot keeps its value.
    vAppLoadData(_u8kind, u8slot == 255 ? _u8slot : u8slot, 0);
    return true;
}

bool ZvnStgsMenu::begin(const ZVNSTG_tsSettingsListItem* pList, uint8_t u8slot) {
    _psSetList = pList;
    vAppLoadData(_u8kind, u8slot == 255 ? _u8slot : u8slot, 0);
    return true;
}

bool ZvnStgsMenu::begin(ZVNTERM::ITerm& main, ZVNTERM::ITerm& second, ZVN::IStreamIn& input,
                        const _ZVNINTRCT_sFuncs* pMenus, const ZVNSTG_tsSettingsListItem* pList, uint8_t u8root_menu,
                        uint8_t u8slot) {
    if (pList) _psSetList = pList;
    else _bEnsureList();
    vAppLoadData(_u8kind, u8slot == 255 ? _u8slot : u8slot, 0);
    C_ZVN_printf_support::s_init(&_fp_main, &main, &input);
    C_ZVN_printf_support::s_init(&_fp_second, &second, nullptr);
    _psMenuList = pMenus ? pMenus : get_menulist();
    _ZVNINTRCT_sContext* c = ZVNINTRCT_pscInit(&_sFinal, nullptr, &_fp_main, _vProcessInputByte, _psMenuList);
    c->u8RootMenu = u8root_menu;
    c->u8OptBits = 1;
    c->u8StartInteractive = 1;
    c->u8Forward = 1;
    c->u8DisableReset = 1;
    c->u8RootMenuSlots = 1;
    c->u16RefreshCount = 0;
    c->fp2 = &_fp_second;
    c->pHost = this;
    // Comes last, after the fields set by hand above, so that it works on the finished context.
    ZVNINTRCT_vReConf(c);
    return true;
}

void ZvnStgsMenu::_vProcessInputByte(_ZVNINTRCT_sContext* pContext, int16_t i16Byte) {
    (void)pContext;
    // A full queue drops its oldest code, so it keeps the newest ones.
    key_unhandled.push(int(i16Byte));
}

uint32_t ZvnStgsMenu::u32Request(uint32_t u32Op, uint32_t u32Arg1, uint32_t u32Arg2, const char** ppText) {
    switch (u32Op) {
    case ZVNINTRCT_REQ_RELOAD: vAppLoadData(_u8kind, _u8slot, 0); break;
    case ZVNINTRCT_REQ_RELOAD_OPT: vAppLoadData(_u8kind, _u8slot, uint8_t(u32Arg1 ? 1 : 0)); break;
    case ZVNINTRCT_REQ_CHANGE_SLOT: {
        _u8kind = 0;
        int slot = _u8slot;
        if (u32Arg2 == ZVNINTRCT_SLOT_KEEP) {
        } else if (u32Arg2 & 0xFF00) {
            // A high byte of 1 steps up, any other nonzero one steps down, and both ends wrap.
            // With _u8slot_max 1, up from slot 1 gives 2 and so 0; down from 0 gives -1 and so 1.
            slot += ((u32Arg2 >> 8) & 0xFF) == 1 ? 1 : -1;
            if (slot < 0) slot = _u8slot_max;
            else if (slot > _u8slot_max) slot = 0;
        } else {
            slot = int(u32Arg2 & 7);
            if (slot > _u8slot_max) slot = 0;
        }
        _u8slot = uint8_t(slot);
        vAppLoadData(0, _u8slot, 0);
        return ZVNSTG_OK | uint32_t(_u8kind) << 8 | _u8slot;
    }
    case ZVNINTRCT_REQ_SLEEP: ZVNSYS::Sleep_ms(int(u32Arg1)); break;
    case ZVNINTRCT_REQ_SLOT_NAME:
        // *ppText is replaced only by a non-empty name, so the caller's own text stands otherwise.
        if (ppText && u32Arg2 <= _u8slot_max) {
            const char* name = get_slot_name(uint8_t(u32Arg2));
            if (name && name[0]) *ppText = name;
        }
        break;
    case ZVNINTRCT_REQ_EXTRA_TEXT:
        if (ppText) *ppText = "";
        break;
    case ZVNINTRCT_REQ_MAX_SLOT: return ZVNSTG_OK | _u8slot_max;
    case ZVNINTRCT_REQ_LEAVE: key_unhandled.push(664); break;
    case ZVNINTRCT_REQ_CUR_SETTING: return ZVNSTG_OK | uint32_t(_u8kind) << 8 | _u8slot;
    default: break;
    }
    return ZVNSTG_OK;
}

} // namespace ZVN
