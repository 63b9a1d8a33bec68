# Helper functions shared by every folder's CMakeLists.txt.

# tolvar_add_subdirectories(DIR [EXCLUDE_FROM_ALL]): adds every folder below
# DIR that has a CMakeLists.txt, in name order, looking further down only in
# folders that have none, so that a new subsystem folder joins the build
# without editing its parent.
function(tolvar_add_subdirectories dir)
  set(extra ${ARGN})
  file(GLOB children RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}/${dir}
       ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*)
  list(SORT children)
  foreach(child ${children})
    set(path ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/${child})
    if(IS_DIRECTORY ${path})
      if(EXISTS ${path}/CMakeLists.txt)
        add_subdirectory(${dir}/${child} ${CMAKE_CURRENT_BINARY_DIR}/${dir}/${child} ${extra})
      else()
        tolvar_add_subdirectories(${dir}/${child} ${extra})
      endif()
    endif()
  endforeach()
endfunction()

# tolvar_suite_tests(target part filter timeout labels env): registers the
# GoogleTest suites of the target's cases under the filter as tests, one
# process per suite (see TolvarSuiteTests.cmake). The cases are listed when
# ctest starts, anew whenever the executable has changed; part names the half
# of a suite that the filter cuts in two.
function(tolvar_suite_tests target part filter timeout labels env)
  set(dir ${CMAKE_CURRENT_BINARY_DIR})
  set(tests_file ${dir}/${target}_${part}_tests.cmake)
  set(include_file ${dir}/${target}_${part}_include.cmake)
  set(script ${PROJECT_SOURCE_DIR}/cmake/TolvarSuiteTests.cmake)
  set(costs ${PROJECT_SOURCE_DIR}/tests/test_costs.txt)
  file(GENERATE OUTPUT ${include_file} CONTENT
"set(exe [==[$<TARGET_FILE:${target}>]==])
if(EXISTS \"\${exe}\")
  if(NOT EXISTS \"${tests_file}\" OR
     NOT \"${tests_file}\" IS_NEWER_THAN \"\${exe}\" OR
     NOT \"${tests_file}\" IS_NEWER_THAN \"\${CMAKE_CURRENT_LIST_FILE}\" OR
     NOT \"${tests_file}\" IS_NEWER_THAN \"${script}\" OR
     NOT \"${tests_file}\" IS_NEWER_THAN \"${costs}\")
    include(\"${script}\")
    tolvar_write_suite_tests(EXE \"\${exe}\" DIR \"${dir}\" OUT \"${tests_file}\"
      FILTER [==[${filter}]==] PART ${part} TIMEOUT ${timeout} COSTS \"${costs}\"
      LABELS [==[${labels}]==] ENV [==[${env}]==])
  endif()
  include(\"${tests_file}\")
else()
  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()

# tolvar_beside(target library ...): after each build of the target, a link
# to each library sits in the target's folder, where the program loads it by
# name as an installed viewer does. Programs of one folder share a link and
# may be linked at once: each makes the link under its own name and renames
# it into place, which replaces an older link in one step, so two builds
# never meet on one name. Libraries may be made after the call.
function(tolvar_beside target)
  if(NOT TARGET ${target})
    return()
  endif()
  foreach(library ${ARGN})
    add_dependencies(${target} ${library})
    set(link $<TARGET_FILE_DIR:${target}>/$<TARGET_FILE_NAME:${library}>)
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E create_symlink $<TARGET_FILE:${library}> ${link}.${target}
      COMMAND ${CMAKE_COMMAND} -E rename ${link}.${target} ${link}
      VERBATIM)
  endforeach()
endfunction()

# tolvar_add_test(NAME name SOURCES ... [LIBS ...] [LABELS ...] [ENV ...]
#                 [TIMEOUT seconds] [THREADS filter])
# A GoogleTest executable whose suites become one test each when ctest runs,
# so that `ctest -j` spreads them over the cores. Each case is allowed
# TIMEOUT seconds (300 if not given).
# THREADS names, as a GoogleTest filter ("*" for all), the tests of the
# executable that run real threads: they get the label "threads", and the
# thread sanitizer build (TOLVAR_TSAN) builds and runs only those.
function(tolvar_add_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT;THREADS" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
  if(TOLVAR_FUZZ)
    return()
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  # The software rasteriser compiles each context's shaders afresh (no
  # shader cache), and the tests make a context per display: without LLVM's
  # optimisation passes that compile takes half the CPU, and the tests'
  # pictures come out byte for byte the same.
  list(APPEND T_ENV "MESA_SHADER_CACHE_DISABLE=true" "GALLIVM_PERF=nopt")
  if(TOLVAR_TSAN AND NOT T_THREADS)
    # Made (folders may refer to the target) but neither built nor run.
    set_target_properties(${T_NAME} PROPERTIES EXCLUDE_FROM_ALL ON)
    return()
  endif()
  if(NOT T_THREADS)
    tolvar_suite_tests(${T_NAME} all "" ${T_TIMEOUT} "${T_LABELS}" "${T_ENV}")
    return()
  endif()
  if(TOLVAR_TSAN)
    add_dependencies(thread_tests ${T_NAME})
  elseif(NOT T_THREADS STREQUAL "*")
    # The tests without threads, registered apart.
    tolvar_suite_tests(${T_NAME} nothreads "-${T_THREADS}" ${T_TIMEOUT} "${T_LABELS}" "${T_ENV}")
  endif()
  tolvar_suite_tests(${T_NAME} threads "${T_THREADS}" ${T_TIMEOUT} "${T_LABELS};threads" "${T_ENV}")
endfunction()

# tolvar_add_fuzz(NAME name SOURCES ... [LIBS ...] [SEEDS dir])
# A fuzz target defines LLVMFuzzerTestOneInput. In the fuzz build (clang) it
# links libFuzzer and runs for TOLVAR_FUZZ_SECONDS as a test, starting from
# the seed folder. In the other builds it links a replay driver that runs the
# seeds and a fixed-seed series of mutations of them, so that the sanitizer
# build checks the same entry point on every run.
function(tolvar_add_fuzz)
  cmake_parse_arguments(F "" "NAME;SEEDS" "SOURCES;LIBS" ${ARGN})
  if(F_SEEDS)
    get_filename_component(seeds ${F_SEEDS} ABSOLUTE)
  else()
    set(seeds "")
  endif()
  if(TOLVAR_FUZZ)
    add_executable(${F_NAME} ${F_SOURCES})
    target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
    target_include_directories(${F_NAME} PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
    set(corpus ${CMAKE_CURRENT_BINARY_DIR}/${F_NAME}_corpus)
    add_test(NAME ${F_NAME}
      COMMAND ${CMAKE_COMMAND} -DFUZZER=$<TARGET_FILE:${F_NAME}> -DCORPUS=${corpus}
              -DSEEDS=${seeds} -DSECONDS=${TOLVAR_FUZZ_SECONDS}
              -P ${PROJECT_SOURCE_DIR}/cmake/RunFuzzer.cmake)
    set_tests_properties(${F_NAME} PROPERTIES LABELS fuzz TIMEOUT 600)
  else()
    add_executable(${F_NAME}_replay ${F_SOURCES} ${PROJECT_SOURCE_DIR}/fuzz/replay_main.cpp)
    target_link_libraries(${F_NAME}_replay PRIVATE ${F_LIBS})
    target_include_directories(${F_NAME}_replay PRIVATE ${PROJECT_SOURCE_DIR})
    if(TOLVAR_TSAN)
      set_target_properties(${F_NAME}_replay PROPERTIES EXCLUDE_FROM_ALL ON)
      return()
    endif()
    add_test(NAME ${F_NAME}_replay COMMAND ${F_NAME}_replay ${seeds})
    set_tests_properties(${F_NAME}_replay PROPERTIES LABELS fuzz TIMEOUT 600)
    # The longer replays start first, as the suites do.
    set(costs ${PROJECT_SOURCE_DIR}/tests/test_costs.txt)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${costs})
    file(STRINGS ${costs} cost REGEX "^${F_NAME}_replay [0-9.]+$")
    if(cost)
      string(REPLACE "${F_NAME}_replay " "" cost "${cost}")
      set_tests_properties(${F_NAME}_replay PROPERTIES COST ${cost})
    endif()
  endif()
endfunction()

# tolvar_add_bench(NAME name SOURCES ... [LIBS ...])
function(tolvar_add_bench)
  cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${B_NAME} ${B_SOURCES})
  target_link_libraries(${B_NAME} PRIVATE ${B_LIBS} benchmark::benchmark benchmark::benchmark_main)
  target_include_directories(${B_NAME} PRIVATE ${PROJECT_SOURCE_DIR})
endfunction()

# Link option for shared libraries: refuse undefined symbols, so that a
# missing dependency shows when the library is built rather than when it is
# loaded. clang's sanitizer runtimes are linked only into executables, so the
# fuzz build leaves the check out.
if(TOLVAR_FUZZ)
  set(TOLVAR_NO_UNDEFINED "")
else()
  set(TOLVAR_NO_UNDEFINED "-Wl,--no-undefined")
endif()
