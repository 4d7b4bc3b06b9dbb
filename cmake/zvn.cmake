# Helpers shared by every folder's CMakeLists.txt.

# Adds every direct subfolder of the given folders that has a CMakeLists.txt,
# in name order, so that a new area needs no edit of a shared file.
function(zvn_add_subdirs)
  foreach(top ${ARGN})
    set(base ${CMAKE_CURRENT_SOURCE_DIR}/${top})
    if(EXISTS ${base}/CMakeLists.txt)
      add_subdirectory(${top})
      continue()
    endif()
    file(GLOB children LIST_DIRECTORIES true RELATIVE ${base} ${base}/*)
    list(SORT children)
    foreach(c ${children})
      if(IS_DIRECTORY ${base}/${c} AND EXISTS ${base}/${c}/CMakeLists.txt)
        add_subdirectory(${top}/${c})
      endif()
    endforeach()
  endforeach()
endfunction()

# Resolves listed sources; a missing one stops the configuration, so that a
# typo after a rename cannot build half a library. Sets ${out}.
function(zvn_existing_sources out)
  set(r)
  foreach(f ${ARGN})
    if(IS_ABSOLUTE ${f})
      set(p ${f})
    else()
      set(p ${CMAKE_CURRENT_SOURCE_DIR}/${f})
    endif()
    if(EXISTS ${p} OR f MATCHES "^\\$<" OR p MATCHES "^${CMAKE_BINARY_DIR}")
      list(APPEND r ${f})
    else()
      message(FATAL_ERROR "missing source ${p}")
    endif()
  endforeach()
  set(${out} ${r} PARENT_SCOPE)
endfunction()

# zvn_library(name SOURCES a.cpp ... [DEPS lib ...])
# A static library of one area. Headers are included as "core/utils/x.hpp".
function(zvn_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  zvn_existing_sources(A_SOURCES ${A_SOURCES})
  if(NOT A_SOURCES)
    return()
  endif()
  add_library(${name} STATIC ${A_SOURCES})
  target_link_libraries(${name} PUBLIC ${A_DEPS})
  set_property(GLOBAL APPEND PROPERTY ZVN_LIBRARIES ${name})
  set_property(GLOBAL PROPERTY ZVN_DEPS_${name} "${A_DEPS}")
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR})
endfunction()

# zvn_register_app(lib)
# Marks an app's library for the program, which links every marked library
# and holds the app table. An app's folder calls it after its zvn_library().
function(zvn_register_app lib)
  set_property(GLOBAL APPEND PROPERTY ZVN_APP_LIBS ${lib})
endfunction()

# zvn_test(name SOURCES t.cpp ... [LIBS lib ...] [CORE] [ENV VAR=value ...])
# A GoogleTest program; each test case becomes one ctest test.
# CORE marks tests that also run in the unsigned-char configuration.
function(zvn_test name)
  cmake_parse_arguments(A "CORE" "" "SOURCES;LIBS;ENV;LABELS" ${ARGN})
  zvn_existing_sources(A_SOURCES ${A_SOURCES})
  if(NOT A_SOURCES)
    return()
  endif()
  # The environment is set by the test program itself at start-up, so every
  # discovered test case gets it.
  set(env_src "#include <cstdlib>\nnamespace { struct ZvnTestEnv { ZvnTestEnv() {\n")
  foreach(kv "ZVN_TEST_SRC=${CMAKE_SOURCE_DIR}" "ZVN_TEST_BIN=${CMAKE_BINARY_DIR}" ${A_ENV})
    string(FIND "${kv}" "=" eq)
    string(SUBSTRING "${kv}" 0 ${eq} k)
    math(EXPR vstart "${eq} + 1")
    string(SUBSTRING "${kv}" ${vstart} -1 v)
    string(APPEND env_src "  setenv(\"${k}\", R\"zvn(${v})zvn\", 1);\n")
  endforeach()
  string(APPEND env_src "} } s_zvn_test_env; }\n")
  set(env_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_env.cpp)
  file(GENERATE OUTPUT ${env_file} CONTENT "${env_src}")
  add_executable(${name} ${A_SOURCES} ${env_file})
  target_link_libraries(${name} PRIVATE ${A_LIBS} zvn_test_support GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  target_compile_definitions(${name} PRIVATE ZVN_TEST_SRC_DIR="${CMAKE_SOURCE_DIR}" ZVN_TEST_BIN_DIR="${CMAKE_BINARY_DIR}")
  set(labels ${A_LABELS})
  if(A_CORE)
    list(APPEND labels core)
    add_dependencies(zvn_core_tests ${name})
  endif()
  # A parameterized case is named by its suite's name generator; the printed
  # parameter (a byte dump for most structs) stays out of the test's name.
  set(discover ${name} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES)
  if("e2e" IN_LIST labels)
    # One virtual display at a time: parallel "xvfb-run -a" can pick the
    # same display number.
    gtest_discover_tests(${discover} PROPERTIES LABELS "${labels}" TIMEOUT 300 RESOURCE_LOCK xvfb)
  elseif(labels)
    gtest_discover_tests(${discover} PROPERTIES LABELS "${labels}" TIMEOUT 300)
  else()
    gtest_discover_tests(${discover} PROPERTIES TIMEOUT 300)
  endif()
endfunction()

# zvn_compiles_clean_when_optimised(name source lib)
# A test that compiles source (of the library lib) with the release build's
# optimisation and warnings as errors: some of GCC's checks (string copies,
# overlapping copies) run only there.
function(zvn_compiles_clean_when_optimised name source lib)
  separate_arguments(release_flags UNIX_COMMAND "${CMAKE_CXX_FLAGS_RELEASE}")
  set(incs "$<TARGET_PROPERTY:${lib},INCLUDE_DIRECTORIES>")
  add_test(NAME ${name}
    COMMAND ${CMAKE_CXX_COMPILER} -std=c++20 ${release_flags} -Wall -Wextra -Werror
            "$<$<BOOL:${incs}>:-I$<JOIN:${incs},;-I>>" -I${CMAKE_SOURCE_DIR} -I${CMAKE_BINARY_DIR}
            -c ${CMAKE_SOURCE_DIR}/${source} -o ${CMAKE_CURRENT_BINARY_DIR}/${name}.o
    COMMAND_EXPAND_LISTS)
endfunction()

# zvn_e2e_test(name SOURCES ... [LIBS ...])
# A test of the program itself on a virtual X display (xvfb-run picks a free
# display number for each case); left out where X11 or xvfb-run is missing.
# It links the LCD library, with which the tests read texts off the window.
function(zvn_e2e_test name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT TARGET zvnkestra)
    return()
  endif()
  find_package(X11)
  find_program(XVFB_RUN xvfb-run)
  if(NOT X11_FOUND OR NOT XVFB_RUN)
    message(WARNING "${name} needs X11 and xvfb-run: left out")
    return()
  endif()
  set(CMAKE_CROSSCOMPILING_EMULATOR ${XVFB_RUN} -a)
  zvn_test(${name} SOURCES ${A_SOURCES} LIBS ${A_LIBS} zvn_core_lcd X11::X11 util LABELS e2e)
  add_dependencies(${name} zvnkestra)
  target_compile_definitions(${name} PRIVATE ZVN_PROGRAM="$<TARGET_FILE:zvnkestra>")
endfunction()

# zvn_fuzz(name SOURCES f.cpp ... [LIBS lib ...] [RUNS n] [MAX_LEN bytes])
# A libFuzzer target; its smoke run is a ctest test of the fuzz configuration.
# MAX_LEN (default 4096) is the longest input, for the smoke run and make fuzz.
function(zvn_fuzz name)
  cmake_parse_arguments(A "" "RUNS;MAX_LEN" "SOURCES;LIBS" ${ARGN})
  zvn_existing_sources(A_SOURCES ${A_SOURCES})
  if(NOT A_SOURCES)
    return()
  endif()
  if(NOT A_RUNS)
    set(A_RUNS 20000)
  endif()
  if(NOT A_MAX_LEN)
    set(A_MAX_LEN 4096)
  endif()
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  add_dependencies(zvn_fuzzers ${name})
  # New inputs go to a folder in the build tree; the seed corpus in the
  # source tree is only read.
  set(work ${CMAKE_CURRENT_BINARY_DIR}/corpus/${name})
  file(MAKE_DIRECTORY ${work})
  set(dirs ${work})
  set(corpus ${CMAKE_CURRENT_SOURCE_DIR}/corpus/${name})
  if(IS_DIRECTORY ${corpus})
    list(APPEND dirs ${corpus})
  endif()
  # make fuzz runs the target with these options and corpus folders.
  list(JOIN dirs " " dirs_text)
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/${name}.options "-max_len=${A_MAX_LEN} ${dirs_text}")
  add_test(NAME ${name} COMMAND ${name} -runs=${A_RUNS} -max_total_time=60 -max_len=${A_MAX_LEN} ${dirs})
endfunction()

# zvn_bench(name SOURCES b.cpp ... [LIBS lib ...])
function(zvn_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  zvn_existing_sources(A_SOURCES ${A_SOURCES})
  if(NOT A_SOURCES)
    return()
  endif()
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS} benchmark::benchmark benchmark::benchmark_main)
  add_dependencies(zvn_benchmarks ${name})
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/zvn_layers.cmake)

find_package(Threads REQUIRED)
