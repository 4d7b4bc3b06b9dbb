# Received bytes through the packet viewers' screens.
zvn_fuzz(fuzz_viewers SOURCES fuzz_viewers.cpp LIBS zvn_app_viewers RUNS 5000)
