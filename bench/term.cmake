# Terminal throughput and LCD console repaints; libvterm, when present, runs
# the same streams as a reference (the program itself never links it).
zvn_bench(bench_term SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/term_bench.cpp LIBS zvn_core_lcd)
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(ZVN_VTERM QUIET IMPORTED_TARGET vterm)
endif()
if(ZVN_VTERM_FOUND)
  target_link_libraries(bench_term PRIVATE PkgConfig::ZVN_VTERM)
  target_compile_definitions(bench_term PRIVATE ZVN_BENCH_VTERM=1)
endif()
