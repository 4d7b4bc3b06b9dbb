# Firmware image files and bootloader replies through the engine.
zvn_fuzz(fuzz_firmprog SOURCES fuzz_firmprog.cpp LIBS zvn_app_firmprog_bl RUNS 5000)
# A path dropped on the window, through the writer's drop row.
zvn_fuzz(fuzz_file_drop SOURCES fuzz_file_drop.cpp LIBS zvn_app_firmprog)
# Image and project folder names through the writer's chooser and project list.
zvn_fuzz(fuzz_firmprog_names SOURCES fuzz_firmprog_names.cpp LIBS zvn_app_firmprog RUNS 5000)
# make's output and builderr.log lines through the build screen.
zvn_fuzz(fuzz_firmprog_build SOURCES fuzz_firmprog_build.cpp LIBS zvn_app_firmprog RUNS 5000)
