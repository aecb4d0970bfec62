# One fuzz target's test: its kept inputs (corpus/ and regressions/) once each, then, with
# libFuzzer, fresh fuzzing from them for SECONDS. New inputs and any crash go below WORK, never
# into the source tree.
#   cmake -DFUZZER=... -DLIBFUZZER=ON|OFF -DKEPT=dir -DWORK=dir -DSECONDS=n -DMAX_LEN=n -P run_fuzzer.cmake

# regressions/ appears with the first fault found.
set(kept ${KEPT}/corpus)
if(IS_DIRECTORY ${KEPT}/regressions)
  list(APPEND kept ${KEPT}/regressions)
endif()

if(NOT LIBFUZZER)
  execute_process(COMMAND ${FUZZER} ${kept} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "a kept input fails: ${failed}")
  endif()
  return()
endif()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/found ${WORK}/artifacts)
# Every kept input on its own, whole, whatever its size.
file(GLOB inputs LIST_DIRECTORIES false ${KEPT}/corpus/* ${KEPT}/regressions/*)
if(NOT inputs)
  message(FATAL_ERROR "no kept inputs in ${KEPT}")
endif()
execute_process(COMMAND ${FUZZER} -artifact_prefix=${WORK}/artifacts/ ${inputs}
                RESULT_VARIABLE failed OUTPUT_QUIET ERROR_VARIABLE log)
if(failed)
  message(FATAL_ERROR "a kept input fails:\n${log}")
endif()
list(LENGTH inputs count)
message(STATUS "${count} kept inputs pass")
# Then fresh inputs, mutated from the kept ones; the seed is printed, for running it again.
execute_process(COMMAND ${FUZZER} -max_total_time=${SECONDS} -max_len=${MAX_LEN} -timeout=30
                        -print_final_stats=1 -artifact_prefix=${WORK}/artifacts/
                        ${WORK}/found ${kept}
                RESULT_VARIABLE failed)
if(failed)
  file(GLOB artifacts ${WORK}/artifacts/*)
  message(FATAL_ERROR "fuzzing found a fault; the input is kept in: ${artifacts}")
endif()
