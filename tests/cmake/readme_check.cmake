# The source table of README.md names every folder of the tree that has a
# CMakeLists.txt (as `folder/`). Run with `cmake -DTOP=<source dir> -P`.
include(${TOP}/cmake/folders.cmake)
file(READ ${TOP}/README.md readme)
foreach(folder IN LISTS VANTREL_FOLDERS)
  if(EXISTS ${TOP}/${folder}/CMakeLists.txt)
    string(FIND "${readme}" "| `${folder}/` |" at)
    if(at EQUAL -1)
      message(SEND_ERROR "README.md: the source table does not name ${folder}/")
    endif()
  endif()
endforeach()
