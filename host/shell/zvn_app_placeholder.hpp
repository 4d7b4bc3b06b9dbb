#pragma once
// Stands in for the root menu until it exists: shows the program's name.
#include "core/appdefs/zvn_appdefs.hpp"
#include "core/lcd/zvn_m5console.hpp"

class App_ShellPlaceholder : public ZVN::APP_DEF {
public:
    explicit App_ShellPlaceholder(int highlight_id);
    void setup() override;
    void loop() override;

    ZVNARD::ZVNTerm_M5_Console _trm_title;
    ZVNARD::ZVNTerm_M5_Console _trm_main;
    int _highlight;
};
