# Helpers that give every folder the same shape: a library with its public headers in
# include/, sources in src/, tests in tests/ and benchmarks in bench/.

set(ORVEL_WARNINGS -Wall -Wextra)

# GCC notes "AVX vector return without AVX enabled changes the ABI" at the end of every unit that
# instantiates the eight-lane kernels (the blend spans of mathlib/blend.h, the brush's span
# painters). Their 256-bit helpers are always inlined into functions built for AVX, so no call
# crosses calling conventions; the note is turned off for those units only, so that it still
# speaks for any other code.
function(orvel_runs_lane_kernels)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    set_property(SOURCE ${ARGN} APPEND PROPERTY COMPILE_OPTIONS -Wno-psabi)
  endif()
endfunction()

# lld links the large test executables several times faster than the default linker, which
# otherwise makes up the tail of a clean build.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld ORVEL_HAS_LLD)
if(ORVEL_HAS_LLD)
  add_link_options(-fuse-ld=lld)
endif()

# Fuzzing build: every target is instrumented for coverage, address and undefined behaviour.
if(ORVEL_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "ORVEL_FUZZ needs clang (libFuzzer)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  file(REMOVE_RECURSE "${CMAKE_BINARY_DIR}/fuzzers")
endif()

if(ORVEL_SANITIZE)
  string(REPLACE "," ";" _orvel_sanitizers "${ORVEL_SANITIZE}")
  foreach(_s IN LISTS _orvel_sanitizers)
    add_compile_options(-fsanitize=${_s})
    add_link_options(-fsanitize=${_s})
  endforeach()
  add_compile_options(-fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  # The address checker's metadata gives a test binary millions of relocations, which a
  # position-independent executable applies at every start (half the start of a one-test run).
  if("address" IN_LIST _orvel_sanitizers)
    add_link_options($<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-no-pie>)
  endif()
endif()

# orvel_library(<name> SOURCES ... [DEPS ...] [PRIVATE_DEPS ...])
# Creates target orvel_<name> (alias orvel::<name>) with include/ as its public header root.
include(${CMAKE_CURRENT_LIST_DIR}/layering.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/linked_libraries.cmake)

function(orvel_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  set(target orvel_${name})
  if(ARG_SOURCES)
    add_library(${target} STATIC ${ARG_SOURCES})
    set(scope PUBLIC)
  else()
    add_library(${target} INTERFACE)
    set(scope INTERFACE)
  endif()
  add_library(orvel::${name} ALIAS ${target})
  target_include_directories(${target} ${scope} ${CMAKE_CURRENT_SOURCE_DIR}/include)
  if(ARG_SOURCES)
    target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
    target_compile_options(${target} PRIVATE ${ORVEL_WARNINGS})
  endif()
  if(ARG_DEPS)
    target_link_libraries(${target} ${scope} ${ARG_DEPS})
  endif()
  if(ARG_PRIVATE_DEPS)
    target_link_libraries(${target} PRIVATE ${ARG_PRIVATE_DEPS})
  endif()
  # Its libraries from outside the project, resolved here where their targets are seen.
  orvel_note_linked_files(${target})
endfunction()

# The code under test is the libraries', built at -O2; the tests' own sources need no more
# than -Og, which compiles their many cases in a fifth less time.
set(ORVEL_TEST_OPTIONS $<$<CONFIG:RelWithDebInfo,Release>:-Og>)

# orvel_test_support(<name> SOURCES ... [DEPS ...])
# Helpers that several test executables share, compiled once: an object library that a test
# executable takes in by naming it among its DEPS.
function(orvel_test_support name)
  if(NOT ORVEL_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} OBJECT ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${ORVEL_WARNINGS} ${ORVEL_TEST_OPTIONS})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} GTest::gtest GTest::gmock)
endfunction()

