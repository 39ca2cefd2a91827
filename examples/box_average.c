/*
 * An example candidate: the tool's box average, exact to the byte in blue, green and red, but
 * written for speed. It is also the template for a candidate of your own: one descriptor, one
 * scale function, no state.
 *
 *   cc -O2 -shared -fPIC -I<prefix>/include box_average.c -o box_average.so
 *   scaledown-cli --candidate ./box_average.so validate ScaleDownExampleBox
 *   scaledown-cli --candidate ./box_average.so bench ScaleDownExampleBox ScaleDownJVXPas10 --runs 20
 *
 * What it computes, for result pixel (col, row) and factor f (as the reference does):
 *   - the sample point: src_col = Round(col * f), src_row = Round(row * f), each clamped to the
 *     last column or row, with products in extended precision and halves to the even neighbour;
 *   - interior when 1 < src_row < H - 2 and 1 < src_col < W - 2: the average of the
 *     (2h + 1) x (2h + 1) box around it, h = Round(f / 2), each sum divided by the count with
 *     the remainder dropped;
 *   - otherwise a copy of the source pixel at the sample point.
 * Where a box would reach past the source (only for factors above 5) it reports the reference's
 * message, "SrcCol out of range" or "SrcRow out of range", for the first such box the reference
 * would meet, and computes nothing.
 *
 * How it is fast: a box sum is separable. For each interior result row it first adds up, column
 * by column, the 2h + 1 source rows of its boxes (32 bytes at a time with SSE2, 64 with AVX2
 * where the processor has it), and then adds 2h + 1 of those column sums for each result pixel,
 * two columns per load, with the loop unrolled for each box width. Sums of boxes up to 15 x 15
 * fit in 16 bits, so the division by the count is one multiply-high and one shift for two
 * pixels at once, exact by the argument at make_divisor. Larger boxes add their column sums in
 * 32 bits and divide plainly. Without SSE2 (or with -DSCALEDOWN_EXAMPLE_PORTABLE) the same steps run as
 * plain C loops (-DSCALEDOWN_EXAMPLE_NO_AVX2 leaves out only the AVX2 form).
 *
 * Every source pixel lies in some box, so each must be read at least once, and on the tool's
 * benchmark set, whose bitmaps are made afresh for every run, reading them from memory is most of
 * the work: while it sums one window the vector forms ask for the rows of the next, so that they
 * arrive in time (see column_sums16_avx2). `scaledown-cli bench --runs 20` shows the time as a
 * multiple of this machine's read limit ("x limit"); --per-bitmap shows where it goes.
 */
#include <scaledown/candidate.h>

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#if defined(__SSE2__) && !defined(SCALEDOWN_EXAMPLE_PORTABLE)
#include <emmintrin.h>
#define EXAMPLE_SSE2 1
#else
#define EXAMPLE_SSE2 0
#endif
/* The column sums also come in an AVX2 form, compiled for that instruction set alone and chosen
 * at run time, so that the library still loads and runs on a processor without it. */
#if EXAMPLE_SSE2 && defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__)) && \
    !defined(SCALEDOWN_EXAMPLE_NO_AVX2)
#include <immintrin.h>
#define EXAMPLE_AVX2 1
#else
#define EXAMPLE_AVX2 0
#endif

/* Boxes up to this half-width keep every sum below 2^16: 255 x 15 x 15 = 57375. */
#define FAST_HALF_WIDTH_MAX 7u

static int fail(char* message, size_t message_size, const char* text)
{
    size_t length = strlen(text);
    if (length >= message_size)
        length = message_size - 1;
    memcpy(message, text, length);
    message[length] = '\0';
    return SCALEDOWN_FAILED;
}

/* Round(value) for 0 <= value < 2^32, halves to the even neighbour. Written out instead of
 * calling llrintl so that the library needs no libm. The value is an integer times the
 * single-precision factor, exact in long double, so the fraction below is exact as well. */
static uint32_t round_half_even(long double value)
{
    uint64_t whole = (uint64_t)value;
    const long double fraction = value - (long double)whole;
    if (fraction > 0.5L || (fraction == 0.5L && (whole & 1u)))
        ++whole;
    return (uint32_t)whole;
}

