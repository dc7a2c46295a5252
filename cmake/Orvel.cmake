# Project helpers: warnings as errors on our own code, one call per library, test or benchmark.

function(orvel_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion
                                           -Wnon-virtual-dtor -Wold-style-cast -Werror)
  # GCC 12 reports false maybe-uninitialized warnings inside std::variant and std::optional moves.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-maybe-uninitialized)
  endif()
endfunction()

# orvel_library(name SOURCES a.cpp ... DEPS lib ... [PRIVATE_DEPS lib ...])
function(orvel_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  orvel_warnings(${name})
endfunction()

# orvel_test(name SOURCES a.cpp ... DEPS lib ... [LABELS l ...])
# Each GoogleTest case becomes its own CTest test, so ctest -j spreads them over the cores.
function(orvel_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  orvel_warnings(${name})
  # Paths reach the tests as macros (ORVEL_SOURCE_DIR, ORVEL_BIN_DIR) and ORVEL_BIN_DIR also as
  # an environment variable; a list-valued ENVIRONMENT does not survive test discovery.
  target_compile_definitions(${name} PRIVATE ORVEL_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
                                             ORVEL_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
  set(props ENVIRONMENT "ORVEL_BIN_DIR=${CMAKE_BINARY_DIR}/bin")
  if(ARG_LABELS)
    list(APPEND props LABELS "${ARG_LABELS}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
endfunction()

# orvel_bench(name SOURCES a.cpp ... DEPS lib ...)
function(orvel_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark)
  target_compile_definitions(${name} PRIVATE ORVEL_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
                                             ORVEL_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
  orvel_warnings(${name})
endfunction()
