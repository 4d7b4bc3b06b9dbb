# Firmware write and verify into the module simulator: the engine driven
# directly, and the program's engine driven through the application pump.
if(TARGET zvn_app_firmprog AND TARGET zvn_host_modctrl AND TARGET zvn_tool_modsim AND TARGET zvn_host_sdl2_start)
  zvn_bench(bench_firmprog
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/firmprog.cpp
    LIBS zvn_app_firmprog zvn_host_modctrl zvn_tool_modsim zvn_host_sdl2_start)
endif()
