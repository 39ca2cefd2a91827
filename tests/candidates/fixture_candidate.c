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
 *   FIXTURE_SHARED_SCRATCH  exact alone, but a result of up to 128 x 128 pixels passes through
 *                      one static scratch buffer, which a call beside it spoils  FixtureSharedScratch
 *   FIXTURE_VARIANTS   nothing wrong, built with the header's alignment-variant macros
 *                      (SCALEDOWN_CANDIDATE_VARIANT 0 to 3)           FixtureVarianta to FixtureVariantd
 *
 * and the ways a candidate that passes validation can still reach the program that runs it:
 *
 *   FIXTURE_ABORT          aborts at factor 2.7                        FixtureAbort
 *   FIXTURE_OVERFLOW       overflows its stack at factor 2.7           FixtureOverflow
 *   FIXTURE_EXIT_ZERO      exit(0) on its first call                   FixtureExitZero
 *   FIXTURE_EXIT_THREAD    exit(0) from a thread of its own on any call at a factor
 *                          above 1                                     FixtureExitThread
 *   FIXTURE_CRASH_TIMED    dereferences NULL on the benchmark's 1234 x 896 bitmap   FixtureCrashTimed
 *   FIXTURE_HANG_TIMED     never returns on the benchmark's 1234 x 1024 bitmap     FixtureHangTimed
 *   FIXTURE_EXIT_TIMED     exit(0) on the benchmark's 1024 x 768 bitmap            FixtureExitTimed
 *                          (each on the white bitmap as it is timed, not on the pictures of
 *                          that size that validation draws)
 *   FIXTURE_PRINTS         prints to stdout and stderr when loaded and on every call  FixturePrints
 *   FIXTURE_FORKS          forks a process that sleeps holding stdout, and one that
 *                          leaves the session, on its first call       FixtureForks
 *   FIXTURE_ROUNDING       a constructor that rounds towards zero, a scale function that
 *                          rounds upwards                              FixtureRounding
 *   FIXTURE_SIGNALS        a constructor that ignores SIGINT and SIGTERM  FixtureSignals
 *   FIXTURE_THREAD         leaves a spinning thread behind on its first call  FixtureThread
 *   FIXTURE_TRUNCATES      cuts every descriptor from 4 to 15 short (the host's shared
 *                          memory among them) on every call            FixtureTruncates
 *   FIXTURE_MARKS          a constructor that appends a line to the file named by
 *                          $SCALEDOWN_FIXTURE_MARK                     FixtureMarks
 *   FIXTURE_BAD_DESCRIPTOR an entry function that returns an address nothing lies at
 *   FIXTURE_ENDLESS_NAME   a name without its terminating NUL
 *
 * and the mistakes a new user's own code makes, which only the checks beyond the four series
 * find:
 *
 *   FIXTURE_ROUND_HALF_UP  sample points rounded half up, not half to even  FixtureRoundHalfUp
 *   FIXTURE_THREADED_ROWS  from 200,000 source pixels on, four threads, each a quarter of the
 *                          rows rounded down, so that the last chunk's rows are dropped
 *                                                                      FixtureThreadedRows
 *   FIXTURE_IGNORES_ROW_STEP  rows addressed as the tool's own bitmaps lie (bottom-up, width x
 *                          4 bytes apart), whatever row_step says      FixtureIgnoresRowStep
 *   FIXTURE_UNWRITTEN      leaves the last pixel of a result of more than one unwritten
 *                                                                      FixtureUnwritten
 *   FIXTURE_CRASH_WIDE     dereferences NULL on a source wider than 1000 pixels  FixtureCrashWide
 *   FIXTURE_HANG_WIDTH_7   never returns on a source exactly 7 pixels wide  FixtureHangWidth7
 *   FIXTURE_THREAD_PAST_END  writes its result from a thread of its own, and one pixel after the
 *                          end of row 0 with it                        FixtureThreadPastEnd
 *   FIXTURE_RETURNS_2      computes its result, then returns 2         FixtureReturnsTwo
 *   FIXTURE_CLAMPS_BOXES   leaves out the box pixels past the source instead of refusing the
 *                          bitmap as the reference does                FixtureClampsBoxes
 *   FIXTURE_WRONG_TIMED    blackens pixel (5, 7) of its result on the benchmark's white
 *                          723 x 398 bitmap only, so that only its timed results are wrong
 *                                                                      FixtureWrongTimed
 *   FIXTURE_HIDDEN_ENTRY   defines the entry function without the header's declaration, so
 *                          that the build's hidden visibility hides it from the loader
 *   FIXTURE_TYPO_ENTRY     exports the entry function misspelt, scaledown_candidate_entyr
 * FIXTURE_NAME overrides the name (for two libraries that give the same one).
 */
