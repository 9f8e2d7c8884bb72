# One-call helpers for test suites, benchmarks and fuzz targets.

if(NOT PANEL_FUZZ)
  if(CMAKE_CROSSCOMPILING)
    # Debian's googletest sources, built with the cross compiler.
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
    if(NOT TARGET GTest::gtest_main)
      add_library(GTest::gtest ALIAS gtest)
      add_library(GTest::gtest_main ALIAS gtest_main)
      add_library(GTest::gmock ALIAS gmock)
    endif()
  else()
    find_package(GTest REQUIRED)
    find_package(benchmark REQUIRED)
  endif()
  include(GoogleTest)
endif()

# Test programs parse GoogleTest and the standard headers most of them use
# from one precompiled header, made once by panel_test_pch (a test-like
# program with the same compile options) and reused by every program of
# panel_add_tests. GCC takes a precompiled header only when it was made with
# the same options (-fPIE of programs, -g, sanitizers); CMake adds
# -Winvalid-pch, so with PANEL_WERROR a mismatch fails the build.
# Optimised GCC builds go without: through a precompiled header GCC 12 reports
# the -Warray-bounds false positives of inlined libstdc++ code, which it drops
# as system-header warnings otherwise.
set(panel_pch_default ON)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$")
  set(panel_pch_default OFF)
endif()
option(PANEL_PCH "Precompiled headers for the tests and the JSON tools" ${panel_pch_default})
set(PANEL_TEST_PCH_HEADERS
  <gtest/gtest.h> <algorithm> <atomic> <chrono> <cstdint> <cstdio> <cstdlib> <cstring> <filesystem>
  <fstream> <functional> <memory> <set> <sstream> <string> <thread> <vector>)

# panel_use_test_pch(TARGET): TARGET (a GoogleTest program) reuses the tests'
# precompiled header.
function(panel_use_test_pch TARGET)
  if(NOT PANEL_PCH)
    return()
  endif()
  if(NOT TARGET panel_test_pch)
    set(src ${CMAKE_BINARY_DIR}/panel_test_pch.cpp)
    if(NOT EXISTS ${src})
      file(WRITE ${src} "int main() { return 0; }\n")
    endif()
    add_executable(panel_test_pch ${src})
    target_link_libraries(panel_test_pch PRIVATE GTest::gtest Threads::Threads)
    target_precompile_headers(panel_test_pch PRIVATE ${PANEL_TEST_PCH_HEADERS})
  endif()
  target_precompile_headers(${TARGET} REUSE_FROM panel_test_pch)
endfunction()

# panel_use_plcsim(TARGET): TARGET reaches each variant of the simulated driver
# plug-in by path (PLCSIM_<VARIANT>_SO) and binutils' nm (PANEL_NM).
function(panel_use_plcsim TARGET)
  foreach(v plain noinit2 noread noslave batch can)
    string(TOUPPER ${v} V)
    target_compile_definitions(${TARGET} PRIVATE PLCSIM_${V}_SO="$<TARGET_FILE:plcsim_${v}>")
    add_dependencies(${TARGET} plcsim_${v})
  endforeach()
  target_compile_definitions(${TARGET} PRIVATE PANEL_NM="${CMAKE_NM}")
endfunction()

