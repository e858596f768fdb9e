# Avian, a real JVM for Windows x64 that runs inside the process that loads it
# (jvm.dll, with its class library classpath.jar to compile against). It is not
# part of the repository: it lies in shared/avian beside the checkout
# ("<repo>/../shared/avian"). A git worktree looks beside its main checkout as
# well. RUNKO_AVIAN_DIR (cache or environment) names another folder.
#
# runko_find_avian(<var>): sets <var> to the folder, or to "" when it is absent,
# and RUNKO_AVIAN_SEARCHED to the folders looked at (for messages).
function(runko_find_avian out)
  set(candidates)
  if(RUNKO_AVIAN_DIR)
    list(APPEND candidates "${RUNKO_AVIAN_DIR}")
  elseif(DEFINED ENV{RUNKO_AVIAN_DIR})
    list(APPEND candidates "$ENV{RUNKO_AVIAN_DIR}")
  else()
    list(APPEND candidates "${CMAKE_SOURCE_DIR}/../shared/avian")
    find_package(Git QUIET)
    if(GIT_FOUND)
      execute_process(COMMAND "${GIT_EXECUTABLE}" rev-parse --path-format=absolute --git-common-dir
        WORKING_DIRECTORY "${CMAKE_SOURCE_DIR}" OUTPUT_VARIABLE common_dir
        OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE git_result)
      if(git_result EQUAL 0 AND common_dir)
        get_filename_component(main_checkout "${common_dir}" DIRECTORY)
        list(APPEND candidates "${main_checkout}/../shared/avian")
      endif()
    endif()
  endif()
  set(found "")
  set(searched)
  foreach(candidate ${candidates})
    get_filename_component(candidate "${candidate}" ABSOLUTE)
    list(APPEND searched "${candidate}")
    if(NOT found AND EXISTS "${candidate}/jvm.dll" AND EXISTS "${candidate}/classpath.jar")
      set(found "${candidate}")
    endif()
  endforeach()
  list(JOIN searched ", " searched)
  set(RUNKO_AVIAN_SEARCHED "${searched}" PARENT_SCOPE)
  set(${out} "${found}" PARENT_SCOPE)
endfunction()
