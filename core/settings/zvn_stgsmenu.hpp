#pragma once
// The settings-menu object: owns one settings set, loads a kind and slot into
// it for the program (vQueryAppData), runs the interactive settings mode on
// two terminals and answers the mode's requests.
#include <cstdint>
#include <memory>

#include "core/cui/zvn_keyinput.hpp"
#include "core/settings/zvn_intrct.hpp"
#include "core/settings/zvn_stg.hpp"
#include "core/term/zvn_term.hpp"

namespace ZVN {

class ZvnStgsMenu {
public:
    // Fixed values handed to the engine by every load.
    static constexpr uint32_t APP_ID = 0x12345678;
    static constexpr uint8_t RECORD_VERSION = 1;
    static constexpr uint8_t RECORD_VERSION_MIN = 1;
    static const uint32_t APP_VERSION;

    _tsZVNTERM_FILE _fp_main{};   // main terminal and key source
    _tsZVNTERM_FILE _fp_second{}; // second terminal (header line), no input
    uint8_t _u8kind = 0;
    uint8_t _u8slot = 0;
    uint8_t _u8slot_max;
    const ZVNSTG_tsSettingsListItem* _psSetList = nullptr;
    const _ZVNINTRCT_sFuncs* _psMenuList = nullptr;
    std::unique_ptr<ZVNSTG_tsDatum[]> _asDatum;
    std::unique_ptr<ZVNSTG_tuDatum[]> _auCustom;
    std::unique_ptr<const ZVNSTG_tsElementDef*[]> _apEleDefs;
    std::unique_ptr<uint8_t[]> _au8MenuKeys;
    std::unique_ptr<uint8_t[]> _au8Str;
    ZVN_tsBuffer _sStrBuf{};
    ZVNSTG_tsFinal _sFinal{};
    uint8_t _u8ElementMax;
    uint8_t _u8CustomMax;
    uint8_t _u8StrMax;

    // Keys the mode did not consume, and 664 when the mode was left.
    static ZVNCUI::KeyInput key_unhandled;

    explicit ZvnStgsMenu(uint8_t u8slot_max = 1, uint8_t u8elements = 32, uint8_t u8customs = 4,
                         uint8_t u8text = 64);
    ZvnStgsMenu(const ZvnStgsMenu&) = delete;
    ZvnStgsMenu& operator=(const ZvnStgsMenu&) = delete;

    // Builds the settings list (derived class).
    virtual void init() = 0;
    // Copies the loaded values into the program's settings (derived class).
    virtual void vQueryAppData() = 0;
    virtual const char* get_slot_name(uint8_t u8slot);
    virtual const ZVNSTG_tsSettingsListItem* get_setlist();
    virtual const _ZVNINTRCT_sFuncs* get_menulist();

    // Rebuilds the set from its defaults, loads the stored values (unless
    // defaults only), then calls vQueryAppData().
    void vAppLoadData(uint8_t u8kind, uint8_t u8slot, uint8_t u8defaults_only);
    // Loads a slot (255: the current slot); false without a settings list.
    bool begin(uint8_t u8slot);
    bool begin(const ZVNSTG_tsSettingsListItem* pList, uint8_t u8slot);
    // Starts the interactive mode on the two terminals.
    bool begin(ZVNTERM::ITerm& main, ZVNTERM::ITerm& second, ZVN::IStreamIn& input, const _ZVNINTRCT_sFuncs* pMenus,
               const ZVNSTG_tsSettingsListItem* pList, uint8_t u8root_menu, uint8_t u8slot);

    // The host key handler given to the mode.
    static void _vProcessInputByte(_ZVNINTRCT_sContext* pContext, int16_t i16Byte);
    // The mode's numbered requests.
    uint32_t u32Request(uint32_t u32Op, uint32_t u32Arg1, uint32_t u32Arg2, const char** ppText);

    const ZVNSTG_tsFinal& final_record() const { return _sFinal; }
    ZVNSTG_tsFinal& final_record() { return _sFinal; }

protected:
    ~ZvnStgsMenu() = default;

private:
    bool _bEnsureList();
};

// The program's settings-menu object (set by the system settings).
extern ZvnStgsMenu* the_settings_menu;

} // namespace ZVN
