# The node, year, month and day lists of the graph app on the year database.
if(TARGET zvn_app_graph)
  zvn_bench(bench_graph_lists
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/graph_lists.cpp
    LIBS zvn_app_graph sqlite3)
endif()
