# The Windows build: launcher, tests, stand-ins.
enable_language(RC)

set(RUNKO_WINEPREFIX "${CMAKE_BINARY_DIR}/wineprefix" CACHE PATH "Wine prefix of this build's tests")
# Every Windows program the build or ctest runs goes through this wrapper, which
# keeps Wine's daemons off the caller's pipes.
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_SOURCE_DIR}/cmake/wine-run.sh;${RUNKO_WINEPREFIX}")

# Windows 10 APIs (AddDllDirectory and friends are declared for 0x0602 and later).
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00 WINVER=0x0A00)
# Everything static: the executables need no mingw DLLs at run time.
add_link_options(-static -static-libgcc -static-libstdc++)
# Every function and object in a section of its own, so that the launcher's
# link (--gc-sections, src/CMakeLists.txt) keeps only what it reaches.
add_compile_options(-ffunction-sections -fdata-sections)
# The release launcher is optimised across its objects (link-time
# optimisation, src/CMakeLists.txt): its code is compiled to both the compiler's
# intermediate form and object code ("fat" objects), and every other link here
# (tests, benchmarks, runko-pack) uses the object code, as without LTO. The
# link map then shows the launcher's own code as one object; configured with
# RUNKO_LAUNCHER_LTO=OFF it shows each source's share again (and is over the
# size budget).
option(RUNKO_LAUNCHER_LTO "link-time optimisation of the release launcher" ON)
if(RUNKO_LAUNCHER_LTO)
  list(APPEND RUNKO_LAUNCHER_OPTIMIZATION $<$<CONFIG:Release>:-flto;-ffat-lto-objects>)
endif()
add_link_options(-fno-lto)

add_subdirectory(format)
add_subdirectory(src)

if(RUNKO_TESTS)
  include(cmake/wine-tests.cmake)
  add_subdirectory(tests)
  add_subdirectory(bench)
endif()
# runko-pack.exe next to runko.exe (after the tests: it registers one of its own).
add_subdirectory(pack)

include(cmake/host-project.cmake)

# Source checks: includes point only to lower layers; runko-pack writes every
# configuration key the launcher reads; the committed code style.
if(RUNKO_TESTS)
  # A plain path, not the imported interpreter target: ctest would run a target
  # through the Wine emulator.
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set(runko_python "${Python3_EXECUTABLE}")
  add_test(NAME source.layers COMMAND "${runko_python}" "${CMAKE_SOURCE_DIR}/scripts/check_layers.py" "${CMAKE_SOURCE_DIR}")
  add_test(NAME source.keys COMMAND "${runko_python}" "${CMAKE_SOURCE_DIR}/scripts/check_keys.py" "${CMAKE_SOURCE_DIR}")
  find_program(RUNKO_CLANG_FORMAT clang-format REQUIRED)
  add_test(NAME source.format COMMAND "${CMAKE_SOURCE_DIR}/scripts/check_format.sh" "${CMAKE_SOURCE_DIR}")
  # A twentieth of the overlay mutation campaign (the full 10,000 runs take a few
  # minutes and are run by hand): mutated packages run with /run under
  # Wine neither crash nor hang nor leave files outside the private directory.
  # In a prefix of its own: its packages search the registry for a Java
  # runtime and would start the ones other tests register there.
  set(campaign_prefix "${CMAKE_BINARY_DIR}/wineprefix-campaign")
  add_test(NAME campaign.start COMMAND "${CMAKE_SOURCE_DIR}/cmake/wine-prefix.sh" start "${campaign_prefix}")
  add_test(NAME campaign.stop COMMAND "${CMAKE_SOURCE_DIR}/cmake/wine-prefix.sh" stop "${campaign_prefix}")
  set_tests_properties(campaign.start PROPERTIES FIXTURES_SETUP campaign TIMEOUT 120)
  set_tests_properties(campaign.stop PROPERTIES FIXTURES_CLEANUP campaign)
  add_test(NAME campaign.overlay_mutation
    COMMAND "${runko_python}" "${CMAKE_SOURCE_DIR}/tests/campaign/overlay_mutation_campaign.py"
            "${CMAKE_SOURCE_DIR}/cmake/wine-run.sh" "${campaign_prefix}" "$<TARGET_FILE:runko>"
            "${RUNKO_HOST_BINARY_DIR}/pack/runko-pack" "${CMAKE_BINARY_DIR}/bin/runko-runtime.jar"
            --count 500 --jobs 2)
  set_tests_properties(campaign.overlay_mutation PROPERTIES FIXTURES_REQUIRED campaign TIMEOUT 600)
  # The overlay decoder's fuzz corpus (the committed seeds and what the fuzz
  # runs kept) read by the real runko.exe: each file runs as its overlay.
  add_test(NAME campaign.fuzz_corpus
    COMMAND "${runko_python}" "${CMAKE_SOURCE_DIR}/tests/campaign/overlay_mutation_campaign.py"
            "${CMAKE_SOURCE_DIR}/cmake/wine-run.sh" "${campaign_prefix}" "$<TARGET_FILE:runko>"
            "${RUNKO_HOST_BINARY_DIR}/pack/runko-pack" "${CMAKE_BINARY_DIR}/bin/runko-runtime.jar"
            --corpus "${CMAKE_SOURCE_DIR}/tests/fuzz/seeds/overlay_decode"
            --corpus "${RUNKO_PURE_BINARY_DIR}/tests/fuzz/corpus/overlay_decode"
            --count 200 --jobs 2)
  set_tests_properties(campaign.fuzz_corpus PROPERTIES FIXTURES_REQUIRED campaign TIMEOUT 600
                       DEPENDS fuzz.overlay_decode)
  # The release launcher's size against its budget (600,000 bytes, the size of
  # its peers; about 470,000 today); over it, the check names
  # the ten largest contributors from the link map.
  if(CMAKE_BUILD_TYPE STREQUAL "Release")
    add_test(NAME source.launcher_size
      COMMAND "${runko_python}" "${CMAKE_SOURCE_DIR}/scripts/check_launcher_size.py" "$<TARGET_FILE:runko>"
              "${CMAKE_BINARY_DIR}/runko.map" 600000)
  endif()
  # A seeded tenth of the jar mutation campaign (the full 3,000 rounds are run
  # by hand): mutated and hostile jars through runko-pack init and build
  # neither crash nor hang nor write outside the output. No Wine: a second or two.
  add_test(NAME campaign.jar_mutation
    COMMAND "${runko_python}" "${CMAKE_SOURCE_DIR}/tests/campaign/jar_mutation_campaign.py"
            "${RUNKO_HOST_BINARY_DIR}/pack/runko-pack" "$<TARGET_FILE:runko>" --count 300 --seed 1)
  set_tests_properties(campaign.jar_mutation PROPERTIES TIMEOUT 120)
endif()
