/*
 * Holds the current settings in one shared record and defines the menu object that fills it.
 * Constructing the global my_menu registers it as ZVN::the_settings_menu. init() builds the list
 * of element tables, one row per slot, and vQueryAppData() copies the loaded elements into
 * sAppData by element id. appid_to_slotid() and get_slot_name() translate between app ids and
 * slots.
 */
#include "host/shell_menu/zvn_appdata.hpp"

#include <cstring>

#include "core/utils/zvn_lang.hpp"
#include "host/shell_menu/zvn_appnames.hpp"
#include "host/shell_menu/zvn_stgtables.hpp"

tsAppData sAppData;
MyZvnMenu my_menu;

size_t fta_length(const tsAppData& d) {
    // The size test comes before the read because an 8-byte value has no zero to stop at.
    size_t n = 0;
    while (n < sizeof d.FTA && d.FTA[n]) n++;
    return n;
}

// Ids 5 and 6 share slot 5, 7 gives 6 and 8 gives 7. Id 0 gives -1, which becomes 255 in a
// uint8_t.
int appid_to_slotid(int id) {
    if (id >= 1 && id <= 5) return id;
    if (id >= 6 && id <= 8) return id - 1;
    if (id >= 9) return 0;
    return id - 1;
}

MyZvnMenu::MyZvnMenu() : ZvnStgsMenu(SLOT_MAX, 32, 4, 64) { ZVN::the_settings_menu = this; }

std::unique_ptr<ZVNSTG_tsSettingsListItem[]> MyZvnMenu::gen_SetList() {
    const bool en = ZVN::g_lang == 1;
    const ZVNSTG_tsElementDef* base = en ? ZVNSTG_KESTRA_BASE_en : ZVNSTG_KESTRA_BASE;
    const ZVNSTG_tsElementDef* build = en ? ZVNSTG_SLOT_SCREEN_BUILD_en : ZVNSTG_SLOT_SCREEN_BUILD;
    const uint8_t* unuse = au8CustomDefault_Unuse;
    const uint8_t* unuse_baud = au8CustomDefault_Unuse_Baud;
    auto row = [](uint8_t slot, const ZVNSTG_tsElementDef* t1, const ZVNSTG_tsElementDef* t3, const uint8_t* c2) {
        return ZVNSTG_tsSettingsListItem{0, slot, {t1, nullptr, t3}, {nullptr, c2, nullptr}};
    };
    std::unique_ptr<ZVNSTG_tsSettingsListItem[]> l(new ZVNSTG_tsSettingsListItem[SETLIST_ROWS]{
        // Slot 0 keeps all base elements. The others drop AID, SCM and FTA, and of these only 1
        // and 7 keep BAU. Slot 6, used by app id 7, adds the build options.
        row(0, base, nullptr, nullptr),
        row(1, base, nullptr, unuse_baud),
        row(2, base, nullptr, unuse),
        row(3, base, nullptr, unuse),
        row(4, base, nullptr, unuse),
        row(5, base, nullptr, unuse),
        row(6, base, build, unuse),
        row(7, base, ZVNSTG_SLOT_SCREEN_INTRCT, unuse_baud),
        {ZVNSTG_END_KIND, 0xFF, {nullptr, nullptr, nullptr}, {nullptr, nullptr, nullptr}},
    });
    return l;
}

void MyZvnMenu::init() {
    // Built once, so the list keeps the language that was set at the first call.
    if (!_setlist) _setlist = gen_SetList();
}

const ZVNSTG_tsSettingsListItem* MyZvnMenu::get_setlist() { return _setlist.get(); }

void MyZvnMenu::vQueryAppData() {
    const ZVNSTG_tsFinal& f = _sFinal;
    for (int i = 0; i < f.u8ElementCount && i < _u8ElementMax; i++) {
        const ZVNSTG_tsElementDef* def = f.apEleDefs[i];
        if (!def) break;
        const ZVNSTG_tsDatum& d = f.asDatum[i];
        const uint32_t v = ZVNSTG_u32GetU32FrUDatum(d.u8Type, &d.uDatum);
        // A setting with no element in the current slot keeps its earlier value in sAppData.
        switch (def->u16Id) {
        case STGID_AID: sAppData.AID = uint8_t(v); break;
        case STGID_SCM: sAppData.SCM = uint8_t(v); break;
        case STGID_NXT: sAppData.NXT = uint8_t(v); break;
        case STGID_VSC: sAppData.VSC = uint8_t(v); break;
        case STGID_JOBS: sAppData.JOBS = uint8_t(v); break;
        case STGID_DISABLE_LTO: sAppData.DISABLE_LTO = uint8_t(v); break;
        case STGID_FGC: sAppData.FGC = v; break;
        case STGID_BGC: sAppData.BGC = v; break;
        case STGID_BAU: sAppData.BAU = v; break;
        case STGID_FTA:
            if (d.u8Type == ZVNSTG_TYPE_STR && d.uDatum.pu8) {
                // The element's storage holds the table's maximum (8 bytes).
                size_t cap = def->sDatum.u8Len < sizeof sAppData.FTA ? def->sDatum.u8Len : sizeof sAppData.FTA;
                // Cleared first so that a copy shorter than 8 bytes ends in zeros, which
                // fta_length() needs.
                std::memset(sAppData.FTA, 0, sizeof sAppData.FTA);
                std::memcpy(sAppData.FTA, d.uDatum.pu8, cap);
            }
            break;
        default: break;
        }
    }
}

const char* MyZvnMenu::get_slot_name(uint8_t u8slot) {
    const int lang = ZVN::g_lang == 1 ? 1 : 0;
    if (u8slot == 0) return lang ? "Common" : "共通設定";
    if (u8slot <= 5) return app_name(u8slot, lang);
    // Skips id 6: slot 6 takes the name of app 7, slot 7 that of app 8.
    if (u8slot <= SLOT_MAX) return app_name(u8slot + 1, lang);
    return nullptr;
}
