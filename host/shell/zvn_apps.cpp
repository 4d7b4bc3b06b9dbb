// The app table. Each app adds its row here (and its library to this
// folder's CMakeLists.txt).
#include "host/shell/zvn_apps.hpp"

#include "apps/terminal/app_console.hpp"
#include "apps/terminal/app_interactive.hpp"
#include "host/shell_manual/app_manual.hpp"
#include "host/shell_menu/app_settings.hpp"
#include "host/shell_rootmenu/app_rootmenu.hpp"
#include "host/shell_selport/app_selport.hpp"

namespace ZVN {

namespace {

const AppEntry APP_TABLE[] = {
    ZVN_APP_ENTRY(1, App_Console, make_app),
    // ZVN_APP_ENTRY(2, App_ZorVane, make_app),
    // ZVN_APP_ENTRY(3, App_Graph, make_app_arg),
    // ZVN_APP_ENTRY(4, App_Zuvurir, (make_app_fixed<App_Zuvurir, -1>)) -- always -1
    // ZVN_APP_ENTRY(5, App_Commander, make_app),
    // ZVN_APP_ENTRY(7, App_FirmProg, make_app_arg),
    ZVN_APP_ENTRY(8, App_Interactive, make_app),
    ZVN_APP_ENTRY(10, App_Settings, make_app),
    ZVN_APP_ENTRY(11, App_SelectPort, make_app_prev),
    ZVN_APP_ENTRY(12, App_Manual, make_app),
    {0, 0, nullptr, nullptr, nullptr}, // end
};

// Any other id: the root menu, given the argument (the id to highlight).
const AppEntry FALLBACK = {0, 0, &make_app_arg<App_RootMenu>, nullptr, nullptr};

} // namespace

const AppEntry* find_app_entry(int id) {
    for (const AppEntry& e : APP_TABLE)
        if (e.make && e.id == id) return &e;
    return nullptr;
}

const AppEntry& fallback_app_entry() { return FALLBACK; }

} // namespace ZVN