/* Round(i * f) for every result index, clamped to the last source index. The sample points
 * never decrease, so the interior ones form one run [*first, *end). The comparisons are
 * unsigned on purpose, as in the reference: where side - 2 wraps, "> 1" has already failed. */
static void sample_points(uint32_t count, long double factor, uint32_t side, uint32_t* samples, uint32_t* first,
                          uint32_t* end)
{
    *first = count;
    *end = count;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t sample = round_half_even((long double)i * factor);
        if (sample > side - 1)
            sample = side - 1;
        samples[i] = sample;
        const int interior = sample > 1 && sample < side - 2;
        if (interior && *first == count)
            *first = i;
        if (interior)
            *end = i + 1;
    }
}

/*
 * Division by the box count n for every sum a box of n pixels can have, 0 <= s <= 255 n:
 * floor(s / n) == (s * m) >> k, with m = ceil(2^k / n) and k the largest shift that keeps
 * m below 2^16 (so that s * m fits 32 bits and the vector form can use a 16-bit multiply-high).
 *
 * Why it is exact: write m n = 2^k + e with 0 <= e < n, and s = q n + r with 0 <= r < n. Then
 *   s m / 2^k = s / n + s e / (n 2^k) = q + (r + s e / 2^k) / n.
 * When s e < 2^k the bracket is below r + 1 <= n, so the floor is q. Since s <= 255 n, the
 * condition 255 n e < 2^k covers every sum; make_divisor checks it and refuses a count where it
 * fails (the caller then divides plainly). It holds for every count 9, 25, ..., 225 of the boxes
 * with h = 1 to 7; the tool's tests check the division for each of them and every sum.
 * The vector form takes (s * m) >> 16 with one multiply-high and shifts by k - 16 after it:
 * floor(floor(x / 2^16) / 2^(k - 16)) = floor(x / 2^k), so it gives the same quotients.
 */
typedef struct divisor16 {
    uint32_t multiplier;
    uint32_t shift;
} divisor16;

static int make_divisor(uint32_t count, divisor16* divisor)
{
    for (uint32_t shift = 31; shift >= 16; --shift) {
        const uint64_t power = (uint64_t)1 << shift;
        const uint64_t multiplier = (power + count - 1) / count;
        if (multiplier >= 65536u)
            continue;
        const uint64_t excess = multiplier * count - power;
        if (255u * (uint64_t)count * excess >= power)
            return 0;
        divisor->multiplier = (uint32_t)multiplier;
        divisor->shift = shift;
        return 1;
    }
    return 0;
}

static inline uint32_t divide_one(uint32_t sum, const divisor16* divisor)
{
    return (sum * divisor->multiplier) >> divisor->shift;
}

#if EXAMPLE_SSE2
static inline __m128i divide_lanes(__m128i sums, __m128i multiplier, __m128i shift)
{
    return _mm_srl_epi16(_mm_mulhi_epu16(sums, multiplier), shift);
}
#endif

static inline void copy_pixel(uint8_t* to, const uint8_t* from)
{
    memcpy(to, from, 4);
}

#if EXAMPLE_SSE2
/* The address Offset bytes from p, for a prefetch: an address, not a pointer into the bitmap, as
 * it may lie past its last row (a prefetch never faults, wherever it points). */
static inline const char* ahead_of(const uint8_t* p, ptrdiff_t offset)
{
    return (const char*)((uintptr_t)p + (uintptr_t)offset);
}
#endif

/* sums[i] = the sum of byte i over `rows` rows starting at `top`, 16 bits per byte. The vector
 * form cues the next window's rows as column_sums16_avx2 does (see there). */
