/*
 * Drives the interactive settings screens from a test: keys are pushed into a queue, one call of
 * the serial input handler consumes them, and the text drawn lands in two string captures. A test
 * calls start() first, which begins the menu object and then points its two output streams at the
 * captures. The context is the global sIntrct_Context, and the list of unhandled keys is static
 * too, so set-up has to clear what an earlier test left. Time comes from the test clock and moves
 * only when told to.
 */
#pragma once
// A settings-menu object over the fixture tables, running the interactive
// mode with its output captured byte for byte.
#include "core/settings/zvn_intrct_internal.hpp"
#include "core/settings/zvn_stgsmenu.hpp"
#include "core/term/zvn_term_null.hpp"
#include "core/utils/zvn_sys.hpp"
#include "tests/core/settings/stg_fixture.hpp"

namespace stgtest {

// The info screen draws nothing and passes its keys to the common key handler, so menu 3 can be
// entered and left without adding output of its own.
inline void info_draw(_ZVNINTRCT_sContext*) {}
inline void info_key(_ZVNINTRCT_sContext* c, int16_t k) { ZVNINTRCT_u32MenuOpKey(c, k); }

// The id of each row equals its index, and the row with id 0xFF and null handlers ends the table.
inline const _ZVNINTRCT_sFuncs MENUS[] = {
    {0, "Settings Menu", ZVNINTCT_vSerUpdateScreen_defmenus, ZVNINTCT_vProcessInputByte_defmenus,
     ZVNINTCT_vProcessInputString_defmenus, ZVNINTCT_u32ProcessMenuEvent_defmenus},
    {1, "KESTRA Settings", ZVNINTCT_vSerUpdateScreen_settings, ZVNINTCT_vProcessInputByte_settings,
     ZVNINTCT_vProcessInputString_settings, ZVNINTCT_u32ProcessMenuEvent_settings},
    {2, "Save Data Utils(Dump/Erase)", ZVNINTCT_vSerUpdateScreen_nvmutils, ZVNINTCT_vProcessInputByte_nvmutils,
     ZVNINTCT_vProcessInputString_nvmutils, ZVNINTCT_u32ProcessMenuEvent_nvmutils},
    {3, "Info", info_draw, info_key, nullptr, nullptr},
    {0xFF, nullptr, nullptr, nullptr, nullptr, nullptr},
};

struct TestMenu : ZVN::ZvnStgsMenu {
    const ZVNSTG_tsSettingsListItem* list = LIST;
    bool names = true;
    int inits = 0;
    int queries = 0;
    // Copied on each query, so a test can tell which elements were in the set at that moment even
    // if the set is rebuilt later.
    std::vector<uint16_t> seen_ids; // element ids at the last query

    explicit TestMenu(uint8_t slot_max = 7) : ZvnStgsMenu(slot_max) {}
    void init() override {
        inits++;
        _psSetList = list;
    }
    void vQueryAppData() override {
        queries++;
        seen_ids.clear();
        for (int i = 0; i < _sFinal.u8ElementCount; i++) seen_ids.push_back(_sFinal.apEleDefs[i]->u16Id);
    }
    // Slot 2 has no name while its neighbours do, which covers a gap in the names; clearing the
    // names flag leaves every slot unnamed.
    const char* get_slot_name(uint8_t s) override {
        static const char* const n[8] = {"Common", "Term", nullptr, "Three", "Four", "Five", "Six", "Seven"};
        return names && s < 8 ? n[s] : nullptr;
    }
    int find(uint16_t id) const {
        for (int i = 0; i < _sFinal.u8ElementCount; i++)
            if (_sFinal.apEleDefs[i]->u16Id == id) return i;
        return -1;
    }
    // The id must be in the current set, since the result of find() is used as an index without a
    // check for -1.
    uint32_t value(uint16_t id) const {
        const auto& d = _sFinal.asDatum[find(id)];
        return ZVNSTG_u32GetU32FrUDatum(d.u8Type, &d.uDatum);
    }
};

class MenuFixture : public StoreFixture {
protected:
    ZVNTERM::ITermNull term{80, 30}, title{80, 1};
    Capture out, head;
    ZVNCUI::KeyInput keys{64};
    TestMenu menu;
    _ZVNINTRCT_sContext* c = nullptr;

    void SetUp() override {
        StoreFixture::SetUp();
        ZVNSYS::TestClock::enable(1000);
        ZVN::ZvnStgsMenu::key_unhandled.clear();
    }
    void TearDown() override {
        ZVNSYS::TestClock::disable();
        StoreFixture::TearDown();
    }
    // Starts the mode as the settings app does, then captures its output.
    void start() {
        menu.begin(term, title, keys, MENUS, nullptr, 0, 255);
        c = &sIntrct_Context;
        // These bindings must follow begin(), which is given the terminals; from here on the same
        // two streams write to the captures. The two take() calls then discard what has been
        // captured so far.
        C_ZVN_printf_support::s_init(&menu._fp_main, &out, &keys);
        C_ZVN_printf_support::s_init(&menu._fp_second, &head, nullptr);
        out.take();
        head.take();
    }
    void type(const std::string& s) {
        // Going through unsigned char keeps bytes from 0x80 up positive; a plain char could push a
        // negative code.
        for (unsigned char ch : s) keys.push(ch);
        ZVNINTRCT_vHandleSerialInput();
    }
    void key(int code) {
        keys.push(code);
        ZVNINTRCT_vHandleSerialInput();
    }
    // Runs refresh steps until the countdown has run out.
    void settle() {
        // A refresh step needs more than 15 ms, so 16 ms a pass is enough. The limit of 100 passes
        // stops a countdown that is set again and again from hanging the test.
        for (int i = 0; i < 100 && c->u16RefreshCount; i++) {
            ZVNSYS::TestClock::advance(16);
            ZVNINTRCT_vHandleSerialInput();
        }
    }
    std::vector<int> unhandled() {
        // Reading empties the shared list, so a second call returns just the keys that arrived
        // since the first.
        std::vector<int> r;
        for (int k; (k = ZVN::ZvnStgsMenu::key_unhandled.get_a_byte()) != -1;) r.push_back(k);
        return r;
    }
};

// Reverse video, cursor to column 1, erase to the end of the line, the text, then attributes off
// and the cursor back to column 1.
inline const std::string FOOT = "\e[7m\e[G\e[K [ESC]:Back\e[0m\e[G";

} // namespace stgtest
