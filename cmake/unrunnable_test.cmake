# A suite that this machine cannot run (its tool is missing at configure time) is still a test:
# one that skips and says why, so that ctest lists it, and the test command (scripts/test.sh),
# which claims every suite, fails on it instead of passing without it.
#   brenvale_unrunnable_test(NAME LABEL "REASON"...)   the reason's parts are joined
function(brenvale_unrunnable_test name label)
  string(JOIN "" reason ${ARGN})
  add_test(NAME ${name} COMMAND ${CMAKE_COMMAND} -E echo "skipped: ${reason}")
  set_tests_properties(${name} PROPERTIES SKIP_REGULAR_EXPRESSION "^skipped: " LABELS "${label}")
endfunction()
