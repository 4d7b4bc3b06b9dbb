#pragma once
// The terminal apps' rig is the shared simulated-module rig.
#include "tests/support/shell/module_rig.hpp"
