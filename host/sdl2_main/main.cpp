/*
 * Hands the process arguments to zvn_main() and returns its result.
 */
#include "host/sdl2_main/zvn_sdl_main.hpp"

int main(int argc, char** argv) { return zvn_main(argc, argv); }