#if defined(FIXTURE_HIDDEN_ENTRY) || defined(FIXTURE_TYPO_ENTRY)
/* The header's declaration of the entry, which makes it visible, goes to another name. */
#define scaledown_candidate_entry scaledown_candidate_entry_as_the_header_declares_it
#endif
#include <scaledown/candidate.h>
#if defined(FIXTURE_HIDDEN_ENTRY) || defined(FIXTURE_TYPO_ENTRY)
#undef scaledown_candidate_entry
#endif

#include <fcntl.h>
#include <fenv.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#if defined(FIXTURE_THREADS)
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

#if defined(FIXTURE_SHARED_SCRATCH)
#include <stdatomic.h>
#include <time.h>

/* Relaxed atomics: the race is one of results, not of the language. */
enum { kScratchBytes = 128 * 128 * 4 };
static _Atomic unsigned char scratch[kScratchBytes];

static void through_scratch(const scaledown_result* result)
{
    const size_t row_bytes = (size_t)result->width * 4;
    if (row_bytes * (size_t)result->height > kScratchBytes)
        return;
    for (int row = 0; row < result->height; ++row)
        for (size_t i = 0; i < row_bytes; ++i)
            atomic_store_explicit(&scratch[(size_t)row * row_bytes + i], result->row0[row * result->row_step + i],
                                  memory_order_relaxed);
    /* Long enough for the calls started beside it to write theirs. */
    const struct timespec pause_for = {0, 2000000};
    nanosleep(&pause_for, NULL);
    for (int row = 0; row < result->height; ++row)
        for (size_t i = 0; i < row_bytes; ++i)
            result->row0[row * result->row_step + i] =
                atomic_load_explicit(&scratch[(size_t)row * row_bytes + i], memory_order_relaxed);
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
#elif defined(FIXTURE_SHARED_SCRATCH)
#define NAME "FixtureSharedScratch"
#elif defined(FIXTURE_ABORT)
#define NAME "FixtureAbort"
#elif defined(FIXTURE_OVERFLOW)
#define NAME "FixtureOverflow"
#elif defined(FIXTURE_EXIT_ZERO)
#define NAME "FixtureExitZero"
#elif defined(FIXTURE_EXIT_THREAD)
#define NAME "FixtureExitThread"
#elif defined(FIXTURE_CRASH_TIMED)
#define NAME "FixtureCrashTimed"
#elif defined(FIXTURE_HANG_TIMED)
#define NAME "FixtureHangTimed"
#elif defined(FIXTURE_EXIT_TIMED)
#define NAME "FixtureExitTimed"
#elif defined(FIXTURE_PRINTS)
#define NAME "FixturePrints"
#elif defined(FIXTURE_FORKS)
#define NAME "FixtureForks"
#elif defined(FIXTURE_ROUNDING)
#define NAME "FixtureRounding"
#elif defined(FIXTURE_SIGNALS)
#define NAME "FixtureSignals"
#elif defined(FIXTURE_THREAD)
#define NAME "FixtureThread"
#elif defined(FIXTURE_MARKS)
#define NAME "FixtureMarks"
#elif defined(FIXTURE_ROUND_HALF_UP)
#define NAME "FixtureRoundHalfUp"
#elif defined(FIXTURE_THREADED_ROWS)
#define NAME "FixtureThreadedRows"
#elif defined(FIXTURE_IGNORES_ROW_STEP)
#define NAME "FixtureIgnoresRowStep"
#elif defined(FIXTURE_UNWRITTEN)
#define NAME "FixtureUnwritten"
#elif defined(FIXTURE_RETURNS_2)
#define NAME "FixtureReturnsTwo"
#elif defined(FIXTURE_CRASH_WIDE)
#define NAME "FixtureCrashWide"
#elif defined(FIXTURE_HANG_WIDTH_7)
#define NAME "FixtureHangWidth7"
#elif defined(FIXTURE_THREAD_PAST_END)
#define NAME "FixtureThreadPastEnd"
#elif defined(FIXTURE_CLAMPS_BOXES)
#define NAME "FixtureClampsBoxes"
#elif defined(FIXTURE_WRONG_TIMED)
#define NAME "FixtureWrongTimed"
#elif defined(FIXTURE_TRUNCATES)
#define NAME "FixtureTruncates"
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

/* A sample point: Round(index x factor), or with FIXTURE_ROUND_HALF_UP the mistake of adding a
 * half and cutting, which sends every tie up. */
static unsigned round_sample(long double value)
{
#if defined(FIXTURE_ROUND_HALF_UP)
    return (unsigned)(value + 0.5L);
#else
    return round_half_even(value);
#endif
}

/* The steps between rows: as the call says, or with FIXTURE_IGNORES_ROW_STEP as the tool's own
 * bitmaps happen to lie. */
static ptrdiff_t source_step(const scaledown_source* source)
{
#if defined(FIXTURE_IGNORES_ROW_STEP)
    return -(ptrdiff_t)source->width * 4;
#else
    return source->row_step;
#endif
}

static ptrdiff_t result_step(const scaledown_result* result)
{
#if defined(FIXTURE_IGNORES_ROW_STEP)
    return -(ptrdiff_t)result->width * 4;
#else
    return result->row_step;
#endif
}

static int fail(char* message, size_t size, const char* text)
{
    strncpy(message, text, size - 1);
    message[size - 1] = '\0';
    return SCALEDOWN_FAILED;
}

#if defined(FIXTURE_OVERFLOW)
/* Deep enough to overflow any stack; the bound only keeps the compiler from calling it endless. */
static int recurse(int depth)
{
    volatile char frame[1024];
    frame[0] = (char)depth;
    if (depth > (1 << 30))
        return 0;
    return recurse(depth + 1) + frame[0];
}
#elif defined(FIXTURE_EXIT_THREAD)
static void* exit_from_thread(void* unused)
{
    (void)unused;
    exit(0);
}
#elif defined(FIXTURE_THREAD)
static void* spin(void* unused)
{
    (void)unused;
    for (volatile unsigned long turns = 0;; ++turns) {
    }
    return NULL;
}
#endif

/* The bitmap of the benchmark set that the *_TIMED faults wait for, as it is timed: white (its
 * first row, at least), where validation draws pictures at the same size. */
static int is_benchmark_bitmap(const scaledown_source* source, int width, int height)
{
    if (source->width != width || source->height != height)
        return 0;
    for (int byte = 0; byte < width * 4; ++byte)
        if (byte % 4 != 3 && source->row0[byte] != 255)
            return 0;
    return 1;
}

/* Result rows First to End - 1, as the reference computes them. */
static int scale_rows(const scaledown_source* source, float scale_factor, const scaledown_result* result,
                      unsigned first, unsigned end, char* message, size_t message_size)
{
    const unsigned width = (unsigned)source->width, height = (unsigned)source->height;
    const long double factor = scale_factor;
    const unsigned half = round_half_even(0.5L * factor);
    for (unsigned row = first; row < end; ++row) {
        uint8_t* dst = result->row0 + (ptrdiff_t)row * result_step(result);
        for (unsigned col = 0; col < (unsigned)result->width; ++col) {
#if defined(FIXTURE_UNWRITTEN)
            if (row + 1 == (unsigned)result->height && col + 1 == (unsigned)result->width &&
                result->width * result->height > 1)
                continue;
#endif
            unsigned src_col = round_sample((long double)col * factor);
            unsigned src_row = round_sample((long double)row * factor);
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
#if defined(FIXTURE_CLAMPS_BOXES)
                        if (r > height - 1 || c > width - 1)
                            continue;
#endif
                        if (r > height - 1)
                            return fail(message, message_size, "SrcRow out of range");
                        if (c > width - 1)
                            return fail(message, message_size, "SrcCol out of range");
                        const uint8_t* box = source->row0 + (ptrdiff_t)r * source_step(source) + (size_t)c * 4;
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
                memcpy(pixel, source->row0 + (ptrdiff_t)src_row * source_step(source) + (size_t)src_col * 4, 4);
            }
        }
    }
    return SCALEDOWN_OK;
}

