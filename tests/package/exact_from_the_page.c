/*
 * A candidate written from share/doc/scaledown-benchmark/exact-result.md and the header alone,
 * as a user would write one: the plain loops of the page's sections 3 and 4, nothing copied from
 * the tool. The install test builds it against the installed header and expects validate and
 * validate --deep to pass it.
 */
#include <scaledown/candidate.h>

#include <stdint.h>
#include <string.h>

static uint32_t round_half_even(double v)
{
    uint32_t n = (uint32_t)v;
    double fraction = v - (double)n;
    if (fraction > 0.5 || (fraction == 0.5 && (n & 1u)))
        ++n;
    return n;
}

static int refuse(char* message, size_t message_size, const char* text)
{
    size_t length = strlen(text);
    if (length > message_size - 1)
        length = message_size - 1;
    memcpy(message, text, length);
    message[length] = '\0';
    return SCALEDOWN_FAILED;
}

/* The sample point of result index i on a source side of `side` pixels, clamped. */
static int64_t sample(int32_t i, float factor, int32_t side)
{
    int64_t s = round_half_even((double)i * factor);
    return s > side - 1 ? side - 1 : s;
}

static int scale(const scaledown_source* source, float factor, const scaledown_result* result, char* message,
                 size_t message_size)
{
    const int64_t w = source->width, h = source->height;
    const int64_t half = round_half_even(0.5 * factor);

    /* Section 4 first: the first box that reaches outside decides, and then nothing is written. */
    for (int32_t row = 0; row < result->height; ++row) {
        const int64_t sy = sample(row, factor, source->height);
        for (int32_t col = 0; col < result->width; ++col) {
            const int64_t sx = sample(col, factor, source->width);
            const int interior = sx >= 2 && sx <= w - 3 && sy >= 2 && sy <= h - 3;
            if (!interior)
                continue;
            if (sx + half > w - 1)
                return refuse(message, message_size, "SrcCol out of range");
            if (sy + half > h - 1)
                return refuse(message, message_size, "SrcRow out of range");
        }
    }

    for (int32_t row = 0; row < result->height; ++row) {
        const int64_t sy = sample(row, factor, source->height);
        uint8_t* out_row = result->row0 + (ptrdiff_t)row * result->row_step;
        for (int32_t col = 0; col < result->width; ++col) {
            const int64_t sx = sample(col, factor, source->width);
            uint8_t* out = out_row + (ptrdiff_t)col * 4;
            if (!(sx >= 2 && sx <= w - 3 && sy >= 2 && sy <= h - 3)) {
                const uint8_t* in = source->row0 + (ptrdiff_t)sy * source->row_step + (ptrdiff_t)sx * 4;
                out[0] = in[0];
                out[1] = in[1];
                out[2] = in[2];
                out[3] = 255;
                continue;
            }
            uint64_t sums[3] = {0, 0, 0};
            for (int64_t y = sy - half; y <= sy + half; ++y) {
                const uint8_t* in_row = source->row0 + (ptrdiff_t)y * source->row_step;
                for (int64_t x = sx - half; x <= sx + half; ++x) {
                    const uint8_t* in = in_row + (ptrdiff_t)x * 4;
                    sums[0] += in[0];
                    sums[1] += in[1];
                    sums[2] += in[2];
                }
            }
            const uint64_t count = (uint64_t)(2 * half + 1) * (uint64_t)(2 * half + 1);
            out[0] = (uint8_t)(sums[0] / count);
            out[1] = (uint8_t)(sums[1] / count);
            out[2] = (uint8_t)(sums[2] / count);
            out[3] = 255;
        }
    }
    return SCALEDOWN_OK;
}

static const scaledown_candidate descriptor = {
    SCALEDOWN_CANDIDATE_INTERFACE_VERSION,
    "ExactFromThePage",
    "the page's rule, written out plainly",
    scale,
};

const scaledown_candidate* scaledown_candidate_entry(void)
{
    return &descriptor;
}
