# Checks that the program never includes the platform layer's test hooks
# (platform/test_hooks.h: exit interception, the clock and platform set by
# hand, faults armed directly). Only tests, fuzzers and the sources of the
# platform layer that carry the hooks out may include it; a header of the
# platform layer may not, so that no program source gets it on the way.
#
#   cmake -DROOT=<source tree> -P check_test_hooks.cmake
#
# ROOT is the tree whose folders are read (the project, or a small tree of a
# test case). Exits with an error that lists every include it refuses.
cmake_minimum_required(VERSION 3.20)

if(NOT ROOT)
  message(FATAL_ERROR "usage: cmake -DROOT=<tree> -P check_test_hooks.cmake")
endif()
get_filename_component(ROOT "${ROOT}" ABSOLUTE)

set(hooks "platform/test_hooks.h")
# The program's folders: everything that is built into SETUP.EXE,
# quartol-setup and the tools. platform/ is read too, with its exception.
set(program_folders base formats assets platform ui runtime viewer convert backup setup app tools)

set(faults "")
set(files_read 0)
foreach(top IN LISTS program_folders)
  if(NOT IS_DIRECTORY "${ROOT}/${top}")
    continue()
  endif()
  file(GLOB_RECURSE sources RELATIVE "${ROOT}" "${ROOT}/${top}/*.h" "${ROOT}/${top}/*.cpp"
       "${ROOT}/${top}/*.c" "${ROOT}/${top}/*.rc")
  foreach(source IN LISTS sources)
    math(EXPR files_read "${files_read} + 1")
    # The platform layer's own sources (not its headers, not its backends)
    # carry the hooks out.
    get_filename_component(folder "${source}" DIRECTORY)
    if(folder STREQUAL "platform" AND source MATCHES "\\.cpp$")
      continue()
    endif()
    file(STRINGS "${ROOT}/${source}" includes
         REGEX "^[ \t]*#[ \t]*include[ \t]*\"${hooks}\"")
    if(includes)
      list(APPEND faults "${source}")
    endif()
  endforeach()
endforeach()

if(faults)
  list(LENGTH faults count)
  string(REPLACE ";" "\n  " listed "${faults}")
  message(FATAL_ERROR "${count} source(s) of the program include ${hooks}:\n  ${listed}")
endif()
message(STATUS "test hooks kept out of the program: ${files_read} files in ${ROOT}")
