#pragma once

// What a timed run shrinks. The score's is the benchmark set: seven white bitmaps, each shrunk by
// its own factor, every one called twice. A user who tunes an implementation of their own asks
// about sizes and pictures of theirs, and about how the cost grows with the factor; those are
// workloads too, timed by the same harness in the same way.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Bitmap.h"

// One bitmap of a workload and the factor it is shrunk by, as the analyses and the outputs know
// it: nothing of its pixels but where they came from.
struct TWorkloadItemFacts {
    int Width = 0;
    int Height = 0;
    float ScaleFactor = 1;
    std::string Picture;  // the file whose pixels are the content; empty: white, as the benchmark set's
    int Base = 0;         // in a sweep, which size or picture this factor belongs to

    std::int64_t Pixels() const { return std::int64_t(Width) * Height; }
    // The bytes of the source, every one of which an exact box average reads at least once.
    std::int64_t SourceBytes() const { return Pixels() * 4; }
    // "1234x896@4", "photo.jpg@2.5".
    std::string Label() const;
};

enum class TWorkloadKind {
    BenchmarkSet,  // the score's seven bitmaps
    Custom,        // --size and --picture: the user's own bitmaps
    Sweep,         // --sweep-factor: each size or picture at each factor, a cost curve
};

struct TWorkloadItem {
    TWorkloadItemFacts Facts;
    // The source, made once for the whole command and shared by the items of one size or picture;
    // none for the benchmark set, whose bitmaps are made afresh for every run as the score's are.
    std::shared_ptr<const TBitmap> Source;
};

struct TWorkload {
    TWorkloadKind Kind = TWorkloadKind::BenchmarkSet;
    std::vector<TWorkloadItem> Items;

    bool IsBenchmarkSet() const { return Kind == TWorkloadKind::BenchmarkSet; }
    // Whether a run of the whole workload is timed: not for a sweep, whose factors are each
    // timed on their own (a run over all of them would mean nothing, and one refused factor
    // would end it).
    bool HasWholeRun() const { return Kind != TWorkloadKind::Sweep; }
    std::vector<TWorkloadItemFacts> Facts() const;
};

// The benchmark set as a workload, in calling order, without sources.
TWorkload BenchmarkSetWorkload();

// A white pf32bit bitmap of that size, as the benchmark set's are: sized height first, nothing
// drawn. Raises EOutOfMemory as sizing a bitmap does.
std::shared_ptr<const TBitmap> WhiteSource(int Width, int Height);

// "benchmark set (7 white bitmaps)", "2 bitmaps of your own", "sweep of 16 factors on 4000x3000":
// what a heading says.
std::string DescribeWorkload(TWorkloadKind Kind, const std::vector<TWorkloadItemFacts>& Items);
