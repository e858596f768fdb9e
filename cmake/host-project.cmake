# Builds the host half (runko-pack for Linux, its tests, the Java side) with the
# native compiler, as a sub-build of this tree.
include(ExternalProject)
set(RUNKO_HOST_BINARY_DIR "${CMAKE_BINARY_DIR}/host")
ExternalProject_Add(host
  SOURCE_DIR "${CMAKE_SOURCE_DIR}"
  BINARY_DIR "${RUNKO_HOST_BINARY_DIR}"
  CMAKE_ARGS -DRUNKO_HOST_BUILD=ON -DRUNKO_TESTS=${RUNKO_TESTS}
             -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
             -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON)

# The launcher's pure logic, natively with clang and the sanitizers: the host
# tests and the fuzz targets (tests/host).
if(RUNKO_TESTS)
  set(RUNKO_PURE_BINARY_DIR "${CMAKE_BINARY_DIR}/pure")
  ExternalProject_Add(pure
    SOURCE_DIR "${CMAKE_SOURCE_DIR}"
    BINARY_DIR "${RUNKO_PURE_BINARY_DIR}"
    CMAKE_ARGS -DRUNKO_HOST_BUILD=ON -DRUNKO_PURE_BUILD=ON -DRUNKO_TESTS=ON
               -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
               -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON)
endif()

# bin/ holds what a user packages with: runko.exe, runko-pack.exe and the
# runtime jar that runko-pack.exe includes from beside itself.
add_custom_target(runtime_jar_in_bin ALL
  COMMAND "${CMAKE_COMMAND}" -E copy_if_different "${RUNKO_HOST_BINARY_DIR}/java/runko-runtime.jar"
          "${CMAKE_BINARY_DIR}/bin/runko-runtime.jar"
  COMMENT "runko-runtime.jar into bin/"
  VERBATIM)
add_dependencies(runtime_jar_in_bin host)

# The host build lists its tests in a file; this build's ctest runs them too, so
# one ctest run prints one summary.
set(include_host_tests "")
foreach(sub_build "${RUNKO_HOST_BINARY_DIR}" "${RUNKO_PURE_BINARY_DIR}")
  if(sub_build)
    string(APPEND include_host_tests "if(EXISTS [=[${sub_build}/host-tests.cmake]=])\n"
                                     "  include([=[${sub_build}/host-tests.cmake]=])\n" "endif()\n")
  endif()
endforeach()
file(WRITE "${CMAKE_BINARY_DIR}/include-host-tests.cmake" "${include_host_tests}")
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${CMAKE_BINARY_DIR}/include-host-tests.cmake")
