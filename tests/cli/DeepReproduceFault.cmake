# Runs the deep validation of a candidate that faults (crashes, hangs, exits, writes past a
# buffer), then the command its failure line prints, and checks that the case was found, shrunk,
# kept, and that the command meets the same fault on the kept case.
#   CLI      the executable
#   WORK     a folder for the kept case and the output
#   LIBRARY  the candidate's library
#   NAME     its name
#   MINIMAL  a regular expression for the minimal case's size and factor ("1001x1, factor 1")
#   FAULT    a regular expression for what the call did ("crashed with SIGSEGV while scaling ...")
file(REMOVE_RECURSE "${WORK}")
execute_process(COMMAND "${CLI}" --candidate "${LIBRARY}" validate ${NAME} --deep --seed 1 --keep "${WORK}"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(report "--- exit status ${rc}\n--- stdout\n${out}--- stderr\n${err}")
if(NOT rc EQUAL 1)
  message(FATAL_ERROR "the deep validation of ${NAME} should fail\n${report}")
endif()
set(line "${NAME}: Failed on case [0-9]+ of seed 1, after [0-9]+ passed \\([0-9]+x[0-9]+, factor [0-9.]+\\)")
string(APPEND line "; minimal case ${MINIMAL}, [^\n]*ScaleDownJVXPas1 [^\n]*, ${NAME} (gives )?${FAULT}[^\n]*")
string(APPEND line "; reproduce: scaledown-cli (--candidate [^ ]+ scale [^\n]*)\n")
if(NOT out MATCHES "${line}")
  message(FATAL_ERROR "no failure line with the shrunk case, the fault and a command\n${report}")
endif()
separate_arguments(command UNIX_COMMAND "${CMAKE_MATCH_2}")
list(GET command -3 case_file)
if(NOT EXISTS "${case_file}")
  message(FATAL_ERROR "--keep did not write ${case_file}\n${report}")
endif()

execute_process(COMMAND "${CLI}" --time-limit 2 ${command} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 1 OR NOT err MATCHES "scaledown-cli: ${NAME}: ${FAULT}")
  message(FATAL_ERROR "the printed command did not meet the fault: ${command}\n--- exit status ${rc}\n"
                      "--- stdout\n${out}--- stderr\n${err}")
endif()
