# Bootloader replies through the engine.
zvn_fuzz(fuzz_firmprog SOURCES fuzz_firmprog.cpp LIBS zvn_app_firmprog_bl)
