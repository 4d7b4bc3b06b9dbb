#pragma once
// The shell with the program's whole app table and the test ports, the
// root menu's first-run start taken as done: for tests that start the root
// menu and what it leads to.
#include "host/process/zvn_main_state.hpp"
#include "host/shell_rootmenu/app_rootmenu.hpp"
#include "program/zvn_app_table.hpp"
#include "tests/support/shell/shell_fixture.hpp"
#include "tests/support/shell/shell_ports.hpp"

namespace shelltest {

class AppTableFixture : public ShellFixture {
protected:
    Ports ports;

    void SetUp() override {
        ZVN::install_app_table();
        ShellFixture::SetUp();
        ports.up();
        App_RootMenu::first_run_state = App_RootMenu::FIRST_RUN_NO_START;
        g_quit_sdl_loop = false;
    }
    void TearDown() override {
        app.reset();
        ZVN::the_app._app.reset();
        ZVN::the_app._pf_change_app = nullptr;
        g_quit_sdl_loop = false;
        ports.down();
        ShellFixture::TearDown();
    }
};

} // namespace shelltest