static void column_sums16(const uint8_t* top, ptrdiff_t step, uint32_t rows, size_t bytes, uint16_t* sums)
{
    size_t i = 0;
#if EXAMPLE_SSE2
    const __m128i zero = _mm_setzero_si128();
    const ptrdiff_t ahead = (ptrdiff_t)rows * step;
    for (; i + 32 <= bytes; i += 32) {
        __m128i a0 = zero, a1 = zero, a2 = zero, a3 = zero;
        const uint8_t* p = top + i;
        for (uint32_t k = 0; k < rows; ++k, p += step) {
            _mm_prefetch(ahead_of(p, ahead), _MM_HINT_T0);
            const __m128i v0 = _mm_loadu_si128((const __m128i*)p);
            const __m128i v1 = _mm_loadu_si128((const __m128i*)(p + 16));
            a0 = _mm_add_epi16(a0, _mm_unpacklo_epi8(v0, zero));
            a1 = _mm_add_epi16(a1, _mm_unpackhi_epi8(v0, zero));
            a2 = _mm_add_epi16(a2, _mm_unpacklo_epi8(v1, zero));
            a3 = _mm_add_epi16(a3, _mm_unpackhi_epi8(v1, zero));
        }
        _mm_storeu_si128((__m128i*)(sums + i), a0);
        _mm_storeu_si128((__m128i*)(sums + i + 8), a1);
        _mm_storeu_si128((__m128i*)(sums + i + 16), a2);
        _mm_storeu_si128((__m128i*)(sums + i + 24), a3);
    }
    for (; i + 8 <= bytes; i += 8) {
        __m128i a = zero;
        const uint8_t* p = top + i;
        for (uint32_t k = 0; k < rows; ++k, p += step)
            a = _mm_add_epi16(a, _mm_unpacklo_epi8(_mm_loadl_epi64((const __m128i*)p), zero));
        _mm_storeu_si128((__m128i*)(sums + i), a);
    }
#endif
    if (i == bytes)
        return;
    memset(sums + i, 0, (bytes - i) * sizeof *sums);
    for (uint32_t k = 0; k < rows; ++k, top += step)
        for (size_t j = i; j < bytes; ++j) sums[j] = (uint16_t)(sums[j] + top[j]);
}

#if EXAMPLE_AVX2
/* column_sums16 with 16 sums per register, the bytes widened straight from memory.
 *
 * Each line of the window is also a cue for the line `rows` rows below it: the window of the
 * next result row lies there, and those rows have not been read yet. Going down the columns, a
 * window reads 2h + 1 rows a line at a time, which the processor's own prefetchers only learn
 * row by row; told ahead, the next window's new rows come in while this one is summed. On a
 * source that is not in the caches this is most of the time saved. */
__attribute__((target("avx2"))) static void column_sums16_avx2(const uint8_t* top, ptrdiff_t step, uint32_t rows,
                                                               size_t bytes, uint16_t* sums)
{
    const ptrdiff_t ahead = (ptrdiff_t)rows * step;
    size_t i = 0;
    for (; i + 64 <= bytes; i += 64) {
        __m256i a0 = _mm256_setzero_si256(), a1 = a0, a2 = a0, a3 = a0;
        const uint8_t* p = top + i;
        for (uint32_t k = 0; k < rows; ++k, p += step) {
            _mm_prefetch(ahead_of(p, ahead), _MM_HINT_T0);
            a0 = _mm256_add_epi16(a0, _mm256_cvtepu8_epi16(_mm_loadu_si128((const __m128i*)p)));
            a1 = _mm256_add_epi16(a1, _mm256_cvtepu8_epi16(_mm_loadu_si128((const __m128i*)(p + 16))));
            a2 = _mm256_add_epi16(a2, _mm256_cvtepu8_epi16(_mm_loadu_si128((const __m128i*)(p + 32))));
            a3 = _mm256_add_epi16(a3, _mm256_cvtepu8_epi16(_mm_loadu_si128((const __m128i*)(p + 48))));
        }
        _mm256_storeu_si256((__m256i*)(sums + i), a0);
        _mm256_storeu_si256((__m256i*)(sums + i + 16), a1);
        _mm256_storeu_si256((__m256i*)(sums + i + 32), a2);
        _mm256_storeu_si256((__m256i*)(sums + i + 48), a3);
    }
    for (; i + 16 <= bytes; i += 16) {
        __m256i a = _mm256_setzero_si256();
        const uint8_t* p = top + i;
        for (uint32_t k = 0; k < rows; ++k, p += step)
            a = _mm256_add_epi16(a, _mm256_cvtepu8_epi16(_mm_loadu_si128((const __m128i*)p)));
        _mm256_storeu_si256((__m256i*)(sums + i), a);
    }
    if (i < bytes)
        column_sums16(top + i, step, rows, bytes - i, sums + i);
}

