# Module text through the interactive-settings screen's mode monitor.
zvn_fuzz(fuzz_mode_monitor SOURCES fuzz_mode_monitor.cpp LIBS zvn_app_terminal)
