# zvnkestra itself on a virtual X display beside the minimal SDL2 program
# (sdl_minimal.cpp, its anchor, not a benchmark of its own): idle CPU use,
# and start to first frame seen from outside.
if(TARGET zvnkestra)
  find_package(X11)
  find_program(XVFB_RUN xvfb-run)
  find_package(SDL2)
  if(X11_FOUND AND XVFB_RUN AND TARGET SDL2::SDL2)
    add_executable(zvn_sdl_minimal ${CMAKE_CURRENT_SOURCE_DIR}/sdl_minimal.cpp)
    target_link_libraries(zvn_sdl_minimal PRIVATE SDL2::SDL2)
    zvn_bench(bench_idle SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/idle_cpu.cpp LIBS zvn_host_process X11::X11 util)
    zvn_bench(bench_start SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/start_frame.cpp LIBS zvn_host_process X11::X11 util)
    foreach(b bench_idle bench_start)
      add_dependencies(${b} zvnkestra zvn_sdl_minimal)
      target_compile_definitions(${b} PRIVATE ZVN_PROGRAM="$<TARGET_FILE:zvnkestra>"
                                 ZVN_SDL_MINIMAL="$<TARGET_FILE:zvn_sdl_minimal>")
    endforeach()
  endif()
endif()