/* Asked once, while the library is loaded, so that calls from several threads only read it. */
static int g_has_avx2;

__attribute__((constructor)) static void detect_avx2(void)
{
    __builtin_cpu_init();
    g_has_avx2 = __builtin_cpu_supports("avx2") ? 1 : 0;
}
#endif

/* The same in 32 bits, for boxes of more than 257 rows. Wraps modulo 2^32 exactly as the
 * reference's 32-bit sums do, so even a box too large for that stays identical. */
static void column_sums32(const uint8_t* top, ptrdiff_t step, uint32_t rows, size_t bytes, uint32_t* sums)
{
    memset(sums, 0, bytes * sizeof *sums);
    for (uint32_t k = 0; k < rows; ++k, top += step)
        for (size_t j = 0; j < bytes; ++j) sums[j] += top[j];
}

#if EXAMPLE_SSE2
/* The box sum of one result pixel from its `width` column sums (4 channels, 8 bytes each, side
 * by side in memory): two columns per 16-byte load, the odd last one on its own, then the two
 * halves of the register added. Every partial sum is part of a box sum, so none passes 2^16. */
static inline __m128i box_sum16(const uint16_t* sums, uint32_t width)
{
    __m128i total = _mm_loadl_epi64((const __m128i*)(sums + (size_t)(width - 1) * 4));
    for (uint32_t j = 0; j + 1 < width; j += 2)
        total = _mm_add_epi16(total, _mm_loadu_si128((const __m128i*)(sums + (size_t)j * 4)));
    return _mm_add_epi16(total, _mm_srli_si128(total, 8));
}

/* Box averages of result columns [first, end) from column sums starting at source column
 * `left`. Inlined once per box width, so that the compiler unrolls the sum. */
static inline __attribute__((always_inline)) void box_row16_width(const uint16_t* sums, uint32_t left,
                                                                  const uint32_t* src_cols, uint32_t first,
                                                                  uint32_t end, uint32_t width,
                                                                  const divisor16* divisor, uint8_t* dst_row)
{
    const __m128i multiplier = _mm_set1_epi16((short)divisor->multiplier);
    const __m128i shift = _mm_cvtsi32_si128((int)(divisor->shift - 16));
    const uint32_t half = width / 2;
    uint32_t col = first;
    /* Two result pixels per pass, their four channels side by side for one division. */
    for (; col + 2 <= end; col += 2) {
        const __m128i a = box_sum16(sums + (size_t)(src_cols[col] - half - left) * 4, width);
        const __m128i b = box_sum16(sums + (size_t)(src_cols[col + 1] - half - left) * 4, width);
        const __m128i quotients = divide_lanes(_mm_unpacklo_epi64(a, b), multiplier, shift);
        _mm_storel_epi64((__m128i*)(dst_row + (size_t)col * 4), _mm_packus_epi16(quotients, quotients));
    }
    if (col < end) {
        const __m128i a = box_sum16(sums + (size_t)(src_cols[col] - half - left) * 4, width);
        const __m128i quotients = divide_lanes(a, multiplier, shift);
        const int pixel = _mm_cvtsi128_si32(_mm_packus_epi16(quotients, quotients));
        memcpy(dst_row + (size_t)col * 4, &pixel, 4);
    }
}
#endif

static void box_row16(const uint16_t* sums, uint32_t left, const uint32_t* src_cols, uint32_t first, uint32_t end,
                      uint32_t half, const divisor16* divisor, uint8_t* dst_row)
{
#if EXAMPLE_SSE2
    switch (half) {
#define BOX_ROW_CASE(h)                                                                 \
    case h:                                                                             \
        box_row16_width(sums, left, src_cols, first, end, 2 * h + 1, divisor, dst_row); \
        return;
        BOX_ROW_CASE(1)
        BOX_ROW_CASE(2)
        BOX_ROW_CASE(3)
        BOX_ROW_CASE(4)
        BOX_ROW_CASE(5)
        BOX_ROW_CASE(6)
        BOX_ROW_CASE(7)
#undef BOX_ROW_CASE
        default:
            break;
    }
#endif
    const uint32_t width = 2 * half + 1;
    for (uint32_t col = first; col < end; ++col) {
        const uint16_t* s = sums + (size_t)(src_cols[col] - half - left) * 4;
        uint32_t blue = 0, green = 0, red = 0, fourth = 0;
        for (uint32_t j = 0; j < width; ++j, s += 4) {
            blue += s[0];
            green += s[1];
            red += s[2];
            fourth += s[3];
        }
        uint8_t* pixel = dst_row + (size_t)col * 4;
        pixel[0] = (uint8_t)divide_one(blue, divisor);
        pixel[1] = (uint8_t)divide_one(green, divisor);
        pixel[2] = (uint8_t)divide_one(red, divisor);
        pixel[3] = (uint8_t)divide_one(fourth, divisor);
    }
}

