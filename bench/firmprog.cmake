# Firmware write and verify into the module simulator, engine driven directly.
if(TARGET zvn_host_modctrl AND TARGET zvn_tool_modsim)
  zvn_bench(bench_firmprog
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/firmprog.cpp
    LIBS zvn_host_modctrl zvn_tool_modsim)
endif()
