# The commander: from a typed key to the frame written to the port, and the
# port writes each command takes, beside the frame written byte by byte.
zvn_bench(bench_commander SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/commander.cpp
  LIBS zvn_app_commander zvn_host_serial zvn_host_ftdi)
