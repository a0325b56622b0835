# Unit tests use GoogleTest built from its sources, so the same tests build natively and for Windows.
option(TARNWICK_BUILD_TESTS "Build the tests" ON)
set(TARNWICK_GTEST_SOURCE_DIR "/usr/src/googletest" CACHE PATH "GoogleTest source tree")

if(TARNWICK_BUILD_TESTS)
  enable_testing()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  add_subdirectory(${TARNWICK_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  find_package(Python3 COMPONENTS Interpreter REQUIRED)
endif()

# tarnwick_add_gtest(NAME SOURCES a.cpp b.cpp LIBRARIES lib1 lib2 [LABELS l])
# Builds one GoogleTest executable and registers it with CTest (through the
# cross-compiling emulator, wine64, in the Windows builds).
function(tarnwick_add_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBRARIES;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES} GTest::gtest_main GTest::gmock)
  tarnwick_warnings(${name})
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES LABELS "unit;${ARG_LABELS}" TIMEOUT 600)
endfunction()

# tarnwick_add_script_test(NAME COMMAND cmd args... [LABELS l] [TIMEOUT s])
# Registers an integration script (shell or Python) that drives programs and readers.
function(tarnwick_add_script_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "COMMAND;LABELS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 900)
  endif()
  add_test(NAME ${name} COMMAND ${ARG_COMMAND})
  set_tests_properties(${name} PROPERTIES LABELS "integration;${ARG_LABELS}" TIMEOUT ${ARG_TIMEOUT})
endfunction()
