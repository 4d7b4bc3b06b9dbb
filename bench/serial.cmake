# Received bytes from the module simulator over a pseudo-terminal into
# Serial2's ring and on into a queue: throughput, loss, latency.
zvn_bench(bench_serial SOURCES bench_serial.cpp LIBS zvn_host_serial zvn_tool_modsim)
