# CheckLayers.cmake - fails the build when a file of the shared library includes a header of a layer
# that its own layer does not build on.
#
# Run in script mode by the target vorlix_layer_check (Source/CMakeLists.txt), before any layer is
# compiled:  cmake -DSOURCE_DIR=<Source> -DLAYER_MAP=<layers.txt> -P CheckLayers.cmake
# Each line of the map reads "layer|file,file,...|layer,layer,..." (the files of the layer, the
# layers it may use, its own first).

file(STRINGS "${LAYER_MAP}" lines)
# Which layer each file belongs to.
foreach(line IN LISTS lines)
  string(REPLACE "|" ";" parts "${line}")
  list(GET parts 0 layer)
  list(GET parts 1 files)
  string(REPLACE "," ";" files "${files}")
  foreach(f IN LISTS files)
    set(owner_${f} ${layer})
  endforeach()
endforeach()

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
    file(STRINGS "${SOURCE_DIR}/${f}" includes REGEX "^[ \t]*#[ \t]*include[ \t]+\"")
    foreach(inc IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]+\"([^\"]+)\".*" "\\1" header "${inc}")
      if(NOT DEFINED owner_${header})
        if(EXISTS "${SOURCE_DIR}/${header}")
          list(APPEND violations "${f}: includes ${header}, which belongs to no layer below it")
        endif()
        continue() # a header of the program's own folder, or not one of ours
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
