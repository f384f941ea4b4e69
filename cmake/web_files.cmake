# Built-in files: the files a library carries inside the program (pages,
# templates, catalogues, images) instead of reading them from disk.

# The build's own tool that writes the generated sources.
add_executable(vantrel_web_file_blocks ${CMAKE_CURRENT_LIST_DIR}/tools/web_file_blocks.cc)

# vantrel_add_web_files(<library> <folder>)
# Every regular file below <folder> (relative to the calling CMakeLists.txt)
# becomes a writable array of a generated source of <library>, in the stored
# form of the built-in file store: every byte increased by its offset within
# the file, modulo 256. The source defines, in namespace vantrel,
#   void register_<library without "vantrel_">_files(
#       void (*add)(char const* name, unsigned char* data, int length));
# which hands each block with its name (the path below <folder>, "/"
# separators, in byte order) to `add`; the library declares it and passes
# `register_built_in_file` (web/server/file_store.h) in its install
# function. A changed, added or removed file regenerates the source.
function(vantrel_add_web_files library folder)
  set(root ${CMAKE_CURRENT_SOURCE_DIR}/${folder})
  file(GLOB_RECURSE files CONFIGURE_DEPENDS LIST_DIRECTORIES false ${root}/*)
  string(REGEX REPLACE "^vantrel_" "" short "${library}")
  string(MAKE_C_IDENTIFIER "${short}" short)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${short}_files.cc)
  # The list of names is written only when it changes, so a removed file
  # (which leaves no newer input behind) still regenerates the source.
  set(list ${CMAKE_CURRENT_BINARY_DIR}/${short}_files.list)
  string(REPLACE ";" "\n" names "${files}")
  file(CONFIGURE OUTPUT ${list} CONTENT "${names}\n")
  add_custom_command(OUTPUT ${out}
    COMMAND vantrel_web_file_blocks ${root} register_${short}_files ${out}
    DEPENDS vantrel_web_file_blocks ${files} ${list}
    COMMENT "Built-in files of ${folder}"
    VERBATIM)
  target_sources(${library} PRIVATE ${out})
  # Compiled alone: the blocks are large and their names are the file's own.
  set_source_files_properties(${out} TARGET_DIRECTORY ${library}
    PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()
