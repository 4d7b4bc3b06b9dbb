# Firmware image files and bootloader replies through the engine.
zvn_fuzz(fuzz_firmprog SOURCES fuzz_firmprog.cpp LIBS zvn_app_firmprog_bl RUNS 5000)