/* Box averages with 32-bit box sums and a true division, for boxes wider than the 16-bit path
 * serves. The column sums are 16 bits wide where a column of the box fits (up to 257 rows,
 * 257 x 255 = 65535), else 32 bits (sums32 set). */
static void box_row_wide(const void* sums, int sums32, uint32_t left, const uint32_t* src_cols, uint32_t first,
                         uint32_t end, uint32_t half, uint32_t count, uint8_t* dst_row)
{
    const uint32_t width = 2 * half + 1;
    for (uint32_t col = first; col < end; ++col) {
        const size_t at = (size_t)(src_cols[col] - half - left) * 4;
        uint32_t blue = 0, green = 0, red = 0;
        for (size_t j = at; j < at + (size_t)width * 4; j += 4) {
            if (sums32) {
                const uint32_t* s = (const uint32_t*)sums + j;
                blue += s[0];
                green += s[1];
                red += s[2];
            } else {
                const uint16_t* s = (const uint16_t*)sums + j;
                blue += s[0];
                green += s[1];
                red += s[2];
            }
        }
        uint8_t* pixel = dst_row + (size_t)col * 4;
        pixel[0] = (uint8_t)(blue / count);
        pixel[1] = (uint8_t)(green / count);
        pixel[2] = (uint8_t)(red / count);
        pixel[3] = 0;
    }
}

