# Checks the include arrows between the folders against the layer rules of
# docs/architecture.md: every `#include "<folder>/..."` of a source in a
# layer must name the layer itself or one the rules let it include. Every
# library has the whole source root as its include path, so an upward
# include of a header-only piece would build; this check is what refuses it.
#
#   cmake -DROOT=<source tree> -DRULES=<docs/architecture.md> -P check_layers.cmake
#
# ROOT is the tree whose layer folders are read (the project, or a small
# tree of a test case); RULES holds the table between the lines
# "<!-- layer rules -->" and "<!-- end of layer rules -->", one row per layer:
#   | `backup` | `base` `formats` `platform` ... |
# A layer of a subfolder (`ui/headless`) holds the files of that folder and
# its own subfolders; a file belongs to the longest layer that holds it.
# RULES also names the headers only tests may include, between the lines
# "<!-- test-only headers -->" and "<!-- end of test-only headers -->":
#   `platform/test_hooks.h`
# No layer includes one of them, except the sources (.cpp) of the header's
# own folder that carry it out; so no header passes one on to the program.
# Exits with an error that lists every include against the rules.
cmake_minimum_required(VERSION 3.20)

if(NOT ROOT OR NOT RULES)
  message(FATAL_ERROR "usage: cmake -DROOT=<tree> -DRULES=<architecture.md> -P check_layers.cmake")
endif()

# ---- The rules ----
file(STRINGS "${RULES}" rule_lines)
set(inside FALSE)
set(inside_test_only FALSE)
set(layers "")
set(test_only "")
foreach(line IN LISTS rule_lines)
  if(line MATCHES "^<!-- layer rules -->")
    set(inside TRUE)
  elseif(line MATCHES "^<!-- end of layer rules -->")
    set(inside FALSE)
  elseif(line MATCHES "^<!-- test-only headers -->")
    set(inside_test_only TRUE)
  elseif(line MATCHES "^<!-- end of test-only headers -->")
    set(inside_test_only FALSE)
  elseif(inside_test_only AND line MATCHES "`([a-z0-9_/]+\\.h)`")
    list(APPEND test_only "${CMAKE_MATCH_1}")
  elseif(inside AND line MATCHES "^\\| `([a-z0-9_/]+)` \\|([^|]*)\\|")
    set(layer "${CMAKE_MATCH_1}")
    string(REGEX MATCHALL "`[a-z0-9_/]+`" allowed "${CMAKE_MATCH_2}")
    string(REPLACE "`" "" allowed "${allowed}")
    string(MAKE_C_IDENTIFIER "${layer}" key)
    set(allowed_${key} "${allowed}")
    list(APPEND layers "${layer}")
  endif()
endforeach()
if(NOT layers)
  message(FATAL_ERROR "${RULES}: no layer rules found")
endif()

# The layer of a path relative to the root (a file's folder, or an included
# header's): the longest layer that holds it; empty when none does.
function(layer_of path out)
  set(best "")
  string(LENGTH "" best_length)
  string(LENGTH "${path}/" path_length)
  foreach(layer IN LISTS layers)
    string(LENGTH "${layer}" n)
    if(NOT n LESS path_length)
      continue()
    endif()
    string(SUBSTRING "${path}/" 0 ${n} head)
    string(SUBSTRING "${path}/" ${n} 1 next)
    if(head STREQUAL layer AND next STREQUAL "/" AND n GREATER best_length)
      set(best "${layer}")
      set(best_length ${n})
    endif()
  endforeach()
  set(${out} "${best}" PARENT_SCOPE)
endfunction()

# ---- The sources ----
set(top_folders "")
foreach(layer IN LISTS layers)
  string(REGEX REPLACE "/.*" "" top "${layer}")
  list(APPEND top_folders "${top}")
endforeach()
list(REMOVE_DUPLICATES top_folders)

set(faults "")
set(files_read 0)
foreach(top IN LISTS top_folders)
  if(NOT IS_DIRECTORY "${ROOT}/${top}")
    continue()
  endif()
  file(GLOB_RECURSE sources RELATIVE "${ROOT}" "${ROOT}/${top}/*.h" "${ROOT}/${top}/*.cpp"
       "${ROOT}/${top}/*.c" "${ROOT}/${top}/*.rc")
  foreach(source IN LISTS sources)
    get_filename_component(folder "${source}" DIRECTORY)
    layer_of("${folder}" own)
    if(own STREQUAL "")
      continue()
    endif()
    string(MAKE_C_IDENTIFIER "${own}" own_key)
    math(EXPR files_read "${files_read} + 1")
    file(STRINGS "${ROOT}/${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+\"")
    foreach(include IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" header "${include}")
      # A name without a folder is the file's neighbour.
      if(NOT header MATCHES "/")
        continue()
      endif()
      get_filename_component(header_folder "${header}" DIRECTORY)
      list(FIND test_only "${header}" test_only_at)
      if(NOT test_only_at EQUAL -1)
        if(NOT (folder STREQUAL header_folder AND source MATCHES "\\.cpp$"))
          list(APPEND faults "${source}: ${own} includes ${header}, which only tests may include")
        endif()
        continue()
      endif()
      layer_of("${header_folder}" target)
      if(target STREQUAL "")
        # A folder of the project that is no layer (tests/, fuzz/) is never
        # included by a layer; anything else is not ours.
        string(REGEX REPLACE "/.*" "" header_top "${header}")
        if(IS_DIRECTORY "${ROOT}/${header_top}")
          list(APPEND faults "${source}: ${own} includes ${header}, which lies in no layer")
        endif()
        continue()
      endif()
      if(target STREQUAL own)
        continue()
      endif()
      list(FIND allowed_${own_key} "${target}" at)
      if(at EQUAL -1)
        list(APPEND faults "${source}: ${own} includes ${header} (${target}), which is not below it")
      endif()
    endforeach()
  endforeach()
endforeach()

if(faults)
  list(LENGTH faults count)
  string(REPLACE ";" "\n  " listed "${faults}")
  message(FATAL_ERROR "${count} include(s) against the layer rules of ${RULES}:\n  ${listed}")
endif()
message(STATUS "layer rules kept: ${files_read} files in ${ROOT}")
