# Test harness for the Windows build: one Wine prefix per build tree, started
# before the tests by a CTest fixture and ended after them.
enable_testing()
include(GoogleTest)

add_test(NAME wine.start COMMAND "${CMAKE_SOURCE_DIR}/cmake/wine-prefix.sh" start "${RUNKO_WINEPREFIX}")
add_test(NAME wine.stop COMMAND "${CMAKE_SOURCE_DIR}/cmake/wine-prefix.sh" stop "${RUNKO_WINEPREFIX}")
set_tests_properties(wine.start PROPERTIES FIXTURES_SETUP wine)
set_tests_properties(wine.stop PROPERTIES FIXTURES_CLEANUP wine)

# GoogleTest, built for Windows from Debian's sources.
if(EXISTS /usr/src/googletest/CMakeLists.txt)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL)
else()
  message(FATAL_ERROR "GoogleTest sources not found: run scripts/setup.sh")
endif()

# runko_add_wine_gtest(TARGET [DISPLAY] [TIMEOUT seconds])
# Registers every test of a GoogleTest executable with ctest, run under Wine
# inside the fixture. DISPLAY gives the tests the private Xvfb.
function(runko_add_wine_gtest target)
  cmake_parse_arguments(arg "DISPLAY" "TIMEOUT" "" ${ARGN})
  if(NOT arg_TIMEOUT)
    set(arg_TIMEOUT 120)
  endif()
  set(env "WINEDEBUG=-all")
  if(arg_DISPLAY)
    list(APPEND env "RUNKO_NEEDS_DISPLAY=1")
  endif()
  gtest_discover_tests(${target}
    DISCOVERY_TIMEOUT 120
    PROPERTIES FIXTURES_REQUIRED wine TIMEOUT ${arg_TIMEOUT} ENVIRONMENT "${env}")
endfunction()
