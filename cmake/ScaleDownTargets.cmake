# How our own targets are built: warnings and floating-point settings (ours only, never a
# third party's), and the library block of every subsystem folder.
#
# -fno-math-errno lets the compiler turn llrintl into a single fistp, so Round costs nothing in
# the pixel loops; it changes no result. Never -ffast-math: validation compares bytes exactly.
# If a -m/-march flag is ever added, add -ffp-contract=off with it for the same reason.
function(scaledown_target_settings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -fno-math-errno)
endfunction()

# The library of one subsystem folder: scaledown_<folder> with the alias ScaleDown::<folder>,
# src/ as its one include root (so includes name their folder: "report/Report.h"), our warnings,
# and moc and rcc only where the folder uses Qt's meta-objects or resources.
#
#   scaledown_add_library(<folder> SOURCES ... [PUBLIC deps ...] [PRIVATE deps ...] [QT])
function(scaledown_add_library folder)
  cmake_parse_arguments(PARSE_ARGV 1 arg "QT" "" "SOURCES;PUBLIC;PRIVATE")
  set(target scaledown_${folder})
  add_library(${target} STATIC ${arg_SOURCES})
  add_library(ScaleDown::${folder} ALIAS ${target})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${target} PUBLIC ${arg_PUBLIC} PRIVATE ${arg_PRIVATE})
  if(arg_QT)
    set_target_properties(${target} PROPERTIES AUTOMOC ON AUTORCC ON)
  endif()
  scaledown_target_settings(${target})
endfunction()
