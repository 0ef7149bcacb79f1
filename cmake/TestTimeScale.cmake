# Read by CTest as it lists the tests, not by the configure: CTest's limit on a test's run follows
# the test command's scale, KORVI_TEST_TIME_SCALE (a whole number; 1 when unset), as the bounds on the
# tests' own waits do (tests/support/TimeScale.h).

# korvi_scale_timeouts(<seconds> <test>...): the tests' limit is <seconds> times the scale.
function(korvi_scale_timeouts seconds)
  set(scale "$ENV{KORVI_TEST_TIME_SCALE}")
  if(NOT scale MATCHES "^[1-9][0-9]?$|^100$")
    set(scale 1)
  endif()
  if(ARGN)
    math(EXPR limit "${seconds} * ${scale}")
    set_tests_properties(${ARGN} PROPERTIES TIMEOUT ${limit})
  endif()
endfunction()
