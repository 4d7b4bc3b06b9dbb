# Frame parsing and packet decoding throughput and allocations.
zvn_bench(bench_fmt SOURCES bench_fmt.cpp LIBS zvn_core_sercmd zvn_core_fmt)