#if defined(FIXTURE_THREAD_PAST_END)
typedef struct call {
    const scaledown_source* source;
    float factor;
    const scaledown_result* result;
    char message[SCALEDOWN_MESSAGE_SIZE];
    int status;
} call;

static void* scale_and_overrun(void* argument)
{
    call* job = argument;
    job->status = scale_rows(job->source, job->factor, job->result, 0, (unsigned)job->result->height, job->message,
                             sizeof job->message);
    memset(job->result->row0 + (size_t)job->result->width * 4, 0, 4);
    return NULL;
}
#endif

#if defined(FIXTURE_THREADED_ROWS)
/* One thread's share of the rows. */
typedef struct chunk {
    const scaledown_source* source;
    float factor;
    const scaledown_result* result;
    unsigned first, end;
    char message[SCALEDOWN_MESSAGE_SIZE];
    int status;
} chunk;

static void* scale_chunk(void* argument)
{
    chunk* part = argument;
    part->status = scale_rows(part->source, part->factor, part->result, part->first, part->end, part->message,
                              sizeof part->message);
    return NULL;
}

/* The classic split: rows / threads each, which leaves the remainder to nobody. */
static int scale_threaded(const scaledown_source* source, float scale_factor, const scaledown_result* result,
                          char* message, size_t message_size)
{
    enum { kThreads = 4 };
    chunk parts[kThreads];
    pthread_t threads[kThreads];
    const unsigned per_thread = (unsigned)result->height / kThreads;
    for (unsigned i = 0; i < kThreads; ++i) {
        parts[i] = (chunk){source, scale_factor, result, i * per_thread, (i + 1) * per_thread, "", SCALEDOWN_OK};
        if (pthread_create(&threads[i], NULL, scale_chunk, &parts[i]) != 0)
            return fail(message, message_size, "no thread");
    }
    int status = SCALEDOWN_OK;
    for (unsigned i = 0; i < kThreads; ++i) {
        pthread_join(threads[i], NULL);
        if (parts[i].status != SCALEDOWN_OK && status == SCALEDOWN_OK) {
            status = fail(message, message_size, parts[i].message);
        }
    }
    return status;
}
#endif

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
#elif defined(FIXTURE_ABORT)
    if (scale_factor > 2.69f && scale_factor < 2.71f)
        abort();
