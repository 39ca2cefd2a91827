/*
 * Turns the workload options of the command line into a list of bitmaps and factors to time.
 * ParseWorkloadOptions checks the text and fills a TWorkloadRequest, raising TUsageError at the
 * first bad value, and BuildWorkload then creates or loads the bitmaps that request names. The
 * sweep is parsed before the sizes and pictures, because its presence decides whether they must
 * carry a factor or must not. The option text is also kept in Forwarded as it was given, beside
 * the parsed values.
 */
#include "cli/WorkloadOptions.h"

#include <charconv>
#include <cmath>

#include "imageio/ImageIO.h"
#include "platform/Bitmap.h"
#include "text/Format.h"

namespace {

// Inclusive, and applied to both forms of a sweep: 1000 factors pass, 1001 are refused.
constexpr int kMostSweepFactors = 1000;

// One side of a size, with Whole serving only to quote the full option value in the message.
int ParseSide(const std::string& Option, const std::string& Text, const std::string& Whole, const char* Usage)
{
    int value = 0;
    const auto [end, error] = std::from_chars(Text.data(), Text.data() + Text.size(), value);
    // The end check refuses trailing characters: "300px" parses as 300 but stops at the p. Text
    // too large for an int comes back as an error code, and zero and negative numbers fail the
    // last test.
    if (Text.empty() || error != std::errc() || end != Text.data() + Text.size() || value < 1)
        throw TUsageError{Option + " takes WIDTHxHEIGHT@FACTOR with whole sides of at least 1, not '" + Whole + "'",
                          Usage};
    return value;
}

float ParseWorkloadFactor(const std::string& Option, const std::string& Text, const std::string& Whole,
                          const char* Usage)
{
    const TFactorText read = ReadFactor(Text);
    if (read.Kind != TFactorText::Number)
        throw TUsageError{Option + ": the factor must be a decimal number with a full stop, not '" + Whole + "'",
                          Usage};
    // Written as a negated comparison so that NaN, for which every comparison is false, is refused
    // too.
    if (!(read.Value >= 1.0f) || std::isinf(read.Value))
        throw TUsageError{Option + ": the factor must be a finite number of at least 1, not '" + Whole + "'", Usage};
    return read.Value;
}

}  // namespace