# orvel_tests(<name> [PROCESS_PER_TEST] SOURCES ... [DEPS ...] [LABELS ...] [ENVIRONMENT ...])
# One GoogleTest executable <name>_tests, its cases registered with CTest one by one, or with
# ORVEL_TESTS_PER_SHARD in shards <name>_tests.shard<i>; PROCESS_PER_TEST keeps one process per
# case there too, for cases that run the program's once-per-process start-up.
function(orvel_tests name)
  if(NOT ORVEL_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "PROCESS_PER_TEST" "" "SOURCES;DEPS;LABELS;ENVIRONMENT" ${ARGN})
  set(target ${name}_tests)
  add_executable(${target} ${ARG_SOURCES})
  target_compile_options(${target} PRIVATE ${ORVEL_WARNINGS} ${ORVEL_TEST_OPTIONS})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  # Checked builds run several times slower, and slower still on a loaded machine.
  set(timeout 300)
  if(ORVEL_SANITIZE)
    set(timeout 900)
  endif()
  if(ORVEL_SANITIZE MATCHES "thread")
    # The dab loops' cases take minutes under ThreadSanitizer, many more beside other work.
    set(timeout 3600)
  endif()
  set(props LABELS "${name};${ARG_LABELS}" TIMEOUT ${timeout})
  if(ORVEL_SANITIZE AND "gpu" IN_LIST ARG_LABELS)
    # Thread-local storage is not scanned: what the GL driver stack keeps for the process's life
    # is suppressed instead; the tests' own allocations are still checked. Without the runtime's
    # guess at the bounds of the driver's dynamic thread-local blocks, which crashes the leak
    # check at exit now and then (see libs/sdl3/src/lsan_suppressions.cpp).
    list(APPEND ARG_ENVIRONMENT
      "LSAN_OPTIONS=use_tls=0:intercept_tls_get_addr=0:suppressions=${CMAKE_SOURCE_DIR}/scripts/lsan-gpu.supp")
  endif()
  if(ORVEL_TESTS_PER_SHARD GREATER 0 AND NOT ARG_PROCESS_PER_TEST)
    # A checked process takes about a second to start and to look for leaks at its end, longer
    # than most tests run: each shard is one process that runs its share of the cases in order
    # (GoogleTest deals them out in turn, so a suite's long cases go to different shards). The
    # cases are counted in the sources, as CTest has to know the shards before the build.
    set(cases 0)
    foreach(source ${ARG_SOURCES})
      get_filename_component(path ${source} ABSOLUTE)
      if(path MATCHES "_test[.]cpp$" AND EXISTS ${path})
        file(STRINGS ${path} found REGEX "^(TEST|TEST_F|TEST_P|TYPED_TEST)[(]")
        list(LENGTH found n)
        math(EXPR cases "${cases} + ${n}")
      endif()
    endforeach()
    math(EXPR shards "(${cases} + ${ORVEL_TESTS_PER_SHARD} - 1) / ${ORVEL_TESTS_PER_SHARD}")
    if(shards LESS 1)
      set(shards 1)
    endif()
    math(EXPR last "${shards} - 1")
    foreach(index RANGE ${last})
      add_test(NAME ${target}.shard${index}
        COMMAND ${CMAKE_COMMAND} -E env GTEST_TOTAL_SHARDS=${shards} GTEST_SHARD_INDEX=${index} ${ARG_ENVIRONMENT}
                $<TARGET_FILE:${target}>
        WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
      set_tests_properties(${target}.shard${index} PROPERTIES LABELS "${name};${ARG_LABELS}" TIMEOUT ${timeout})
    endforeach()
    return()
  endif()
  if(ARG_ENVIRONMENT)
    # Run (and list) the tests through `cmake -E env`: test properties cannot carry several
    # variables through test discovery.
    set_target_properties(${target} PROPERTIES
      CROSSCOMPILING_EMULATOR "${CMAKE_COMMAND};-E;env;${ARG_ENVIRONMENT}")
  endif()
  # Listing a checked test program on a loaded machine can take longer than the default 5 s.
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
    PROPERTIES ${props})
endfunction()

# orvel_benchmark(<name> SOURCES ... [DEPS ...])
function(orvel_benchmark name)
  if(NOT ORVEL_BUILD_BENCHMARKS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name}_bench ${ARG_SOURCES})
  target_compile_options(${name}_bench PRIVATE ${ORVEL_WARNINGS})
  target_link_libraries(${name}_bench PRIVATE ${ARG_DEPS} benchmark::benchmark benchmark::benchmark_main)
endfunction()

# orvel_fuzzer(<name> SOURCES ... [DEPS ...] [RSS_LIMIT_MB <n>] [OPTIONS ...])
# A libFuzzer target <name>_fuzz, built only in the fuzzing configuration (clang, ORVEL_FUZZ=ON).
# Its seed corpus lives in fuzz/corpus/<name>/ beside the sources; scripts/fuzz-smoke.sh runs it,
# with the memory limit given here (libFuzzer's -rss_limit_mb; 2048 when not given) and
# OPTIONS (further libFuzzer flags such as -max_len).
if(ORVEL_FUZZ AND NOT TARGET orvel_fuzzers)
  add_custom_target(orvel_fuzzers)
endif()
function(orvel_fuzzer name)
  if(NOT ORVEL_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "RSS_LIMIT_MB" "SOURCES;DEPS;OPTIONS" ${ARGN})
  if(NOT ARG_RSS_LIMIT_MB)
    set(ARG_RSS_LIMIT_MB 2048)
  endif()
  add_executable(${name}_fuzz ${ARG_SOURCES})
  target_compile_options(${name}_fuzz PRIVATE ${ORVEL_WARNINGS})
  target_link_libraries(${name}_fuzz PRIVATE ${ARG_DEPS})
  target_link_options(${name}_fuzz PRIVATE -fsanitize=fuzzer)
  add_dependencies(orvel_fuzzers ${name}_fuzz)
  file(GENERATE OUTPUT "${CMAKE_BINARY_DIR}/fuzzers/${name}.txt"
       CONTENT "$<TARGET_FILE:${name}_fuzz>\n${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/${name}\n${ARG_RSS_LIMIT_MB}\n$<JOIN:${ARG_OPTIONS}, >\n")
endfunction()