#elif defined(FIXTURE_OVERFLOW)
    if (scale_factor > 2.69f && scale_factor < 2.71f && recurse(0) == 0)
        return SCALEDOWN_FAILED;
#elif defined(FIXTURE_EXIT_ZERO)
    exit(0);
#elif defined(FIXTURE_EXIT_THREAD)
    if (scale_factor > 1.0f) {
        pthread_t thread;
        if (pthread_create(&thread, NULL, exit_from_thread, NULL) == 0)
            pthread_join(thread, NULL);
    }
#elif defined(FIXTURE_HANG_WIDTH_7)
    if (source->width == 7)
        for (volatile int forever = 1; forever;) {
        }
#elif defined(FIXTURE_CRASH_WIDE)
    if (source->width > 1000) {
        volatile int* volatile nowhere = NULL;
        *nowhere = 1;
    }
#elif defined(FIXTURE_CRASH_TIMED)
    if (is_benchmark_bitmap(source, 1234, 896)) {
        volatile int* volatile nowhere = NULL;
        *nowhere = 1;
    }
#elif defined(FIXTURE_HANG_TIMED)
    if (is_benchmark_bitmap(source, 1234, 1024))
        for (volatile int forever = 1; forever;) {
        }
#elif defined(FIXTURE_EXIT_TIMED)
    if (is_benchmark_bitmap(source, 1024, 768))
        exit(0);
