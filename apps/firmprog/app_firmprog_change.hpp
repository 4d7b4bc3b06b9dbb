#pragma once
// The writer's sub-screen switching as a pure decision: what a request
// (requested id, current sub-screen, argument) leads to, given the
// follow-up setting NXT. App_FirmProg::change_app carries it out.
#include <cstdint>

struct FirmProgChange {
    int sub = 0;        // the sub-screen to build (0: none; returned as the new current id)
    int build_mode = 0; // the build screen's mode (the requested id)
    bool stay = false;  // keep the current sub-screen object (sub is its id)
    int app_next = 0;   // a request to ZVN::the_app (0: none)
    int app_arg = 0;
    bool reopen = false; // Serial2 closed and opened again by its name first
    bool reset = false;  // console mirror cleared and the module reset afterwards
};

FirmProgChange firmprog_decide(int requested, int current, int argument, uint8_t nxt);
