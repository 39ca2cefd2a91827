/*
 * scaledown/candidate.h: the interface between the ScaleDown benchmark tool and a scale-down
 * implementation of your own, built as a shared library and loaded at start-up without
 * rebuilding the tool.
 *
 * What an exact result is, byte for byte (the sample point, the border, the box, the division,
 * when and with which message the reference refuses), so that a candidate can be written from it:
 * share/doc/scaledown-benchmark/exact-result.md under the prefix this header was installed to.
 *
 * A candidate library exports one function, scaledown_candidate_entry, that returns a
 * descriptor: the interface version, the candidate's name, a one-line description and its scale
 * function. The tool does the contract's input steps itself before it calls the scale function
 * (the pixel format, the factor, the output size and their messages), so a candidate only
 * computes pixels:
 *
 *   - every pixel is 4 bytes: blue, green, red and a fourth byte that nothing compares;
 *   - the source is width x height pixels; row r starts at source->row0 + r * source->row_step
 *     (row 0 is the top row; the step is negative when the rows lie bottom-up in memory, as the
 *     tool's bitmaps do, so no copy is made);
 *   - the result has been allocated by the tool with the output size, Round(height / factor)
 *     rows of Round(width / factor) pixels (halves to the even neighbour), and is addressed the
 *     same way. Every one of its pixels must be written, and nothing outside it;
 *   - the factor is at least 1 (never NaN) and both output sides are at least 1.
 *
 * The scale function returns SCALEDOWN_OK, or SCALEDOWN_FAILED after writing a one-line message
 * (a NUL-terminated text of at most message_size - 1 bytes) into the buffer the tool passes;
 * the tool raises that message as the run's error. It must keep no state between calls that
 * changes its results, and may be called from several threads at once (the deep validation
 * does). The tool loads the library only in processes of its own for candidates, never in
 * itself: what the library does there (crash, hang, exit, print, change the rounding mode)
 * fails the candidate and reaches nothing else.
 *
 * Build:   cc -O2 -shared -fPIC mine.c -o mine.so
 * Use:     scaledown-cli --candidate ./mine.so validate MyScaleDown --explain
 *
 * Alignment variants: where a function's code lies moves its time by a few per cent, so a
 * difference of that size may be placement, not the code. Build the library four times with
 * SCALEDOWN_CANDIDATE_VARIANT defined as 0, 1, 2 and 3, put SCALEDOWN_CANDIDATE_PLACED before the
 * scale function and name the candidate SCALEDOWN_CANDIDATE_VARIANT_NAME("MyScaleDown"): the four
 * are MyScaleDowna to MyScaleDownd, their scale functions begin 0, 20, 40 and 60 bytes into a
 * 64-byte block (alignment tags 0, 4, 8, C), and `bench --runs` times them beside the rest as the
 * eleven's variants are timed: their own differences are shown as code placement, and another
 * verdict within their reach says so.
 *
 *   cc -O2 -shared -fPIC -DSCALEDOWN_CANDIDATE_VARIANT=0 mine.c -o mine_a.so   (and 1, 2, 3)
 *
 * Without SCALEDOWN_CANDIDATE_VARIANT both macros leave the function and the name as they are.
 *
 * Version 1. A later version keeps interface_version as the descriptor's first member, so that
 * the tool can refuse a library made for another version by reading that member alone.
 */
#ifndef SCALEDOWN_CANDIDATE_H
#define SCALEDOWN_CANDIDATE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SCALEDOWN_CANDIDATE_INTERFACE_VERSION 1u

/* The name of the entry function, for the tool's dlsym. */
#define SCALEDOWN_CANDIDATE_ENTRY_NAME "scaledown_candidate_entry"

/* Longest candidate name: 1 to 63 letters, digits or '_', not the name of one of the tool's
 * own implementations, and unique among the loaded candidates. */
#define SCALEDOWN_CANDIDATE_NAME_MAX 63

/* Alignment variants (see the top of this file). */
#if defined(SCALEDOWN_CANDIDATE_VARIANT)
#if !defined(__has_attribute)
#error "SCALEDOWN_CANDIDATE_VARIANT needs a compiler with patchable_function_entry (GCC 8, Clang 10 or later)"
#elif !__has_attribute(patchable_function_entry)
#error "SCALEDOWN_CANDIDATE_VARIANT needs a compiler with patchable_function_entry (GCC 8, Clang 10 or later)"
#endif
#if SCALEDOWN_CANDIDATE_VARIANT == 0
#define SCALEDOWN_CANDIDATE_VARIANT_NAME(name) name "a"
#elif SCALEDOWN_CANDIDATE_VARIANT == 1
#define SCALEDOWN_CANDIDATE_VARIANT_NAME(name) name "b"
#elif SCALEDOWN_CANDIDATE_VARIANT == 2
#define SCALEDOWN_CANDIDATE_VARIANT_NAME(name) name "c"
#elif SCALEDOWN_CANDIDATE_VARIANT == 3
#define SCALEDOWN_CANDIDATE_VARIANT_NAME(name) name "d"
#else
#error "SCALEDOWN_CANDIDATE_VARIANT is 0, 1, 2 or 3"
#endif
/* The function starts on a 64-byte boundary with 20 x VARIANT one-byte no-ops before its entry
 * point, never executed; the entry point (the address the tag is read from) lies after them. */
#define SCALEDOWN_CANDIDATE_PLACED        \
    __attribute__((aligned(64), noinline, \
                   patchable_function_entry(20 * (SCALEDOWN_CANDIDATE_VARIANT), 20 * (SCALEDOWN_CANDIDATE_VARIANT))))
#else
#define SCALEDOWN_CANDIDATE_VARIANT_NAME(name) name
#define SCALEDOWN_CANDIDATE_PLACED
#endif

/* Return values of the scale function. */
#define SCALEDOWN_OK 0
#define SCALEDOWN_FAILED 1

/* The size of the message buffer the tool passes (message_size is at least this). */
#define SCALEDOWN_MESSAGE_SIZE 256

typedef struct scaledown_source {
    const uint8_t* row0; /* first byte of row 0, the top row */
    ptrdiff_t row_step;  /* bytes from the start of one row to the start of the row below it */
    int32_t width;       /* pixels, at least 1 */
    int32_t height;      /* rows, at least 1 */
} scaledown_source;

typedef struct scaledown_result {
    uint8_t* row0;      /* first byte of row 0, the top row */
    ptrdiff_t row_step; /* bytes from the start of one row to the start of the row below it */
    int32_t width;      /* Round(source width / factor), at least 1 */
    int32_t height;     /* Round(source height / factor), at least 1 */
} scaledown_result;

typedef int (*scaledown_scale_function)(const scaledown_source* source, float factor, const scaledown_result* result,
                                        char* message, size_t message_size);

typedef struct scaledown_candidate {
    uint32_t interface_version;     /* SCALEDOWN_CANDIDATE_INTERFACE_VERSION */
    const char* name;               /* shown in the function lists and every report line */
    const char* description;        /* one line; may be NULL */
    scaledown_scale_function scale; /* its address gives the report's alignment tag */
} scaledown_candidate;

/* The entry function every candidate library defines. The descriptor it returns must stay
 * valid while the library is loaded (a static const object is the usual choice). */
/* clang-format off */
#if defined(__GNUC__)
__attribute__((visibility("default")))
#endif
const scaledown_candidate* scaledown_candidate_entry(void);
/* clang-format on */

typedef const scaledown_candidate* (*scaledown_candidate_entry_function)(void);

#ifdef __cplusplus
}
#endif

#endif /* SCALEDOWN_CANDIDATE_H */
