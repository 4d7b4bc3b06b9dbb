# The command line and the start-up values beside it (window position, displays, video driver, SDK path).
zvn_fuzz(fuzz_start_options SOURCES fuzz_start_options.cpp LIBS zvn_host_process zvn_host_sdl2_screen_calc)
