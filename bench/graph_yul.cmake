# The accelerometer tab's redraw against the drawing and bare FFTW together.
if(TARGET zvn_app_graph)
  zvn_bench(bench_graph_yul
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/graph_yul.cpp
    LIBS zvn_app_graph)
endif()
