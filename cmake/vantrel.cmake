# Helpers shared by every folder of the tree.

include(${CMAKE_CURRENT_LIST_DIR}/layers.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/web_files.cmake)

# vantrel_library(<folder> [DEPS <folder>...] [EXCLUDE <file>...] [NO_UNITY <file>...]
#                 [LIBS <lib>...] [SOURCE_DIRS <subfolder>...])
# Builds every .cc of the calling folder (and of its internal/ subfolder) into
# the static library vantrel_<folder with / as _>. Each SOURCE_DIRS entry is a
# subfolder whose .cc files (and those of its internal/) join the same
# library; it is no library of its own and not in VANTREL_FOLDERS. Includes
# are written from the top of the tree: #include "foundation/str.h". Every DEPS entry must be
# a folder listed before this one in VANTREL_FOLDERS (cmake/folders.cmake);
# any other entry stops the configuration with an error.
# With VANTREL_UNITY (the default) the sources are compiled in batches of
# eight, one translation unit each: names in anonymous namespaces must then
# differ between the files of a folder. A file listed in NO_UNITY is
# compiled alone.
function(vantrel_library folder)
  cmake_parse_arguments(ARG "" "" "DEPS;EXCLUDE;NO_UNITY;LIBS;SOURCE_DIRS" ${ARGN})
  vantrel_layer_error(layer_error "${folder}" "${ARG_DEPS}")
  if(layer_error)
    message(FATAL_ERROR "${layer_error}")
  endif()
  string(REPLACE "/" "_" target "vantrel_${folder}")
  file(GLOB sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cc ${CMAKE_CURRENT_SOURCE_DIR}/internal/*.cc)
  foreach(sub IN LISTS ARG_SOURCE_DIRS)
    file(GLOB sub_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${sub}/*.cc
         ${CMAKE_CURRENT_SOURCE_DIR}/${sub}/internal/*.cc)
    list(APPEND sources ${sub_sources})
  endforeach()
  foreach(ex IN LISTS ARG_EXCLUDE)
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${ex})
  endforeach()
  add_library(${target} STATIC ${sources})
  vantrel_unity(${target} ${ARG_NO_UNITY})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  if(VANTREL_STR_ALLOC_NEW)
    target_compile_definitions(${target} PUBLIC VANTREL_STR_ALLOC_NEW=1)
  endif()
  foreach(dep IN LISTS ARG_DEPS)
    # A folder that does not exist yet is skipped.
    if(EXISTS ${PROJECT_SOURCE_DIR}/${dep}/CMakeLists.txt)
      string(REPLACE "/" "_" dep_target "vantrel_${dep}")
      target_link_libraries(${target} PUBLIC ${dep_target})
    endif()
  endforeach()
  target_link_libraries(${target} PUBLIC Threads::Threads ${ARG_LIBS})
endfunction()

# vantrel_unity(<target> [<file>...]): batches the target's sources when
# VANTREL_UNITY is on; the files named (relative to the calling folder) are
# compiled alone. A library's batches hold eight sources each. Where the
# folder sets VANTREL_UNITY_LIMIT (tests/ sets 24), a batch holds at most
# that many and the batches of a target are of even size (25 sources make
# two batches of 13, not 24 and 1): what a batch of test sources costs is
# mostly the code of the templates it instantiates, once per batch. The
# function may be called again for a target (a tests/ folder naming files
# to compile alone); the sizes are then counted anew.
function(vantrel_unity target)
  if(NOT VANTREL_UNITY)
    return()
  endif()
  foreach(file IN LISTS ARGN)
    set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/${file}
      TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endforeach()
  set(size 8)
  if(VANTREL_UNITY_LIMIT)
    get_target_property(sources ${target} SOURCES)
    get_target_property(target_dir ${target} SOURCE_DIR)
    set(count 0)
    foreach(source IN LISTS sources)
      if(NOT source MATCHES "\\.(cc|cxx|cpp)$")
        continue()
      endif()
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${target_dir})
      get_source_file_property(alone ${source} TARGET_DIRECTORY ${target} SKIP_UNITY_BUILD_INCLUSION)
      if(NOT alone)
        math(EXPR count "${count} + 1")
      endif()
    endforeach()
    set(size ${VANTREL_UNITY_LIMIT})
    if(count GREATER 0)
      math(EXPR batches "(${count} + ${VANTREL_UNITY_LIMIT} - 1) / ${VANTREL_UNITY_LIMIT}")
      math(EXPR size "(${count} + ${batches} - 1) / ${batches}")
    endif()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${size})
endfunction()

find_package(Threads REQUIRED)
