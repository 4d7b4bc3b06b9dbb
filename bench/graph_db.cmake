# Sensor database store against the sqlite3 C API.
if(TARGET zvn_app_graph_db)
  zvn_bench(bench_graph_db
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/graph_db.cpp
    LIBS zvn_app_graph_db sqlite3)
endif()
