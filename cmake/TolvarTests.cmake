# How the GoogleTest programs become CTest tests.
#
# A sanitized test process pays for its runtime's start-up and the program's static set-up before its first test,
# so one process per test case spent more time starting than testing. Each program therefore runs as a few
# GoogleTest shards (GTEST_TOTAL_SHARDS / GTEST_SHARD_INDEX), each shard one CTest test running every
# TOLVAR_TEST_SHARDS-th test case in one process; CTest runs the shards of all programs side by side. A failing
# shard's output names the failing cases ("[  FAILED  ] Suite.Name"), and the last "[ RUN      ]" line names a case
# that crashed the process. Tests that need a process of their own start it themselves (a child program).
#
# Suites named *LongTest live through real minutes of wall time. They are not in the shards: each of their cases is
# its own CTest test (found by listing the built program), labelled "long" so that it can be selected (-L long) or
# left out (-LE long), with a time limit that fits it, and started before the shards so that its waiting overlaps
# the others' work.
include(GoogleTest)

set(TOLVAR_TEST_SHARDS 6 CACHE STRING "How many CTest tests (GoogleTest shards) each test program is split into")

# A failing shard's output holds every case it ran. CTest keeps 300 KiB of it by default and cuts off the end, which
# is where GoogleTest lists the failed cases; keep more, and cut from the middle.
file(WRITE ${PROJECT_BINARY_DIR}/CTestCustom.cmake
     "set(CTEST_CUSTOM_MAXIMUM_FAILED_TEST_OUTPUT_SIZE 1048576)\nset(CTEST_CUSTOM_TEST_OUTPUT_TRUNCATION middle)\n")

# What scripts/test builds: the test programs and what they run, nothing else.
add_custom_target(tolvar_tests)

# tolvar_add_test_program(TARGET [COST n]): registers the GoogleTest program TARGET with CTest as described above.
# COST orders the start when CTest has no timings of an earlier run yet: the costliest programs' shards first.
function(tolvar_add_test_program target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "COST" "")
  if(NOT ARG_COST)
    set(ARG_COST 1)
  endif()
  math(EXPR last "${TOLVAR_TEST_SHARDS} - 1")
  foreach(index RANGE ${last})
    math(EXPR number "${index} + 1")
    set(name "${target}:${number}/${TOLVAR_TEST_SHARDS}")
    add_test(NAME ${name} COMMAND ${target} "--gtest_filter=-*LongTest.*")
    set_tests_properties(${name} PROPERTIES
      ENVIRONMENT "GTEST_TOTAL_SHARDS=${TOLVAR_TEST_SHARDS};GTEST_SHARD_INDEX=${index}"
      COST ${ARG_COST}
      TIMEOUT 1500)
  endforeach()
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 120 TEST_FILTER "*LongTest.*"
                       PROPERTIES LABELS long TIMEOUT 900 COST 100000)
  add_dependencies(tolvar_tests ${target})
endfunction()
