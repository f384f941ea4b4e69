# The one-way layer rule of the tree, kept apart from the build so that a
# script (tests/cmake/layers_check.cmake) can exercise it.

# Sets <out> to an error text when `folder` may not depend on one of `deps`
# (a folder not in VANTREL_FOLDERS, the folder itself, or one listed at or
# after it), and to the empty text when every entry lies below it.
function(vantrel_layer_error out folder deps)
  list(FIND VANTREL_FOLDERS "${folder}" own)
  if(own LESS 0)
    set(${out} "vantrel_library(${folder}): ${folder} is not in VANTREL_FOLDERS (cmake/folders.cmake)" PARENT_SCOPE)
    return()
  endif()
  foreach(dep IN LISTS deps)
    list(FIND VANTREL_FOLDERS "${dep}" below)
    if(below LESS 0)
      set(${out} "vantrel_library(${folder}): DEPS entry ${dep} is not a folder of VANTREL_FOLDERS (cmake/folders.cmake)" PARENT_SCOPE)
      return()
    endif()
    if(NOT below LESS own)
      set(${out} "vantrel_library(${folder}): DEPS entry ${dep} is not below ${folder}; layers depend downward only (order in cmake/folders.cmake); reach a higher layer through a hook its owner installs" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} "" PARENT_SCOPE)
endfunction()
