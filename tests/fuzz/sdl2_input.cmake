# Pasted text into the key queue.
zvn_fuzz(fuzz_clipboard SOURCES fuzz_clipboard.cpp LIBS zvn_host_sdl2_input)
