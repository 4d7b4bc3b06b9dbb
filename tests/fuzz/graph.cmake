# The sensor recorder: decoded packets from received bytes into rows.
zvn_fuzz(fuzz_graph_recorder SOURCES fuzz_graph_recorder.cpp LIBS zvn_app_graph)
# The accelerometer tab's intake: framed payloads into samples and slots.
zvn_fuzz(fuzz_graph_yul SOURCES fuzz_graph_yul.cpp LIBS zvn_app_graph)
# An existing sensor database file, damaged or not a database.
zvn_fuzz(fuzz_graph_db SOURCES fuzz_graph_db.cpp LIBS zvn_app_graph_db RUNS 3000 MAX_LEN 16384)
