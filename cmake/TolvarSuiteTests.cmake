# Read by ctest before it runs the tests (tolvar_add_test puts a small file
# naming this one into the folder's TEST_INCLUDE_FILES). It asks a GoogleTest
# executable for its cases and writes a CTest file that registers one test per
# suite: a process per case would spend most of its time starting up and
# checking for leaks at exit under the sanitizers.

# tolvar_list_cases(exe dir filter out_suites out_prefix): the suites the
# executable has under the GoogleTest filter (empty: all), in its order; the
# cases of suite number i go to ${out_prefix}_i. Disabled cases are left out,
# as GoogleTest leaves them out of a run.
function(tolvar_list_cases exe dir filter out_suites out_prefix)
  set(args --gtest_list_tests)
  if(NOT filter STREQUAL "")
    list(APPEND args "--gtest_filter=${filter}")
  endif()
  execute_process(COMMAND "${exe}" ${args}
    WORKING_DIRECTORY "${dir}"
    TIMEOUT 120
    RESULT_VARIABLE result
    OUTPUT_VARIABLE output
    ERROR_VARIABLE errors)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "Listing the tests of ${exe} failed (${result}):\n${output}\n${errors}")
  endif()
  # The comments after a name ("  # GetParam() = ...") may hold anything,
  # names hold neither blanks, semicolons nor brackets.
  string(REGEX REPLACE "  #[^\n]*" "" output "${output}")
  string(REPLACE ";" "" output "${output}")
  string(REPLACE "\n" ";" lines "${output}")
  set(suites "")
  set(count 0)
  set(suite "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^([^ ]+)\\.$")
      set(suite "${CMAKE_MATCH_1}")
      set(index ${count})
      math(EXPR count "${count} + 1")
      list(APPEND suites "${suite}")
      set(cases_${index} "")
    elseif(line MATCHES "^  ([^ ]+)$" AND NOT suite STREQUAL "")
      set(case "${CMAKE_MATCH_1}")
      if(NOT "${suite}.${case}" MATCHES "(^|[./])DISABLED_")
        list(APPEND cases_${index} "${case}")
      endif()
    endif()
  endforeach()
  set(${out_suites} "${suites}" PARENT_SCOPE)
  foreach(index RANGE ${count})
    set(${out_prefix}_${index} "${cases_${index}}" PARENT_SCOPE)
  endforeach()
endfunction()

# tolvar_write_suite_tests(EXE exe DIR dir OUT file [FILTER filter]
#                          [PART part] [TIMEOUT seconds] [COSTS file]
#                          [LABELS ...] [ENV ...])
# Writes into OUT one test per suite of EXE (the suite's cases under FILTER).
# A suite that FILTER cuts in two is named "suite.PART", so that the other
# half can be registered apart; a whole suite is named after the suite. Each
# case keeps TIMEOUT seconds. COSTS names a file of "test seconds" lines
# whose times become the tests' COST, so that `ctest -j` starts the longest
# first even before it has timed a run of its own.
function(tolvar_write_suite_tests)
  cmake_parse_arguments(S "" "EXE;DIR;OUT;FILTER;PART;TIMEOUT;COSTS" "LABELS;ENV" ${ARGN})
  tolvar_list_cases("${S_EXE}" "${S_DIR}" "${S_FILTER}" suites cases)
  if(NOT S_FILTER STREQUAL "")
    tolvar_list_cases("${S_EXE}" "${S_DIR}" "" all_suites all_cases)
  endif()
  if(S_COSTS AND EXISTS "${S_COSTS}")
    file(STRINGS "${S_COSTS}" cost_lines REGEX "^[^ #]+ [0-9.]+$")
    foreach(line IN LISTS cost_lines)
      string(REPLACE " " ";" pair "${line}")
      list(GET pair 0 name)
      list(GET pair 1 seconds)
      set("cost_${name}" ${seconds})
    endforeach()
  endif()
  set(script "")
  set(index 0)
  foreach(suite IN LISTS suites)
    set(cases ${cases_${index}})
    math(EXPR index "${index} + 1")
    list(LENGTH cases n)
    if(n EQUAL 0)
      continue()
    endif()
    set(name "${suite}")
    set(filter "${suite}.*")
    if(NOT S_FILTER STREQUAL "")
      list(FIND all_suites "${suite}" whole)
      list(LENGTH all_cases_${whole} all)
      if(NOT all EQUAL n)
        set(name "${suite}.${S_PART}")
        list(TRANSFORM cases PREPEND "${suite}.")
        list(JOIN cases ":" filter)
      endif()
    endif()
    math(EXPR timeout "${S_TIMEOUT} * ${n}")
    string(APPEND script
      "add_test([==[${name}]==] [==[${S_EXE}]==] [==[--gtest_filter=${filter}]==])\n"
      "set_tests_properties([==[${name}]==] PROPERTIES"
      " WORKING_DIRECTORY [==[${S_DIR}]==] TIMEOUT ${timeout}"
      " ENVIRONMENT [==[${S_ENV}]==]")
    if(S_LABELS)
      string(APPEND script " LABELS [==[${S_LABELS}]==]")
    endif()
    if(DEFINED "cost_${name}")
      string(APPEND script " COST ${cost_${name}}")
    endif()
    string(APPEND script ")\n")
  endforeach()
  file(WRITE "${S_OUT}" "${script}")
endfunction()
