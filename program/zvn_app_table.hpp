#pragma once
// The program's app table.

namespace ZVN {

// Installs the table of every app into the registry (before setup()).
void install_app_table();

} // namespace ZVN
