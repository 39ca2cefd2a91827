# Warnings and floating-point settings for our own targets only.
#
# -fno-math-errno lets the compiler turn llrintl into a single fistp, so Round costs nothing in
# the pixel loops; it changes no result. Never -ffast-math: validation compares bytes exactly.
# If a -m/-march flag is ever added, add -ffp-contract=off with it for the same reason.
function(scaledown_target_settings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -fno-math-errno)
endfunction()
