# The graph view: a day from the query to the frame buffer, plot_graph, the
# day preview.
if(TARGET zvn_app_graph)
  zvn_bench(bench_graph_view
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/graph_view.cpp
    LIBS zvn_app_graph sqlite3)
endif()
