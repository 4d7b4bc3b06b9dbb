#pragma once
// The program's own settings as the apps read them, the slot of each app,
// and the settings-menu object that loads them.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/settings/zvn_stgsmenu.hpp"

// Current values of the system settings; fields are named after the keys.
struct tsAppData {
    uint8_t AID;        // start app (high nibble app id, low nibble tab, or the id below 16)
    uint32_t FGC;       // 0xRRGGBB
    uint32_t BGC;       // 0xRRGGBB
    uint32_t BAU;
    uint8_t SCM;        // high nibble window size index, low nibble drawing method
    uint8_t FTA[8];     // preferred serial device; not terminated when 8 bytes long
    uint8_t JOBS;
    uint8_t NXT;
    uint8_t VSC;
    uint8_t DISABLE_LTO;
};
extern tsAppData sAppData;

// Bytes of FTA before its first zero (at most 8).
size_t fta_length(const tsAppData& d = sAppData);

// The settings slot an app loads: ids 1-5 keep their number, 6-8 give
// id - 1, 9 and above 0, 0 and below id - 1 (255 = the current slot).
int appid_to_slotid(int id);

// The program's settings-menu definition (ZVN::the_settings_menu).
class MyZvnMenu : public ZVN::ZvnStgsMenu {
public:
    static constexpr uint8_t SLOT_MAX = 7;
    static constexpr int SETLIST_ROWS = 9;

    MyZvnMenu();

    void init() override;
    void vQueryAppData() override;
    const char* get_slot_name(uint8_t u8slot) override;
    const ZVNSTG_tsSettingsListItem* get_setlist() override;

    // The nine list rows with the tables of the current language.
    static std::unique_ptr<ZVNSTG_tsSettingsListItem[]> gen_SetList();

private:
    std::unique_ptr<ZVNSTG_tsSettingsListItem[]> _setlist;
};

extern MyZvnMenu my_menu;
