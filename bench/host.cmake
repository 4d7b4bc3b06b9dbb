# The window and the pump: picture conversion and upload, a full repaint to
# the presented frame, pump interval jitter.
if(TARGET zvn_host_sdl2)
  zvn_bench(bench_host SOURCES bench_host.cpp LIBS zvn_host_sdl2 zvn_host_sdl2_screen_calc zvn_host_process)
endif()