static int box_average(const scaledown_source* source, float scale_factor, const scaledown_result* result,
                       char* message, size_t message_size)
{
    const uint32_t src_width = (uint32_t)source->width;
    const uint32_t src_height = (uint32_t)source->height;
    const uint32_t dst_width = (uint32_t)result->width;
    const uint32_t dst_height = (uint32_t)result->height;
    const long double factor = scale_factor;
    const uint32_t half = round_half_even(0.5L * factor);

    /* The fast path, with its 16-bit sums and its division by multiply and shift, serves every
     * box whose count the division is exact for; the rest add their box sums in 32 bits and
     * divide plainly. Column sums stay 16 bits wide (and vectorised) as long as a column of the
     * box fits in them; only boxes of more than 257 rows need 32-bit ones. */
    const uint32_t count = (2 * half + 1) * (2 * half + 1);
    divisor16 divisor = {0, 0};
    const int fast = half <= FAST_HALF_WIDTH_MAX && make_divisor(count, &divisor);
    const int sums32 = 2 * half + 1 > 257;

    /* The sample points, then room for one row of column sums. */
    const size_t sum_bytes = (size_t)src_width * 4 * (sums32 ? 4 : 2);
    uint32_t* memory = malloc(((size_t)dst_width + dst_height) * sizeof(uint32_t) + sum_bytes + 16);
    if (!memory)
        return fail(message, message_size, "Out of memory");
    uint32_t* src_cols = memory;
    uint32_t* src_rows = memory + dst_width;
    void* sums = src_rows + dst_height;

    uint32_t col_first, col_end, row_first, row_end;
    sample_points(dst_width, factor, src_width, src_cols, &col_first, &col_end);
    sample_points(dst_height, factor, src_height, src_rows, &row_first, &row_end);
    const int has_boxes = half > 0 && col_first < col_end && row_first < row_end;

    if (has_boxes) {
        /* Boxes past the last column or row: a tail of each interior run, since the sample points
         * never decrease. The reference meets the first such box in row-major order and, since it
         * visits the box's first row (always inside) before the others, names the column first. */
        uint32_t col_over = col_first, row_over = row_first;
        while (col_over < col_end && (uint64_t)src_cols[col_over] + half <= src_width - 1) ++col_over;
        while (row_over < row_end && (uint64_t)src_rows[row_over] + half <= src_height - 1) ++row_over;
        if (col_over < col_end || row_over < row_end) {
            const uint32_t row = col_over < col_end ? row_first : row_over;
            const uint32_t col = row >= row_over ? col_first : col_over;
            const int past_column = (uint64_t)src_cols[col] + half > src_width - 1;
            free(memory);
            return fail(message, message_size, past_column ? "SrcCol out of range" : "SrcRow out of range");
        }
    }

    /* Every interior box lies within columns [left, right]. */
    const uint32_t left = has_boxes ? src_cols[col_first] - half : 0;
    const uint32_t right = has_boxes ? src_cols[col_end - 1] + half : 0;
    const size_t span_bytes = ((size_t)right - left + 1) * 4;
#if EXAMPLE_AVX2
    const int use_avx2 = g_has_avx2;
#endif

    for (uint32_t row = 0; row < dst_height; ++row) {
        const uint8_t* sample_row = source->row0 + (ptrdiff_t)src_rows[row] * source->row_step;
        uint8_t* dst_row = result->row0 + (ptrdiff_t)row * result->row_step;
        const int boxed = has_boxes && row >= row_first && row < row_end;
        /* Border pixels (and every pixel of a one-pixel box) copy the sample point. */
        for (uint32_t col = 0; col < dst_width; ++col) {
            if (boxed && col == col_first)
                col = col_end;
            if (col < dst_width)
                copy_pixel(dst_row + (size_t)col * 4, sample_row + (size_t)src_cols[col] * 4);
        }
        if (!boxed)
            continue;
        const uint8_t* top = source->row0 + (ptrdiff_t)(src_rows[row] - half) * source->row_step + (size_t)left * 4;
        if (sums32) {
            column_sums32(top, source->row_step, 2 * half + 1, span_bytes, sums);
        } else {
#if EXAMPLE_AVX2
            if (use_avx2)
                column_sums16_avx2(top, source->row_step, 2 * half + 1, span_bytes, sums);
            else
#endif
                column_sums16(top, source->row_step, 2 * half + 1, span_bytes, sums);
        }
        if (fast)
            box_row16(sums, left, src_cols, col_first, col_end, half, &divisor, dst_row);
        else
            box_row_wide(sums, sums32, left, src_cols, col_first, col_end, half, count, dst_row);
    }
    free(memory);
    return SCALEDOWN_OK;
}

static const scaledown_candidate kCandidate = {
    SCALEDOWN_CANDIDATE_INTERFACE_VERSION,
    "ScaleDownExampleBox",
#if EXAMPLE_SSE2
    "Exact box average: separable column and row sums, SSE2, division by multiply and shift",
#else
    "Exact box average: separable column and row sums, portable C, division by multiply and shift",
#endif
    box_average,
};

const scaledown_candidate* scaledown_candidate_entry(void)
{
    return &kCandidate;
}

#ifdef SCALEDOWN_EXAMPLE_TEST_HOOKS
/* For the tool's tests: the division exactly as the pixel loops do it, on eight sums. Returns 0
 * when the fast division does not serve this count. */
__attribute__((visibility("default"))) int scaledown_example_divide(uint32_t count, const uint16_t* sums,
                                                                    uint16_t* quotients);

int scaledown_example_divide(uint32_t count, const uint16_t* sums, uint16_t* quotients)
{
    divisor16 divisor;
    if (!make_divisor(count, &divisor))
        return 0;
#if EXAMPLE_SSE2
    const __m128i result =
        divide_lanes(_mm_loadu_si128((const __m128i*)sums), _mm_set1_epi16((short)divisor.multiplier),
                     _mm_cvtsi32_si128((int)(divisor.shift - 16)));
    _mm_storeu_si128((__m128i*)quotients, result);
#else
    for (int i = 0; i < 8; ++i) quotients[i] = (uint16_t)divide_one(sums[i], &divisor);
#endif
    return 1;
}
#endif
