# Helpers shared by every folder of the tree.

# vantrel_library(<folder> [DEPS <folder>...] [EXCLUDE <file>...])
# Builds every .cc of the calling folder (and of its internal/ subfolder) into
# the static library vantrel_<folder with / as _>. Includes are written from
# the top of the tree: #include "foundation/str.h".
function(vantrel_library folder)
  cmake_parse_arguments(ARG "" "" "DEPS;EXCLUDE;LIBS" ${ARGN})
  string(REPLACE "/" "_" target "vantrel_${folder}")
  file(GLOB sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cc ${CMAKE_CURRENT_SOURCE_DIR}/internal/*.cc)
  foreach(ex IN LISTS ARG_EXCLUDE)
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${ex})
  endforeach()
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  if(VANTREL_STR_ALLOC_NEW)
    target_compile_definitions(${target} PUBLIC VANTREL_STR_ALLOC_NEW=1)
  endif()
  foreach(dep IN LISTS ARG_DEPS)
    # A folder that does not exist yet is skipped; libraries may depend on
    # each other in a cycle (static libraries only).
    if(EXISTS ${PROJECT_SOURCE_DIR}/${dep}/CMakeLists.txt)
      string(REPLACE "/" "_" dep_target "vantrel_${dep}")
      target_link_libraries(${target} PUBLIC ${dep_target})
    endif()
  endforeach()
  target_link_libraries(${target} PUBLIC Threads::Threads ${ARG_LIBS})
endfunction()

find_package(Threads REQUIRED)
