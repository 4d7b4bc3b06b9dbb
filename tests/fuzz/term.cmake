# Terminal escape sequences and text drawn on the LCD: serial bytes are outside input.
zvn_fuzz(fuzz_term SOURCES fuzz_term.cpp LIBS zvn_core_lcd RUNS 5000 MAX_LEN 2048)
