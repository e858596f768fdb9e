# runko_delay_import(<target> <library>): an imported static library <target>
# that links <library>.dll delay-loaded: the DLL is loaded at the first call of
# one of its functions instead of at process start. Made with dlltool from a
# definition file listing every function of the toolchain's import library
# lib<library>.a; the delay-load helper comes with mingw-w64's runtime.
function(runko_delay_import target library)
  execute_process(COMMAND "${CMAKE_CXX_COMPILER}" -print-file-name=lib${library}.a
                  OUTPUT_VARIABLE import_library OUTPUT_STRIP_TRAILING_WHITESPACE)
  string(REGEX REPLACE "g\\+\\+(-posix)?$" "" prefix "${CMAKE_CXX_COMPILER}")
  find_program(RUNKO_NM NAMES ${prefix}nm x86_64-w64-mingw32-nm REQUIRED)
  find_program(RUNKO_DLLTOOL NAMES ${prefix}dlltool x86_64-w64-mingw32-dlltool REQUIRED)
  execute_process(COMMAND "${RUNKO_NM}" "${import_library}" OUTPUT_VARIABLE symbols ERROR_QUIET
                  RESULT_VARIABLE nm_result)
  if(NOT nm_result EQUAL 0 OR NOT EXISTS "${import_library}")
    message(FATAL_ERROR "cannot read the import library lib${library}.a (${import_library})")
  endif()
  string(REGEX MATCHALL " I __imp_[A-Za-z0-9_@]+" imports "${symbols}")
  list(TRANSFORM imports REPLACE " I __imp_" "")
  list(REMOVE_DUPLICATES imports)
  list(SORT imports)
  string(TOUPPER "${library}" upper)
  string(REPLACE ";" "\n" exports "${imports}")
  set(dir "${CMAKE_CURRENT_BINARY_DIR}/delay-import")
  file(MAKE_DIRECTORY "${dir}")
  file(WRITE "${dir}/${library}.def.new" "LIBRARY ${upper}.dll\nEXPORTS\n${exports}\n")
  configure_file("${dir}/${library}.def.new" "${dir}/${library}.def" COPYONLY)
  set(output "${dir}/lib${library}_delay.a")
  add_custom_command(OUTPUT "${output}"
                     COMMAND "${RUNKO_DLLTOOL}" --input-def "${dir}/${library}.def" --dllname ${upper}.dll
                             --output-delaylib "${output}"
                     DEPENDS "${dir}/${library}.def" VERBATIM)
  add_custom_target(${target}_build DEPENDS "${output}")
  add_library(${target} STATIC IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES IMPORTED_LOCATION "${output}")
  add_dependencies(${target} ${target}_build)
endfunction()
