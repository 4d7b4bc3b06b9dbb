# Configuration reader, description-file reader and the SDK's usever.mk.
zvn_fuzz(fuzz_zvn_conf SOURCES fuzz_zvn_conf.cpp LIBS zvn_host_zvn_file)
zvn_fuzz(fuzz_zvn_desc SOURCES fuzz_zvn_desc.cpp LIBS zvn_host_zvn_file)
zvn_fuzz(fuzz_usever SOURCES fuzz_usever.cpp LIBS zvn_host_zvn_file RUNS 5000)
