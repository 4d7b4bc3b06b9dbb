# The sensor recorder through the graph app's database screen.
if(TARGET zvn_app_graph)
  zvn_bench(bench_graph_recorder
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/graph_recorder.cpp
    LIBS zvn_app_graph sqlite3)
endif()
