# Checks the layering of src/: a folder includes only folders below it in the list, and only the
# platform folder includes Qt, EGL or OpenGL, whose headers its own headers never expose.
#
# Run as: cmake -DSOURCE_DIR=<repository> -P check_layers.cmake
# Exits non-zero after listing every include that breaks a rule.

# The folders from the bottom layer up, as docs/architecture.md lists them. "resources" is the
# embedded resource table, built beside src/ and linked only to base.
set(layers
    base
    platform/host
    platform
    CFL
    vhl
    rdzeps
    resources
    winsys
    forms
    pn/shapes
    pn/model
    pn/render
    pn/ui
    pn/views
    pn/motion
    pn/saved_views
    pn/materials
    pn/display_sets
    pn/tags
    pn/output
    pn/api
    pn/shell)

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "check_layers.cmake needs -DSOURCE_DIR=<repository>")
endif()

# folder_of(PATH OUT): the layer a path below src/ (or an include path) belongs to, or "" when none.
function(folder_of path out)
  set(found "")
  foreach(layer ${layers})
    string(LENGTH "${layer}/" n)
    string(SUBSTRING "${path}" 0 ${n} head)
    if(head STREQUAL "${layer}/")
      # The longest matching layer wins: platform/host/x belongs to platform/host.
      string(LENGTH "${found}" found_n)
      if(n GREATER found_n)
        set(found "${layer}")
      endif()
    endif()
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

set(host_include_regex "#include <(Q[A-Za-z]*|EGL/[^>]*|GL/[^>]*|KHR/[^>]*)>")
set(problems "")
file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR}/src ${SOURCE_DIR}/src/*.cpp ${SOURCE_DIR}/src/*.hpp)
list(LENGTH sources source_count)
if(source_count EQUAL 0)
  message(FATAL_ERROR "no sources found below ${SOURCE_DIR}/src")
endif()

foreach(source ${sources})
  folder_of("${source}" folder)
  if(folder STREQUAL "")
    list(APPEND problems "${source}: folder is not in the layer list")
    continue()
  endif()
  list(FIND layers "${folder}" rank)
  file(STRINGS ${SOURCE_DIR}/src/${source} lines REGEX "^[ \t]*#[ \t]*include")
  foreach(line ${lines})
    if(line MATCHES "#[ \t]*include \"([^\"]+)\"")
      set(included "${CMAKE_MATCH_1}")
      folder_of("${included}" target)
      if(target STREQUAL "")
        continue() # a header beside the source, or a generated one of the same folder
      endif()
      list(FIND layers "${target}" target_rank)
      if(target_rank GREATER rank)
        list(APPEND problems "${source}: includes \"${included}\" of ${target}, above ${folder}")
      endif()
    elseif(line MATCHES "${host_include_regex}")
      string(REGEX REPLACE ".*<([^>]+)>.*" "\\1" host_header "${line}")
      if(NOT folder MATCHES "^platform")
        list(APPEND problems "${source}: only platform may include <${host_header}>")
      elseif(source MATCHES "\\.hpp$")
        list(APPEND problems "${source}: a platform header exposes <${host_header}>")
      endif()
    endif()
  endforeach()
endforeach()

if(problems)
  list(LENGTH problems problem_count)
  foreach(p ${problems})
    message("${p}")
  endforeach()
  message(FATAL_ERROR "${problem_count} include(s) break the layering")
endif()
message(STATUS "layering holds for ${source_count} files")
