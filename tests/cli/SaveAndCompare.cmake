# bench --runs saves its result with --export, in two processes, and compare reads it back.
#   CLI   the executable
#   WORK  a folder of this test's own
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
set(ENV{XDG_DATA_HOME} "${WORK}/data-home")
execute_process(COMMAND "${CLI}" bench ScaleDownJVXPas10 ScaleDownJVXPas9 --runs 2 --processes 2
                        --export "${WORK}/saved.json"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "bench exited ${rc}\n${out}${err}")
endif()
file(READ "${WORK}/saved.json" saved)
if(NOT saved MATCHES "^{\n +\"schema_version\": 3,.*\"processes\": 2,.*\"process_runs_ms\": \\[\n +\\[")
  message(FATAL_ERROR "saved.json is no result of two processes:\n${saved}")
endif()
execute_process(COMMAND "${CLI}" compare "${WORK}/saved.json" "${WORK}/saved.json" --format csv
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
# Two processes a side: the baseline, and no mark for the other (too few processes to judge).
if(NOT rc EQUAL 0 OR NOT out MATCHES "\nScaleDownJVXPas10,0,4,4,[^\n]*,baseline[^\n]*\nScaleDownJVXPas9,0,4,4,[^\n]*,too few processes to judge")
  message(FATAL_ERROR "compare exited ${rc}\n${out}${err}")
endif()