# panel_add_tests(NAME LABEL <label> SOURCES ... [LIBS ...] [HOSTONLY] [ENVIRONMENT ...])
# Tests that use GoogleMock name GTest::gmock in LIBS.
function(panel_add_tests NAME)
  cmake_parse_arguments(T "HOSTONLY" "LABEL" "SOURCES;LIBS;ENVIRONMENT" ${ARGN})
  add_executable(${NAME} ${T_SOURCES})
  target_link_libraries(${NAME} PRIVATE ${T_LIBS} GTest::gtest_main Threads::Threads)
  panel_use_test_pch(${NAME})
  set(labels ${T_LABEL})
  if(T_HOSTONLY)
    list(APPEND labels hostonly)
  endif()
  set(env "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0"
          "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
          "PANEL_TEST_BINARY_DIR=${CMAKE_BINARY_DIR}"
          ${T_ENVIRONMENT})
  if(CMAKE_CROSSCOMPILING AND PANEL_ARMEL_ROOT)
    # Shared libraries the runtime loads with dlopen (FreeType and its own needs).
    list(APPEND env "LD_LIBRARY_PATH=${PANEL_ARMEL_ROOT}/usr/lib/arm-linux-gnueabi:${PANEL_ARMEL_ROOT}/lib/arm-linux-gnueabi")
  endif()
  gtest_discover_tests(${NAME}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    TEST_LIST ${NAME}_TESTS)
  # gtest_discover_tests flattens list-valued PROPERTIES, so labels and the
  # environment are set by a file that ctest reads after the discovered tests.
  set(props ${CMAKE_CURRENT_BINARY_DIR}/${NAME}_properties.cmake)
  file(WRITE ${props}
    "foreach(t IN LISTS ${NAME}_TESTS)\n"
    "  set_tests_properties(\"\${t}\" PROPERTIES LABELS \"${labels}\" ENVIRONMENT \"${env}\")\n"
    "endforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${props})
endfunction()

# panel_add_test_folder(LABEL <label> LIBS ... [HOST_LIBS ...]): one test program per
# *_test.cpp of the calling folder, named <label>_<file>. *_host_test.cpp programs need
# host tools: they get HOST_LIBS and the hostonly label, and are not built in the cross
# build, where nothing runs them. PANEL_FOLDER_TESTS and PANEL_FOLDER_HOST_TESTS name
# the programs made, for folder-specific settings.
function(panel_add_test_folder)
  cmake_parse_arguments(F "" "LABEL" "LIBS;HOST_LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  set(all)
  set(host)
  foreach(src ${sources})
    get_filename_component(name ${src} NAME_WE)
    set(target ${F_LABEL}_${name})
    if(name MATCHES "_host_test$")
      if(CMAKE_CROSSCOMPILING)
        continue()
      endif()
      panel_add_tests(${target} LABEL ${F_LABEL} SOURCES ${src} LIBS ${F_LIBS} ${F_HOST_LIBS} HOSTONLY)
      list(APPEND host ${target})
    else()
      panel_add_tests(${target} LABEL ${F_LABEL} SOURCES ${src} LIBS ${F_LIBS})
    endif()
    list(APPEND all ${target})
  endforeach()
  set(PANEL_FOLDER_TESTS ${all} PARENT_SCOPE)
  set(PANEL_FOLDER_HOST_TESTS ${host} PARENT_SCOPE)
endfunction()

# panel_add_bench(NAME SOURCES ... [LIBS ...]): Google Benchmark program plus a smoke test.
function(panel_add_bench NAME)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  if(CMAKE_CROSSCOMPILING OR PANEL_FUZZ)
    return()
  endif()
  add_executable(${NAME} ${B_SOURCES})
  target_link_libraries(${NAME} PRIVATE ${B_LIBS} benchmark::benchmark Threads::Threads)
  add_test(NAME bench_${NAME} COMMAND ${NAME} --benchmark_min_time=0.01)
  set_tests_properties(bench_${NAME} PROPERTIES LABELS "bench;hostonly"
    ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
  set_property(GLOBAL APPEND PROPERTY PANEL_BENCHES ${NAME})
endfunction()

# panel_add_fuzz(NAME SOURCE CORPUS_DIR [LIBS ...] [ARGS ...]):
#   fuzz build (clang): the libFuzzer binary and a bounded run over its corpus;
#   normal build: the same entry point linked with a driver that replays the corpus once.
#   ARGS are extra libFuzzer options of the bounded run (for example a malloc limit).
function(panel_add_fuzz NAME SOURCE CORPUS_DIR)
  cmake_parse_arguments(F "" "" "LIBS;ARGS" ${ARGN})
  if(PANEL_FUZZ)
    add_executable(${NAME} ${SOURCE})
    target_link_libraries(${NAME} PRIVATE ${F_LIBS} Threads::Threads)
    target_link_options(${NAME} PRIVATE -fsanitize=fuzzer)
    set(work ${CMAKE_BINARY_DIR}/fuzz-corpus/${NAME})
    file(MAKE_DIRECTORY ${work})
    add_test(NAME fuzz_${NAME}
      COMMAND ${NAME} -seed=${PANEL_FUZZ_SEED} -max_total_time=${PANEL_FUZZ_SECONDS} -timeout=10 -rss_limit_mb=2048 ${F_ARGS}
              -artifact_prefix=${CMAKE_BINARY_DIR}/fuzz-artifacts-${NAME}- ${work} ${CORPUS_DIR})
    set_tests_properties(fuzz_${NAME} PROPERTIES LABELS "fuzz;hostonly"
      TIMEOUT 600 ENVIRONMENT "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
  else()
    add_executable(${NAME}_replay ${SOURCE} ${PROJECT_SOURCE_DIR}/fuzz/replay_main.cpp)
    target_link_libraries(${NAME}_replay PRIVATE ${F_LIBS} Threads::Threads)
    add_test(NAME fuzz_${NAME}_replay COMMAND ${NAME}_replay ${CORPUS_DIR})
    set_tests_properties(fuzz_${NAME}_replay PROPERTIES LABELS "fuzz"
      ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
  endif()
endfunction()
