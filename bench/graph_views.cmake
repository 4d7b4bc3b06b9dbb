# The 24-hour sub-screen of the graph app on the year database.
if(TARGET zvn_app_graph)
  zvn_bench(bench_graph_views
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/graph_views.cpp
    LIBS zvn_app_graph sqlite3)
endif()
