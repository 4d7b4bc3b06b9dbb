/*
 * Installs the app table before zvn_main() takes over.
 */
#include "host/sdl2_main/zvn_sdl_main.hpp"
#include "program/zvn_app_table.hpp"

int main(int argc, char** argv) {
    ZVN::install_app_table();
    return zvn_main(argc, argv);
}
