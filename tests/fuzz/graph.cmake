# The sensor recorder: decoded packets from received bytes into rows.
zvn_fuzz(fuzz_graph_recorder SOURCES fuzz_graph_recorder.cpp LIBS zvn_app_graph)
# The accelerometer tab's intake: framed payloads into samples and slots.
zvn_fuzz(fuzz_graph_yul SOURCES fuzz_graph_yul.cpp LIBS zvn_app_graph)
