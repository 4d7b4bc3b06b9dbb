# The packet list: intake per frame, byte-to-row time, add_entry and sorts.
zvn_bench(bench_viewers SOURCES bench_viewers.cpp LIBS zvn_app_viewers)
