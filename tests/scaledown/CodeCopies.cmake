# Reads the symbol table of a test executable and checks that every alignment variant is a real
# copy of its implementation's code: a function of its own, about as long as the original. A
# variant folded into its original, or reduced to a jump to it, would still run and still give
# the right bytes, but would measure nothing about alignment.
#   NM      the nm program
#   BINARY  an executable that links the scale-down library
#   TABLE   the implementation table (src/scaledown/Implementations.h), whose rows name them
cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND "${NM}" -C -S --defined-only "${BINARY}"
                RESULT_VARIABLE rc OUTPUT_VARIABLE symbols ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${BINARY}: ${err}")
endif()

# Lines "address size T name(TBitmap const&, float)".
function(find_function name out_address out_size)
  string(REGEX MATCH "\n([0-9a-f]+) ([0-9a-f]+) T ${name}\\(TBitmap const&, float\\)\n" found "\n${symbols}")
  if(NOT found)
    message(FATAL_ERROR "no function ${name} in ${BINARY}")
  endif()
  set(${out_address} "${CMAKE_MATCH_1}" PARENT_SCOPE)
  math(EXPR size "0x${CMAKE_MATCH_2}")
  set(${out_size} "${size}" PARENT_SCOPE)
endfunction()

# The copies differ from their original only in the padding before their loops, which follows
# where they start; a few bytes either way.
set(tolerance 32)
# The table's rows, "    X(Function, Exactness, Edges) \" each on a line of its own, in list order.
file(READ "${TABLE}" table)
string(REGEX MATCHALL "\n *X\\([A-Za-z_][A-Za-z0-9_]*," rows "${table}")
set(implementations)
foreach(row IN LISTS rows)
  string(REGEX MATCH "X\\(([A-Za-z_][A-Za-z0-9_]*)," found "${row}")
  list(APPEND implementations ${CMAKE_MATCH_1})
endforeach()
if(NOT implementations)
  message(FATAL_ERROR "no implementation rows in ${TABLE}")
endif()
foreach(implementation IN LISTS implementations)
  find_function(${implementation} original_address original_size)
  set(addresses ${original_address})
  foreach(letter a b c d)
    find_function("align_${letter}::${implementation}" address size)
    if(address IN_LIST addresses)
      message(FATAL_ERROR "${implementation}${letter} shares its code address ${address} with another copy")
    endif()
    list(APPEND addresses ${address})
    math(EXPR difference "${size} - ${original_size}")
    if(difference GREATER tolerance OR difference LESS -${tolerance})
      message(FATAL_ERROR "${implementation}${letter} is ${size} bytes long, its original ${original_size}: not a copy")
    endif()
  endforeach()
endforeach()
