// The app table: one row per app. An app joins by adding its row here (its
// folder registers its library with zvn_register_app).
#include "program/zvn_app_table.hpp"

#include <iterator>

#include "apps/commander/app_commander.hpp"
#include "apps/firmprog/app_firmprog.hpp"
#include "apps/graph/app_graph.hpp"
#include "apps/terminal/app_console.hpp"
#include "apps/terminal/app_interactive.hpp"
#include "apps/viewers/app_zorvane.hpp"
#include "apps/viewers/app_zuvurir.hpp"
#include "core/appdefs/zvn_app_table.hpp"
#include "host/shell_manual/app_manual.hpp"
#include "host/shell_menu/app_settings.hpp"
#include "host/shell_rootmenu/app_rootmenu.hpp"
#include "host/shell_selport/app_selport.hpp"

namespace ZVN {

namespace {

const AppEntry APP_TABLE[] = {
    ZVN_APP_ENTRY(1, App_Console, make_app),
    ZVN_APP_ENTRY(2, App_ZorVane, make_app),
    ZVN_APP_ENTRY(3, App_Graph, make_app_arg),
    ZVN_APP_ENTRY(4, App_Zuvurir, make_app), // always initial tab -1
    ZVN_APP_ENTRY(5, App_Commander, make_app),
    ZVN_APP_ENTRY(7, App_FirmProg, make_app_arg),
    ZVN_APP_ENTRY(8, App_Interactive, make_app),
    ZVN_APP_ENTRY(10, App_Settings, make_app),
    ZVN_APP_ENTRY(11, App_SelectPort, make_app_prev),
    ZVN_APP_ENTRY(12, App_Manual, make_app),
};

} // namespace

void install_app_table() {
    // Any other id: the root menu, given the argument (the id to highlight).
    set_app_table({APP_TABLE, std::size(APP_TABLE), {0, 0, &make_app_arg<App_RootMenu>, nullptr, nullptr}});
}

} // namespace ZVN
