# Read by ctest (TEST_INCLUDE_FILES) for one unit-test program: one CTest
# entry per GoogleTest suite, named after the suite and run as
# `<program> --gtest_filter=<suite>.*` in a process of its own. The suites
# are listed again only when the program is newer than the last list.
#
# Set by the including file: suite_program (the executable), suite_list (the
# file of entries to write and include), suite_directory (the working
# directory), suite_timeout (seconds).
if(NOT EXISTS "${suite_program}")
  # Not built: one entry that fails and says so.
  add_test("${suite_program}_NOT_BUILT" "${suite_program}_NOT_BUILT")
  return()
endif()
if(NOT EXISTS "${suite_list}" OR "${suite_program}" IS_NEWER_THAN "${suite_list}")
  execute_process(COMMAND "${suite_program}" --gtest_list_tests
    WORKING_DIRECTORY "${suite_directory}"
    OUTPUT_VARIABLE listing RESULT_VARIABLE status TIMEOUT 60)
  set(entries "")
  if(NOT status EQUAL 0)
    # The listing failed: one entry that runs it again and fails with it.
    string(APPEND entries "add_test([==[${suite_program}.listing]==] [==[${suite_program}]==] --gtest_list_tests)\n")
    string(APPEND entries "set_tests_properties([==[${suite_program}.listing]==] PROPERTIES WORKING_DIRECTORY [==[${suite_directory}]==])\n")
  else()
    # Names hold neither brackets nor semicolons; a parameter's printed value
    # may, and either would split the lines wrongly.
    string(REGEX REPLACE "[][;]" "_" listing "${listing}")
    string(REPLACE "\n" ";" lines "${listing}")
    set(suite "")
    set(suite_has_tests FALSE)
    set(suites "")
    foreach(line IN LISTS lines)
      if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
        set(suite "${CMAKE_MATCH_1}")
      elseif(line MATCHES "^  ([^ ]+)" AND NOT suite STREQUAL "")
        # GoogleTest leaves out disabled suites and tests by default.
        if(NOT suite MATCHES "(^|/)DISABLED_" AND NOT CMAKE_MATCH_1 MATCHES "^DISABLED_")
          list(FIND suites "${suite}" seen)
          if(seen EQUAL -1)
            list(APPEND suites "${suite}")
          endif()
        endif()
      endif()
    endforeach()
    foreach(suite IN LISTS suites)
      string(APPEND entries "add_test([==[${suite}]==] [==[${suite_program}]==] [==[--gtest_filter=${suite}.*]==])\n")
      string(APPEND entries "set_tests_properties([==[${suite}]==] PROPERTIES WORKING_DIRECTORY [==[${suite_directory}]==] TIMEOUT ${suite_timeout})\n")
    endforeach()
  endif()
  file(WRITE "${suite_list}" "${entries}")
  include("${suite_list}")
  if(NOT status EQUAL 0)
    file(REMOVE "${suite_list}")  # listed again at the next run
  endif()
  return()
endif()
include("${suite_list}")
