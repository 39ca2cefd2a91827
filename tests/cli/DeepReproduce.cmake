# Runs a deep validation that must fail, then the command its failure line prints, and checks
# that the kept case reproduces the failure: the candidate's output holds, at the printed
# column and row, the printed candidate pixel.
#   CLI   the executable
#   WORK  a folder for the kept case and the output
#   NAME  an implementation that fails
file(REMOVE_RECURSE "${WORK}")
execute_process(COMMAND "${CLI}" validate ${NAME} --deep --seed 3 --cases 20 --jobs 2 --keep "${WORK}"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(report "--- exit status ${rc}\n--- stdout\n${out}--- stderr\n${err}")
if(NOT rc EQUAL 1)
  message(FATAL_ERROR "the deep validation of ${NAME} should fail\n${report}")
endif()
if(NOT out MATCHES "first difference at column ([0-9]+), row ([0-9]+): ScaleDownJVXPas1 blue [0-9]+ green [0-9]+ red [0-9]+, ${NAME} blue ([0-9]+) green ([0-9]+) red ([0-9]+); reproduce: scaledown-cli (scale [^\n]*)\n")
  message(FATAL_ERROR "no failure line with a pixel and a command\n${report}")
endif()
set(column ${CMAKE_MATCH_1})
set(row ${CMAKE_MATCH_2})
set(blue ${CMAKE_MATCH_3})
set(green ${CMAKE_MATCH_4})
set(red ${CMAKE_MATCH_5})
separate_arguments(command UNIX_COMMAND "${CMAKE_MATCH_6}")
list(GET command -2 case_file)
list(GET command -1 out_file)
if(NOT EXISTS "${case_file}")
  message(FATAL_ERROR "--keep did not write ${case_file}\n${report}")
endif()

execute_process(COMMAND "${CLI}" ${command} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the printed command failed: ${command}\n--- stdout\n${out}--- stderr\n${err}")
endif()

# A binary PPM as Qt writes it: "P6\n<w> <h>\n255\n", then red, green, blue per pixel.
file(READ "${out_file}" header LIMIT 32)
if(NOT header MATCHES "^P6\n([0-9]+) ([0-9]+)\n255\n")
  message(FATAL_ERROR "${out_file} is not a binary PPM: '${header}'")
endif()
set(width ${CMAKE_MATCH_1})
string(LENGTH "P6\n${CMAKE_MATCH_1} ${CMAKE_MATCH_2}\n255\n" header_length)
math(EXPR offset "${header_length} + (${row} * ${width} + ${column}) * 3")
file(READ "${out_file}" pixel OFFSET ${offset} LIMIT 3 HEX)
math(EXPR expected_red "${red}" OUTPUT_FORMAT HEXADECIMAL)
math(EXPR expected_green "${green}" OUTPUT_FORMAT HEXADECIMAL)
math(EXPR expected_blue "${blue}" OUTPUT_FORMAT HEXADECIMAL)
set(expected "")
foreach(value IN ITEMS ${expected_red} ${expected_green} ${expected_blue})
  string(SUBSTRING "${value}" 2 -1 digits)
  string(LENGTH "${digits}" length)
  if(length EQUAL 1)
    set(digits "0${digits}")
  endif()
  string(TOLOWER "${digits}" digits)
  string(APPEND expected "${digits}")
endforeach()
if(NOT pixel STREQUAL expected)
  message(FATAL_ERROR "the reproduction gives ${pixel} (red green blue) at column ${column}, row ${row}, "
                      "the failure line said ${expected}")
endif()