std::vector<float> ParseSweepFactors(const std::string& Text, const char* Usage)
{
    const std::string option = "--sweep-factor";
    const auto factor = [&](const std::string& Part) { return ParseWorkloadFactor(option, Part, Text, Usage); };
    std::vector<float> factors;
    const std::size_t colon = Text.find(':');
    if (colon != std::string::npos) {
        const std::size_t second = Text.find(':', colon + 1);
        // Exactly two colons are needed: both 1:16 and 1:2:3:4 end here.
        if (second == std::string::npos || Text.find(':', second + 1) != std::string::npos)
            throw TUsageError{option + " takes FIRST:LAST:STEP or a list such as 1,2,4, not '" + Text + "'", Usage};
        const float first = factor(Text.substr(0, colon));
        // For 1:16:0.5 the colons are at 1 and 4, so this takes 4 - 1 - 1 = 2 characters, "16".
        const float last = factor(Text.substr(colon + 1, second - colon - 1));
        // Read directly and not through the factor helper, since a step may lie below 1 while a
        // factor may not.
        const TFactorText step = ReadFactor(Text.substr(second + 1));
        if (step.Kind != TFactorText::Number || !(step.Value > 0.0f) || std::isinf(step.Value))
            throw TUsageError{option + ": the step must be a number above 0, not '" + Text + "'", Usage};
        if (last < first)
            throw TUsageError{option + ": the last factor is below the first in '" + Text + "'", Usage};
        // Counted, not added up, so that 1:16:0.1 ends on 16 and not a rounding error short of it.
        const double count = std::floor((double(last) - double(first)) / double(step.Value) + 1e-9) + 1;
        // Compared while still a double: a tiny step can give a count beyond the range of int, and
        // the conversion below is defined only because such counts have been refused here.
        if (count > kMostSweepFactors)
            throw TUsageError{
                option + ": '" + Text + "' gives more than " + std::to_string(kMostSweepFactors) + " factors", Usage};
        // Each factor comes from its index, so rounding errors do not build up along the sweep.
        // For 1:3:0.5 the count is 2 / 0.5 + 1 = 5, giving 1, 1.5, 2, 2.5 and 3.
        for (int i = 0; i < int(count); ++i) factors.push_back(float(double(first) + double(i) * double(step.Value)));
    } else {
        std::size_t start = 0;
        for (;;) {
            const std::size_t comma = Text.find(',', start);
            // The last part has no comma after it and runs to the end of the text. A single number
            // is thus a list of one.
            factors.push_back(
                factor(Text.substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
            if (comma == std::string::npos)
                break;
            start = comma + 1;
        }
        if (factors.size() > std::size_t(kMostSweepFactors))
            throw TUsageError{option + ": more than " + std::to_string(kMostSweepFactors) + " factors", Usage};
    }
    return factors;
}

TWorkloadRequest ParseWorkloadOptions(const TArguments& Parsed, const char* Usage)
{
    TWorkloadRequest request;
    if (const auto sweep = Parsed.Value("--sweep-factor")) {
        request.SweepFactors = ParseSweepFactors(*sweep, Usage);
        // Option and value go in as two separate entries, as they would stand in an argument list.
        request.Forwarded.insert(request.Forwarded.end(), {"--sweep-factor", *sweep});
    }
    // ParseSweepFactors returns at least one factor or throws, so a non-empty list means exactly
    // that the option was given.
    const bool sweep = !request.SweepFactors.empty();
    for (const std::string& text : Parsed.All("--size")) {
        request.Forwarded.insert(request.Forwarded.end(), {"--size", text});
        const std::size_t at = text.find('@');
        if (sweep && at != std::string::npos)
            throw TUsageError{"--size " + text + ": with --sweep-factor a size takes no factor of its own", Usage};
        if (!sweep && at == std::string::npos)
            throw TUsageError{"--size takes WIDTHxHEIGHT@FACTOR, such as 4000x3000@2.5, not '" + text + "'", Usage};
        // In a sweep there is no @, so at is npos and the whole text is the size.
        const std::string size = text.substr(0, at);
        // Splits at the first x. A second one, as in 10x20x30, lands in the height text "20x30",
        // which ParseSide refuses.
        const std::size_t x = size.find('x');
        if (x == std::string::npos)
            throw TUsageError{"--size takes WIDTHxHEIGHT@FACTOR, such as 4000x3000@2.5, not '" + text + "'", Usage};
        TWorkloadRequest::TSize entry;
        entry.Width = ParseSide("--size", size.substr(0, x), text, Usage);
        entry.Height = ParseSide("--size", size.substr(x + 1), text, Usage);
        // Widened before multiplying: two sides near 2^31 would overflow int, while their product
        // times 4 still stays below 2^64.
        if (std::uint64_t(entry.Width) * std::uint64_t(entry.Height) * 4 > TBitmap::kMaxPixelBytes)
            throw TUsageError{"--size " + text + ": more pixels than a bitmap holds (at most " +
                                  std::to_string(TBitmap::kMaxPixelBytes / 4) + ")",
                              Usage};
        if (!sweep)
            entry.ScaleFactor = ParseWorkloadFactor("--size", text.substr(at + 1), text, Usage);
        request.Sizes.push_back(entry);
    }
    for (const std::string& text : Parsed.All("--picture")) {
        request.Forwarded.insert(request.Forwarded.end(), {"--picture", text});
        TWorkloadRequest::TPicture entry;
        if (sweep) {
            // The file is all of it: in a sweep a picture takes no factor of its own.
            entry.File = text;
        } else {
            // At the last @: a file's name may hold one of its own.
            const std::size_t at = text.rfind('@');
            if (at == std::string::npos || at == 0)
                throw TUsageError{"--picture takes FILE@FACTOR, such as photo.jpg@2.5, not '" + text + "'", Usage};
            entry.File = text.substr(0, at);
            entry.ScaleFactor = ParseWorkloadFactor("--picture", text.substr(at + 1), text, Usage);
        }
        request.Pictures.push_back(entry);
    }
    // Can be judged only now that both the sizes and the pictures have been collected.
    if (sweep && !request.IsCustom())
        throw TUsageError{"--sweep-factor goes with a --size WIDTHxHEIGHT or a --picture FILE", Usage};
    if (const auto timing = Parsed.Value("--timing")) {
        // Without the option, or with "score", Mode keeps its default from TWorkloadRequest.
        if (*timing == "kernel")
            request.Mode = TTimingMode::Kernel;
        else if (*timing != "score")
            throw TUsageError{"--timing takes score or kernel, not '" + *timing + "'", Usage};
        request.Forwarded.insert(request.Forwarded.end(), {"--timing", *timing});
    }
    return request;
}

// Sizes come before pictures whatever their order on the command line. Mode is not consulted here
// and does not enter the workload.
TWorkload BuildWorkload(const TWorkloadRequest& Request)
{
    if (!Request.IsCustom())
        return BenchmarkSetWorkload();
    TWorkload workload;
    workload.Kind = Request.SweepFactors.empty() ? TWorkloadKind::Custom : TWorkloadKind::Sweep;
    // Numbers the sources, so that items made from the same bitmap can be recognised. One size and
    // one picture swept over 1,2 give items with bases 0, 0, 1, 1.
    int base = 0;
    // Each base with its factor, or in a sweep with every factor of it.
    const auto add = [&](std::shared_ptr<const TBitmap> Source, const std::string& Picture, float Factor) {
        const std::vector<float> factors =
            Request.SweepFactors.empty() ? std::vector<float>{Factor} : Request.SweepFactors;
        // The items of one source share its bitmap through the pointer; a sweep adds items, not
        // copies of the pixels.
        for (const float factor : factors)
            workload.Items.push_back({{Source->Width(), Source->Height(), factor, Picture, base}, Source});
        ++base;
    };
    for (const TWorkloadRequest::TSize& size : Request.Sizes)
        add(WhiteSource(size.Width, size.Height), {}, size.ScaleFactor);
    for (const TWorkloadRequest::TPicture& picture : Request.Pictures) {
        // Beside the source, the results of one call of each implementation timed at a time.
        std::unique_ptr<TBitmap> loaded = LoadPicture(picture.File, 1);
        // Has to happen before the bitmap is handed to add, which takes it as const.
        if (loaded->PixelFormat() != pf32bit)
            loaded->SetPixelFormat(pf32bit);
        add(std::shared_ptr<const TBitmap>(std::move(loaded)), picture.File, picture.ScaleFactor);
    }
    return workload;
}

std::string WorkloadHelp()
{
    // Restates rules that ParseWorkloadOptions enforces, such as the split at the last @, no @F
    // beside a sweep and score as the default, so a change to either belongs in both.
    return "  --size WxH@F   time your own size instead of the benchmark set: a white W x H bitmap\n"
           "                 (as the set's are) shrunk by F, called twice per run as the set's\n"
           "                 are; repeatable. No report lines then, only the table, JSON and exports\n"
           "  --picture FILE@F  the same with the pixels of a picture (loaded once) as content; FILE\n"
           "                 is split from F at the last @; repeatable\n"
           "  --sweep-factor A:B:STEP|LIST  with --size WxH or --picture FILE (no @F): each at every\n"
           "                 factor from A to B in steps of STEP (or of a list such as 1,2,4), each\n"
           "                 factor in rounds of its own: the cost curve, ns per source pixel\n"
           "                 against the factor, as a table and with --plot as a line plot. A factor\n"
           "                 an implementation refuses shows as refused, with its message\n"
           "  --timing score|kernel  score (the default, the score's definition): each call's result\n"
           "                 is allocated and first touched inside the timed interval; kernel: a\n"
           "                 candidate writes into results allocated and touched before the rounds,\n"
           "                 so that only its computation is timed (the eleven create their results\n"
           "                 by contract either way)\n";
}
