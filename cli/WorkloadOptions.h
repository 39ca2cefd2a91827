#pragma once

// What bench and profile time and how: the benchmark set, or --size WxH@F and --picture FILE@F
// (each repeatable), --sweep-factor A:B:STEP or a list of factors over them, and --timing
// score|kernel. Parsed and checked before anything runs; the pictures are loaded once, here.

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "benchmark/Benchmark.h"
#include "benchmark/Workload.h"
#include "cli/Arguments.h"

// The options, for ParseArguments.
inline const std::set<std::string> kWorkloadRepeatable{"--size", "--picture"};
inline const std::set<std::string> kWorkloadValues{"--sweep-factor", "--timing"};

struct TWorkloadRequest {
    struct TSize {
        int Width = 0;
        int Height = 0;
        float ScaleFactor = 1;  // without a sweep
    };
    struct TPicture {
        std::string File;
        float ScaleFactor = 1;  // without a sweep
    };
    // In the order given, sizes and pictures apart (each keeps its own order).
    std::vector<TSize> Sizes;
    std::vector<TPicture> Pictures;
    std::vector<float> SweepFactors;  // empty: no sweep
    TTimingMode Mode = TTimingMode::Score;
    // The options as given, for the processes of --processes to time the same workload.
    std::vector<std::string> Forwarded;

    bool IsCustom() const { return !Sizes.empty() || !Pictures.empty(); }
};

// The workload options of Parsed. Raises TUsageError for a size, picture or factor that is no
// such thing, a factor below 1, a bitmap too large for the bitmap class, a sweep without a size
// or picture, a factor beside a sweep's, or a --timing other than score or kernel.
TWorkloadRequest ParseWorkloadOptions(const TArguments& Parsed, const char* Usage);

// The factors of A:B:STEP (A, A + STEP, ... up to B) or of a list "1,2,3.5", each at least 1,
// at most 1000 of them. Raises TUsageError naming the option.
std::vector<float> ParseSweepFactors(const std::string& Text, const char* Usage);

// The workload the request names: the benchmark set when it names no size or picture; else its
// sizes and pictures (each picture loaded once, as pf32bit), each at its factor or, in a sweep,
// at each factor of the sweep in turn. Raises Exception naming a picture that cannot be loaded.
TWorkload BuildWorkload(const TWorkloadRequest& Request);

// The help lines of the workload options, shared by bench and profile.
std::string WorkloadHelp();
