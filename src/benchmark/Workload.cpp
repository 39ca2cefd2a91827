/*
 * Builds the benchmark set as a workload, makes white source bitmaps, and words workloads for
 * labels and headings. Benchmark items carry a null source, so TimeCalls gets one from WhiteSource
 * for each before its start reading. Labels and headings are made from an item's facts alone,
 * without its pixels.
 */
#include "benchmark/Workload.h"

#include <algorithm>

#include "benchmark/Benchmark.h"
#include "text/Format.h"

std::string TWorkloadItemFacts::Label() const
{
    const std::string what = Picture.empty() ? std::to_string(Width) + "x" + std::to_string(Height) : Picture;
    return what + "@" + FormatShortest(ScaleFactor);
}

std::vector<TWorkloadItemFacts> TWorkload::Facts() const
{
    std::vector<TWorkloadItemFacts> facts;
    for (const TWorkloadItem& item : Items) facts.push_back(item.Facts);
    return facts;
}

TWorkload BenchmarkSetWorkload()
{
    // Kind keeps its default, BenchmarkSet, which makes TimeSelectedPart hand a whole run to
    // RunBenchmark.
    TWorkload workload;
    for (const TBenchmarkBitmap& bitmap : kBenchmarkSet)
        workload.Items.push_back({{bitmap.Width, bitmap.Height, bitmap.ScaleFactor, {}, 0}, nullptr});
    return workload;
}

std::shared_ptr<const TBitmap> WhiteSource(int Width, int Height)
{
    auto bitmap = std::make_shared<TBitmap>();
    bitmap->SetPixelFormat(pf32bit);
    bitmap->SetHeight(Height);
    bitmap->SetWidth(Width);
    return bitmap;
}

std::string DescribeWorkload(TWorkloadKind Kind, const std::vector<TWorkloadItemFacts>& Items)
{
    const std::size_t count = Items.size();
    switch (Kind) {
        case TWorkloadKind::BenchmarkSet:
            // Counted from the table, so Items does not matter here.
            return "benchmark set (" + std::to_string(kBenchmarkSet.size()) + " white bitmaps)";
        case TWorkloadKind::Custom:
            return std::to_string(count) + (count == 1 ? " bitmap" : " bitmaps") + " of your own";
        case TWorkloadKind::Sweep:
            break;
    }
    std::vector<std::string> bases;
    int factors = 0;
    for (const TWorkloadItemFacts& item : Items) {
        std::string base =
            item.Picture.empty() ? std::to_string(item.Width) + "x" + std::to_string(item.Height) : item.Picture;
        // Names each base once, in first-seen order, however many factors it has.
        if (std::find(bases.begin(), bases.end(), base) == bases.end())
            bases.push_back(std::move(base));
        // Bases share the same factors, so base 0 alone gives their number: two sizes at 16
        // factors are 32 items but count 16.
        if (item.Base == 0)
            ++factors;
    }
    std::string joined;
    for (const std::string& base : bases) joined += (joined.empty() ? "" : ", ") + base;
    return "sweep of " + std::to_string(factors) + (factors == 1 ? " factor" : " factors") + " on " + joined;
}
