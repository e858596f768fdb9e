# Test harness for the Windows build: one Wine prefix per build tree, started
# before the tests by a CTest fixture and ended after them.
enable_testing()
include(GoogleTest)

add_test(NAME wine.start COMMAND "${CMAKE_SOURCE_DIR}/cmake/wine-prefix.sh" start "${RUNKO_WINEPREFIX}")
add_test(NAME wine.stop COMMAND "${CMAKE_SOURCE_DIR}/cmake/wine-prefix.sh" stop "${RUNKO_WINEPREFIX}")
set_tests_properties(wine.start PROPERTIES FIXTURES_SETUP wine)
set_tests_properties(wine.stop PROPERTIES FIXTURES_CLEANUP wine)

# The service tests' own prefix: its services.exe runs with RUNKO_LOG=yes in its
# environment, which needs a restart of the prefix that would disturb other tests.
set(RUNKO_SERVICE_WINEPREFIX "${CMAKE_BINARY_DIR}/wineprefix-svc" CACHE PATH "Wine prefix of the service tests")
add_test(NAME wine-svc.start COMMAND "${CMAKE_SOURCE_DIR}/cmake/wine-service-prefix.sh" start "${RUNKO_SERVICE_WINEPREFIX}")
add_test(NAME wine-svc.stop COMMAND "${CMAKE_SOURCE_DIR}/cmake/wine-service-prefix.sh" stop "${RUNKO_SERVICE_WINEPREFIX}")
set_tests_properties(wine-svc.start PROPERTIES FIXTURES_SETUP wine-svc TIMEOUT 120)
set_tests_properties(wine-svc.stop PROPERTIES FIXTURES_CLEANUP wine-svc)

# GoogleTest, built for Windows from Debian's sources.
if(EXISTS /usr/src/googletest/CMakeLists.txt)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL)
else()
  message(FATAL_ERROR "GoogleTest sources not found: run scripts/setup.sh")
endif()

# runko_add_wine_gtest(TARGET [DISPLAY] [SERVICE_PREFIX] [TIMEOUT seconds] [EXCLUDE gtest-pattern])
# Registers every test of a GoogleTest executable with ctest, run under Wine
# (cmake/wine-gtest.sh) inside the fixture. DISPLAY gives the tests the private
# Xvfb. EXCLUDE leaves out the tests of a pattern (those that run as a group of
# their own, below).
# SERVICE_PREFIX runs them in the service tests' prefix, one at a time.
function(runko_add_wine_gtest target)
  cmake_parse_arguments(arg "DISPLAY;SERVICE_PREFIX" "TIMEOUT;EXCLUDE" "" ${ARGN})
  if(NOT arg_TIMEOUT)
    set(arg_TIMEOUT 120)
  endif()
  # One variable only: the discovery script loses the escaping of a list
  # value. wine-run.sh sets WINEDEBUG=-all itself.
  if(arg_DISPLAY)
    set(env "RUNKO_NEEDS_DISPLAY=1")
  else()
    set(env "RUNKO_NEEDS_DISPLAY=0")
  endif()
  set(filter)
  if(arg_EXCLUDE)
    set(filter TEST_FILTER "-${arg_EXCLUDE}")
  endif()
  set(fixture wine)
  set(lock)
  set(prefix "${RUNKO_WINEPREFIX}")
  if(arg_SERVICE_PREFIX)
    set(prefix "${RUNKO_SERVICE_WINEPREFIX}")
    set(fixture wine-svc)
    set(lock RESOURCE_LOCK wine-svc)
  endif()
  set_target_properties(${target} PROPERTIES
    CROSSCOMPILING_EMULATOR "${CMAKE_SOURCE_DIR}/cmake/wine-gtest.sh;${prefix}")
  gtest_discover_tests(${target}
    DISCOVERY_TIMEOUT 120
    # Test names as written (named parameter cases keep their names).
    NO_PRETTY_VALUES
    ${filter}
    PROPERTIES FIXTURES_REQUIRED ${fixture} ${lock} TIMEOUT ${arg_TIMEOUT} ENVIRONMENT "${env}")
endfunction()

# runko_add_wine_gtest_group(NAME TARGET FILTER gtest-pattern [DISPLAY]
#                            [TIMEOUT seconds] [ENVIRONMENT VAR=value...])
# One ctest entry that runs the tests of a pattern in one Wine process with
# extra variables in its Unix environment. Wine takes the user's locale from
# LC_ALL there (not from a Windows environment block), so tests of a locale
# run this way: ENVIRONMENT LC_ALL=de_CH.UTF-8.
function(runko_add_wine_gtest_group name)
  cmake_parse_arguments(arg "DISPLAY" "TARGET;FILTER;TIMEOUT" "ENVIRONMENT" ${ARGN})
  if(NOT arg_TIMEOUT)
    set(arg_TIMEOUT 120)
  endif()
  set(env "WINEDEBUG=-all" ${arg_ENVIRONMENT})
  if(arg_DISPLAY)
    list(APPEND env "RUNKO_NEEDS_DISPLAY=1")
  endif()
  add_test(NAME ${name} COMMAND ${arg_TARGET} "--gtest_filter=${arg_FILTER}")
  set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine TIMEOUT ${arg_TIMEOUT} ENVIRONMENT "${env}")
endfunction()
