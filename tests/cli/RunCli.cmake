# Runs scaledown-cli once and checks its exit status and output.
#   CLI            the executable
#   ARGS           its arguments, separated by "|"
#   EXPECT_RC      the exit status
#   STDOUT_REGEX   optional: must match stdout
#   STDERR_REGEX   optional: must match stderr
#   STDOUT_NOT_REGEX optional: must not match stdout
#   STDOUT_LINES   optional: the number of lines on stdout
#   INPUT_PPM      optional: first writes a 4 x 4 ASCII PPM picture to this path
#   CHECK_PPM_SIZE optional: "W H"; the file named by CHECK_PPM must be a binary PPM of that size
#   CHECK_FILE     optional: a file whose whole content must match FILE_REGEX
#   FILE_LINES     optional: the number of lines CHECK_FILE must hold
#   DATA_HOME      the XDG_DATA_HOME the run sees (made empty first), so that candidates the
#                  developer keeps in their own folder do not change the output
#   FOLDER_CANDIDATES optional: libraries copied into DATA_HOME's candidates folder first
#   INPUT_FILE     optional: first writes INPUT_TEXT to this path
if(INPUT_PPM)
  set(rows "")
  foreach(row RANGE 3)
    string(APPEND rows "10 20 30  40 50 60  70 80 90  100 110 120\n")
  endforeach()
  file(WRITE "${INPUT_PPM}" "P3\n4 4\n255\n${rows}")
endif()

file(REMOVE_RECURSE "${DATA_HOME}")
file(MAKE_DIRECTORY "${DATA_HOME}")
set(ENV{XDG_DATA_HOME} "${DATA_HOME}")
if(FOLDER_CANDIDATES)
  string(REPLACE "|" ";" candidates "${FOLDER_CANDIDATES}")
  file(MAKE_DIRECTORY "${DATA_HOME}/scaledown-benchmark/candidates")
  file(COPY ${candidates} DESTINATION "${DATA_HOME}/scaledown-benchmark/candidates")
endif()
if(INPUT_FILE)
  file(WRITE "${INPUT_FILE}" "${INPUT_TEXT}")
endif()

string(REPLACE "|" ";" arguments "${ARGS}")
execute_process(COMMAND "${CLI}" ${arguments}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(report "scaledown-cli ${arguments}\n--- exit status ${rc}\n--- stdout\n${out}--- stderr\n${err}")

if(NOT rc STREQUAL EXPECT_RC)
  message(FATAL_ERROR "expected exit status ${EXPECT_RC}\n${report}")
endif()
if(DEFINED STDOUT_REGEX AND NOT out MATCHES "${STDOUT_REGEX}")
  message(FATAL_ERROR "stdout does not match '${STDOUT_REGEX}'\n${report}")
endif()
if(DEFINED STDOUT_NOT_REGEX AND out MATCHES "${STDOUT_NOT_REGEX}")
  message(FATAL_ERROR "stdout matches '${STDOUT_NOT_REGEX}'\n${report}")
endif()
if(DEFINED STDERR_REGEX AND NOT err MATCHES "${STDERR_REGEX}")
  message(FATAL_ERROR "stderr does not match '${STDERR_REGEX}'\n${report}")
endif()
if(DEFINED STDOUT_LINES)
  string(REGEX MATCHALL "\n" breaks "${out}")
  list(LENGTH breaks lines)
  if(NOT lines EQUAL STDOUT_LINES)
    message(FATAL_ERROR "expected ${STDOUT_LINES} lines on stdout, got ${lines}\n${report}")
  endif()
endif()
if(CHECK_PPM)
  file(READ "${CHECK_PPM}" header LIMIT 16)
  string(REPLACE " " ";" size "${CHECK_PPM_SIZE}")
  list(GET size 0 width)
  list(GET size 1 height)
  if(NOT header MATCHES "^P6[ \n\t]+${width}[ \n\t]+${height}[ \n\t]+255")
    message(FATAL_ERROR "${CHECK_PPM} is not a ${width} x ${height} binary PPM: '${header}'\n${report}")
  endif()
endif()
if(CHECK_FILE)
  if(NOT EXISTS "${CHECK_FILE}")
    message(FATAL_ERROR "${CHECK_FILE} was not written\n${report}")
  endif()
  file(READ "${CHECK_FILE}" content)
  if(NOT content MATCHES "${FILE_REGEX}")
    message(FATAL_ERROR "${CHECK_FILE} does not match '${FILE_REGEX}': '${content}'\n${report}")
  endif()
  if(DEFINED FILE_LINES)
    string(REGEX MATCHALL "\n" breaks "${content}")
    list(LENGTH breaks lines)
    if(NOT lines EQUAL FILE_LINES)
      message(FATAL_ERROR "expected ${FILE_LINES} lines in ${CHECK_FILE}, got ${lines}\n${report}")
    endif()
  endif()
endif()
