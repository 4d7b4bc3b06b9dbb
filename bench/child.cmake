# Starting a child from the application pass: an opener against the bare
# spawn of the same program, with the program's heap small and large.
zvn_bench(bench_child SOURCES bench_child.cpp LIBS zvn_host_zvn_file)
