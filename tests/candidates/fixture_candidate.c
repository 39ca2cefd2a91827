/*
 * Small candidate libraries for the tests, one per fault, built from this file with one of the
 * FIXTURE_* macros defined. Each computes the reference's box average the plain way (so that a
 * fault is the only thing that tells it apart), then misbehaves as its macro says:
 *
 *   FIXTURE_CORRECT    nothing wrong                               FixtureCorrect
 *   FIXTURE_CRASH      dereferences NULL at factor 2.7 only        FixtureCrash
 *   FIXTURE_HANG       never returns at factor 2.0                 FixtureHang
 *   FIXTURE_PAST_END   writes one pixel after the end of row 0     FixturePastEnd
 *   FIXTURE_ROW_BELOW  writes one pixel into the row below the last FixtureRowBelow
 *   FIXTURE_MESSAGE_PAST_END writes 8 bytes past its message buffer  FixtureMessagePastEnd
 *   FIXTURE_WRONG      every interior average one too high         FixtureWrong
 *   FIXTURE_FAILS      reports a failure with a message            FixtureFails
 *   FIXTURE_SILENT     reports a failure without a message         FixtureSilent
 *   FIXTURE_EXIT       ends the process with exit status 3         FixtureExit
 *   FIXTURE_BAD_NAME   gives the name "bad name!"
 *   FIXTURE_OWN_NAME   gives the name of one of the eleven
 *   FIXTURE_VERSION_2  describes interface version 2
 *   FIXTURE_NO_SCALE   gives no scale function                     FixtureNoScale
 *   FIXTURE_NO_ENTRY   exports no entry function at all
 *   FIXTURE_LOAD_CRASH a constructor that dereferences NULL when the library is loaded
 *   FIXTURE_ENTRY_HANG an entry function that never returns
 *   FIXTURE_LOAD_EXIT  a constructor that ends the process with exit status 4
 *   FIXTURE_WORK_PERCENT=P  nothing wrong, but P per cent of the work: the result once, then
 *                      (P - 100) per cent of its rows once more       FixtureWorkP
 *   FIXTURE_THREADS    nothing wrong, but starts a helper thread on its first call that stays
 *                      (as a thread pool would)                        FixtureThreads
 *   FIXTURE_VARIANTS   nothing wrong, built with the header's alignment-variant macros
 *                      (SCALEDOWN_CANDIDATE_VARIANT 0 to 3)           FixtureVarianta to FixtureVariantd
 * FIXTURE_NAME overrides the name (for two libraries that give the same one).
 */
#include <scaledown/candidate.h>

#include <stdlib.h>
#include <string.h>
#if defined(FIXTURE_THREADS)
#include <pthread.h>
#include <unistd.h>

/* The helper waits for work that never comes, as an idle worker of a pool does. */
static void* idle_worker(void* unused)
{
    (void)unused;
    for (;;) pause();
    return NULL;
}

static void start_worker(void)
{
    pthread_t worker;
    if (pthread_create(&worker, NULL, idle_worker, NULL) == 0)
        pthread_detach(worker);
}
#endif

#if defined(FIXTURE_CORRECT)
#define NAME "FixtureCorrect"
#elif defined(FIXTURE_CRASH)
#define NAME "FixtureCrash"
#elif defined(FIXTURE_HANG)
#define NAME "FixtureHang"
#elif defined(FIXTURE_PAST_END)
#define NAME "FixturePastEnd"
#elif defined(FIXTURE_ROW_BELOW)
#define NAME "FixtureRowBelow"
#elif defined(FIXTURE_MESSAGE_PAST_END)
#define NAME "FixtureMessagePastEnd"
#elif defined(FIXTURE_WRONG)
#define NAME "FixtureWrong"
#elif defined(FIXTURE_FAILS)
#define NAME "FixtureFails"
#elif defined(FIXTURE_SILENT)
#define NAME "FixtureSilent"
#elif defined(FIXTURE_EXIT)
#define NAME "FixtureExit"
#elif defined(FIXTURE_BAD_NAME)
#define NAME "bad name!"
#elif defined(FIXTURE_OWN_NAME)
#define NAME "ScaleDownJVXPas1"
#elif defined(FIXTURE_WORK_PERCENT)
#define FIXTURE_TEXT(x) #x
#define FIXTURE_WORK_NAME(percent) "FixtureWork" FIXTURE_TEXT(percent)
#define NAME FIXTURE_WORK_NAME(FIXTURE_WORK_PERCENT)
#elif defined(FIXTURE_VARIANTS)
#define NAME SCALEDOWN_CANDIDATE_VARIANT_NAME("FixtureVariant")
#elif defined(FIXTURE_THREADS)
#define NAME "FixtureThreads"
#else
#define NAME "FixtureOther"
#endif
#ifdef FIXTURE_NAME
#undef NAME
#define NAME FIXTURE_NAME
#endif

/* Round half to even for the non-negative products of an index and the factor. */
static unsigned round_half_even(long double value)
{
    unsigned long long whole = (unsigned long long)value;
    const long double fraction = value - (long double)whole;
    if (fraction > 0.5L || (fraction == 0.5L && (whole & 1u)))
        ++whole;
    return (unsigned)whole;
}

static int fail(char* message, size_t size, const char* text)
{
    strncpy(message, text, size - 1);
    message[size - 1] = '\0';
    return SCALEDOWN_FAILED;
}