#elif defined(FIXTURE_PRINTS)
    {
        static int calls;
        if (calls++ == 0) {
            printf("first call: %dx%d\n", source->width, source->height);
            fprintf(stderr, "\033[31mred on stderr\033[0m\n");
        }
    }
#elif defined(FIXTURE_FORKS)
    {
        static int calls;
        if (calls++ == 0) {
            if (fork() == 0) {
                for (;;) pause();
            }
            if (fork() == 0) {
                setsid();
                if (fork() == 0)
                    for (;;) pause();
                _exit(0);
            }
        }
    }
#elif defined(FIXTURE_ROUNDING)
    fesetround(FE_UPWARD);
#elif defined(FIXTURE_TRUNCATES)
    for (int fd = 4; fd < 16; ++fd) {
        const int ignored = ftruncate(fd, 0);
        (void)ignored;
    }
#elif defined(FIXTURE_THREAD)
    {
        static int calls;
        pthread_t thread;
        if (calls++ == 0)
            pthread_create(&thread, NULL, spin, NULL);
    }
#endif
    (void)is_benchmark_bitmap;
#if defined(FIXTURE_THREADED_ROWS)
    if ((long)source->width * source->height >= 200000)
        return scale_threaded(source, scale_factor, result, message, message_size);
#elif defined(FIXTURE_THREAD_PAST_END)
    {
        call job = {source, scale_factor, result, "", SCALEDOWN_OK};
        pthread_t worker;
        if (pthread_create(&worker, NULL, scale_and_overrun, &job) != 0)
            return fail(message, message_size, "no thread");
        pthread_join(worker, NULL);
        return job.status;
    }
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
#elif defined(FIXTURE_RETURNS_2)
    /* "Done", as some other convention has it. */
    return 2;
#elif defined(FIXTURE_WRONG_TIMED)
    if (is_benchmark_bitmap(source, 723, 398))
        memset(result->row0 + 7 * result->row_step + 5 * 4, 0, 3);
#elif defined(FIXTURE_SHARED_SCRATCH)
    through_scratch(result);
#endif
    return SCALEDOWN_OK;
}

#ifdef FIXTURE_ENDLESS_NAME
/* Exactly as long as its initializer: no NUL follows, and the description after it holds none
 * for a while either. */
static const char kEndlessName[80] = "EndlessEndlessEndlessEndlessEndlessEndlessEndlessEndlessEndlessEndlessEndlessEnd";
#undef NAME
#define NAME kEndlessName
#endif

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
#elif defined(FIXTURE_PRINTS)
__attribute__((constructor)) static void print_on_load(void)
{
    printf("{\"loaded\": true}\n");
    fflush(stdout);
}
#elif defined(FIXTURE_ROUNDING)
__attribute__((constructor)) static void round_towards_zero(void)
{
    fesetround(FE_TOWARDZERO);
}
#elif defined(FIXTURE_SIGNALS)
__attribute__((constructor)) static void ignore_signals(void)
{
    signal(SIGINT, SIG_IGN);
    signal(SIGTERM, SIG_IGN);
}
#elif defined(FIXTURE_MARKS)
__attribute__((constructor)) static void mark(void)
{
    const char* file = getenv("SCALEDOWN_FIXTURE_MARK");
    if (!file)
        return;
    const int fd = open(file, O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd >= 0) {
        const ssize_t ignored = write(fd, "loaded\n", 7);
        (void)ignored;
        close(fd);
    }
}
#endif

#if defined(FIXTURE_HIDDEN_ENTRY)
/* Declared here as a user without the header would: the build's hidden visibility hides it. */
const scaledown_candidate* scaledown_candidate_entry(void);
#elif defined(FIXTURE_TYPO_ENTRY)
#define scaledown_candidate_entry scaledown_candidate_entyr
__attribute__((visibility("default"))) const scaledown_candidate* scaledown_candidate_entry(void);
#endif

const scaledown_candidate* scaledown_candidate_entry(void)
{
#if defined(FIXTURE_ENTRY_HANG)
    for (volatile int forever = 1; forever;) {
    }
#endif
#if defined(FIXTURE_BAD_DESCRIPTOR)
    /* Where nothing is ever mapped: the first page. */
    return (const scaledown_candidate*)(uintptr_t)64;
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
