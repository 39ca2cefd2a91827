#pragma once

// The implementation units are compiled more than once: as themselves, and once more for each
// alignment variant. A variant's build defines SCALEDOWN_VARIANT_NAMESPACE, the namespace that
// holds its copy of the unit, and SCALEDOWN_VARIANT_ENTRY_OFFSET, the offset in bytes of each
// implementation's entry point within a 64-byte block. Without them every macro here expands to
// nothing, so the originals compile token for token as they would without this header.

#if defined(SCALEDOWN_VARIANT_NAMESPACE)

#if !defined(SCALEDOWN_VARIANT_ENTRY_OFFSET)
#error "an alignment variant needs SCALEDOWN_VARIANT_ENTRY_OFFSET as well"
#endif

#define SCALEDOWN_UNIT_BEGIN namespace SCALEDOWN_VARIANT_NAMESPACE {
#define SCALEDOWN_UNIT_END }

// The function starts on a 64-byte boundary, with that many one-byte no-ops in front of its
// entry point, never executed. Only the entry points carry this: the unit's helpers and the
// library code it instantiates stay as in the originals, so whichever copy of a shared inline
// function the linker keeps, the originals run the code they would run without the variants.
#define SCALEDOWN_UNIT_ENTRY    \
    __attribute__((aligned(64), \
                   patchable_function_entry(SCALEDOWN_VARIANT_ENTRY_OFFSET, SCALEDOWN_VARIANT_ENTRY_OFFSET)))

#else

#define SCALEDOWN_UNIT_BEGIN
#define SCALEDOWN_UNIT_END
#define SCALEDOWN_UNIT_ENTRY

#endif