/* Result rows First to End - 1, as the reference computes them. */
static int scale_rows(const scaledown_source* source, float scale_factor, const scaledown_result* result,
                      unsigned first, unsigned end, char* message, size_t message_size)
{
    const unsigned width = (unsigned)source->width, height = (unsigned)source->height;
    const long double factor = scale_factor;
    const unsigned half = round_half_even(0.5L * factor);
    for (unsigned row = first; row < end; ++row) {
        uint8_t* dst = result->row0 + (ptrdiff_t)row * result->row_step;
        for (unsigned col = 0; col < (unsigned)result->width; ++col) {
            unsigned src_col = round_half_even((long double)col * factor);
            unsigned src_row = round_half_even((long double)row * factor);
            if (src_row > height - 1)
                src_row = height - 1;
            if (src_col > width - 1)
                src_col = width - 1;
            uint8_t* pixel = dst + (size_t)col * 4;
            if (src_row > 1 && src_col > 1 && src_row < height - 2 && src_col < width - 2) {
                unsigned count = 0, blue = 0, green = 0, red = 0;
                for (unsigned r = src_row - half; r <= src_row + half; ++r)
                    for (unsigned c = src_col - half; c <= src_col + half; ++c) {
                        ++count;
                        if (r > height - 1)
                            return fail(message, message_size, "SrcRow out of range");
                        if (c > width - 1)
                            return fail(message, message_size, "SrcCol out of range");
                        const uint8_t* box = source->row0 + (ptrdiff_t)r * source->row_step + (size_t)c * 4;
                        blue += box[0];
                        green += box[1];
                        red += box[2];
                    }
                pixel[0] = (uint8_t)(blue / count);
                pixel[1] = (uint8_t)(green / count);
                pixel[2] = (uint8_t)(red / count);
#if defined(FIXTURE_WRONG)
                pixel[0] = (uint8_t)(pixel[0] + 1);
#endif
            } else {
                memcpy(pixel, source->row0 + (ptrdiff_t)src_row * source->row_step + (size_t)src_col * 4, 4);
            }
        }
    }
    return SCALEDOWN_OK;
}

__attribute__((unused)) static SCALEDOWN_CANDIDATE_PLACED int scale(const scaledown_source* source, float scale_factor,
                                                                    const scaledown_result* result, char* message,
                                                                    size_t message_size)
{
#if defined(FIXTURE_CRASH)
    if (scale_factor > 2.69f && scale_factor < 2.71f) {
        /* Volatile both ways: the compiler can neither see the null and put a trap there nor drop
         * the store as one that nothing reads. */
        volatile int* volatile nowhere = NULL;
        *nowhere = 1;
    }
#elif defined(FIXTURE_HANG)
    if (scale_factor == 2.0f)
        for (volatile int forever = 1; forever;) {
        }
#elif defined(FIXTURE_FAILS)
    return fail(message, message_size, "FixtureFails: no pixels today\nsecond line");
#elif defined(FIXTURE_SILENT)
    (void)message;
    (void)message_size;
    return SCALEDOWN_FAILED;
#elif defined(FIXTURE_EXIT)
    exit(3);
#elif defined(FIXTURE_THREADS)
    static pthread_once_t once = PTHREAD_ONCE_INIT;
    pthread_once(&once, start_worker);
#endif
    const unsigned rows = (unsigned)result->height;
    if (scale_rows(source, scale_factor, result, 0, rows, message, message_size) != SCALEDOWN_OK)
        return SCALEDOWN_FAILED;
#if defined(FIXTURE_WORK_PERCENT)
    /* The same rows computed again (to the same bytes), so that the work done is a known share
     * more than the plain candidate's: 110 is 10 % slower by construction, 200 twice as slow. */
    for (unsigned extra = rows * (FIXTURE_WORK_PERCENT - 100u) / 100u; extra > 0;) {
        const unsigned now = extra < rows ? extra : rows;
        if (scale_rows(source, scale_factor, result, 0, now, message, message_size) != SCALEDOWN_OK)
            return SCALEDOWN_FAILED;
        extra -= now;
    }
#endif
#if defined(FIXTURE_PAST_END)
    /* The classic off-by-one: one pixel more than the row holds, in row 0. */
    memset(result->row0 + (size_t)result->width * 4, 0, 4);
#elif defined(FIXTURE_ROW_BELOW)
    memset(result->row0 + (ptrdiff_t)result->height * result->row_step, 0, 4);
#elif defined(FIXTURE_MESSAGE_PAST_END)
    /* A success with a stray write past the message buffer, small enough to miss any canary. */
    memset(message + message_size, 0, 8);
#endif
    return SCALEDOWN_OK;
}

#ifndef FIXTURE_NO_ENTRY
static const scaledown_candidate kCandidate = {
#ifdef FIXTURE_VERSION_2
    2u,
#else
    SCALEDOWN_CANDIDATE_INTERFACE_VERSION,
#endif
    NAME,
    "A test candidate",
#ifdef FIXTURE_NO_SCALE
    NULL,
#else
    scale,
#endif
};

#if defined(FIXTURE_LOAD_CRASH)
__attribute__((constructor)) static void crash_on_load(void)
{
    /* Volatile both ways: a store through a null pointer the compiler may otherwise drop. */
    volatile int* volatile nowhere = NULL;
    *nowhere = 1;
}
#elif defined(FIXTURE_LOAD_EXIT)
__attribute__((constructor)) static void exit_on_load(void)
{
    exit(4);
}
#endif

const scaledown_candidate* scaledown_candidate_entry(void)
{
#if defined(FIXTURE_ENTRY_HANG)
    for (volatile int forever = 1; forever;) {
    }
#endif
    return &kCandidate;
}
#else
/* Something to export, so that the library is a library. */
__attribute__((visibility("default"))) int fixture_without_entry(void);
int fixture_without_entry(void)
{
    return 0;
}
#endif
