# The graph view: a day from the query to the frame buffer, plot_graph, the
# day preview, the 24-hour screen over 1 to 500 nodes, its memory beside the
# root menu's, and a recording soak.
if(TARGET zvn_app_graph)
  zvn_bench(bench_graph_view
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/graph_view.cpp
    LIBS zvn_app_graph zvn_host_shell_rootmenu sqlite3)
endif()
