# CheckLayers.cmake - fails the build when a file of the shared library includes a header of a layer
# that its own layer does not build on.
#
# Run in script mode by the target vorlix_layer_check (Source/CMakeLists.txt), before any layer is
# compiled:  cmake -DSOURCE_DIR=<Source> -DLAYER_MAP=<layers.txt> [-DEXTRA_ROOTS=<dir;...>] -P ...
# Each line of the map reads "layer|file,file,...|layer,layer,..." (the files of the layer relative
# to SOURCE_DIR, the layers it may use, its own first). An include is looked up as the compiler
# does: in the including file's own folder first (quoted form only), then in SOURCE_DIR and the
# EXTRA_ROOTS (the other include directories), with "." and ".." resolved, in both the quoted and
# the angle-bracket form. A header found under SOURCE_DIR must belong to a layer the file may use.

file(STRINGS "${LAYER_MAP}" lines)
foreach(line IN LISTS lines)
  string(REPLACE "|" ";" parts "${line}")
  list(GET parts 0 layer)
  list(GET parts 1 files)
  string(REPLACE "," ";" files "${files}")
  foreach(f IN LISTS files)
    set(owner_${f} ${layer})
  endforeach()
endforeach()

# The file that `name`, included from the folder `from`, resolves to, relative to SOURCE_DIR; empty
# when it is none of ours.
function(resolve name from quoted out)
  set(roots ${SOURCE_DIR} ${EXTRA_ROOTS})
  if(quoted)
    list(PREPEND roots "${from}")
  endif()
  foreach(root IN LISTS roots)
    get_filename_component(candidate "${name}" ABSOLUTE BASE_DIR "${root}")
    if(EXISTS "${candidate}" AND NOT IS_DIRECTORY "${candidate}")
      file(RELATIVE_PATH relative "${SOURCE_DIR}" "${candidate}")
      if(relative MATCHES "^\\.\\./")
        set(${out} "" PARENT_SCOPE) # outside the library: a system or tool header
      else()
        set(${out} "${relative}" PARENT_SCOPE)
      endif()
      return()
    endif()
  endforeach()
  set(${out} "" PARENT_SCOPE)
endfunction()

set(violations "")
foreach(line IN LISTS lines)
  string(REPLACE "|" ";" parts "${line}")
  list(GET parts 0 layer)
  list(GET parts 1 files)
  list(GET parts 2 allowed)
  string(REPLACE "," ";" files "${files}")
  string(REPLACE "," ";" allowed "${allowed}")
  foreach(f IN LISTS files)
    if(NOT EXISTS "${SOURCE_DIR}/${f}")
      list(APPEND violations "${f}: listed in layer ${layer} but missing")
      continue()
    endif()
    get_filename_component(folder "${SOURCE_DIR}/${f}" DIRECTORY)
    file(STRINGS "${SOURCE_DIR}/${f}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
    foreach(inc IN LISTS includes)
      string(REGEX MATCH "[\"<]([^\">]+)[\">]" form "${inc}")
      set(name "${CMAKE_MATCH_1}")
      string(SUBSTRING "${form}" 0 1 opening)
      set(quoted FALSE)
      if(opening STREQUAL "\"")
        set(quoted TRUE)
      endif()
      resolve("${name}" "${folder}" ${quoted} header)
      if(header STREQUAL "")
        if(quoted)
          list(APPEND violations "${f}: includes \"${name}\", which is no file of the library")
        endif()
        continue() # a standard or platform header
      endif()
      if(NOT DEFINED owner_${header})
        list(APPEND violations "${f}: includes ${header}, which belongs to no layer")
        continue()
      endif()
      list(FIND allowed "${owner_${header}}" at)
      if(at EQUAL -1)
        list(APPEND violations "${f} (${layer}): includes ${header} of ${owner_${header}}")
      endif()
    endforeach()
  endforeach()
endforeach()

if(violations)
  list(JOIN violations "\n  " text)
  message(FATAL_ERROR "A layer includes what it may not use:\n  ${text}")
endif()
