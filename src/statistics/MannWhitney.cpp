#include "statistics/MannWhitney.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

namespace statistics {

namespace {

// P(U <= Upto) under the null hypothesis for samples of M and N values without ties, from the
// counts of orderings with each U: f(u; m, n) = f(u - n; m - 1, n) + f(u; m, n - 1). Only
// additions of non-negative counts, so the small tail probabilities keep their precision (the
// product form of the generating function subtracts large numbers and loses exactly those).
double ExactLowerTail(int M, int N, int Upto)
{
    // previous[n] holds f(.; m - 1, n), current[n] f(.; m, n), each of length m n + 1.
    std::vector<std::vector<double>> previous(std::size_t(N) + 1, std::vector<double>(1, 1.0));
    for (int m = 1; m <= M; ++m) {
        std::vector<std::vector<double>> current(std::size_t(N) + 1);
        current[0] = std::vector<double>(1, 1.0);
        for (int n = 1; n <= N; ++n) {
            std::vector<double> counts(std::size_t(m) * std::size_t(n) + 1, 0.0);
            const auto& fewerFirst = previous[std::size_t(n)];
            const auto& fewerSecond = current[std::size_t(n) - 1];
            for (std::size_t u = 0; u < fewerSecond.size(); ++u) counts[u] += fewerSecond[u];
            for (std::size_t u = 0; u < fewerFirst.size(); ++u) counts[u + std::size_t(n)] += fewerFirst[u];
            current[std::size_t(n)] = std::move(counts);
        }
        previous = std::move(current);
    }
    const auto& counts = previous[std::size_t(N)];
    double below = 0, total = 0;
    for (std::size_t u = 0; u < counts.size(); ++u) {
        total += counts[u];
        if (int(u) <= Upto)
            below += counts[u];
    }
    return below / total;
}

}  // namespace

TMannWhitney MannWhitneyU(const std::vector<double>& First, const std::vector<double>& Second)
{
    if (First.empty() || Second.empty())
        throw std::invalid_argument("Mann-Whitney U needs two non-empty samples");
    const std::size_t m = First.size(), n = Second.size(), total = m + n;

    // Mid-ranks of the pooled samples; tied values share the mean of their ranks.
    std::vector<std::pair<double, bool>> pooled;
    pooled.reserve(total);
    for (const double x : First) pooled.push_back({x, true});
    for (const double y : Second) pooled.push_back({y, false});
    std::sort(pooled.begin(), pooled.end(),
              [](const auto& Left, const auto& Right) { return Left.first < Right.first; });
    double firstRankSum = 0;
    double tieTerm = 0;  // sum of t^3 - t over the runs of t tied values
    for (std::size_t begin = 0; begin < total;) {
        std::size_t end = begin + 1;
        while (end < total && pooled[end].first == pooled[begin].first) ++end;
        const double midRank = (double(begin + 1) + double(end)) / 2.0;
        for (std::size_t i = begin; i < end; ++i)
            if (pooled[i].second)
                firstRankSum += midRank;
        const double ties = double(end - begin);
        tieTerm += ties * ties * ties - ties;
        begin = end;
    }

    TMannWhitney result;
    result.U = firstRankSum - double(m) * double(m + 1) / 2.0;
    const double products = double(m) * double(n);
    const double smallerU = std::min(result.U, products - result.U);
    if (tieTerm == 0 && m <= std::size_t(kMannWhitneyExactLimit) && n <= std::size_t(kMannWhitneyExactLimit)) {
        result.Exact = true;
        // U is symmetric about m n / 2, so both tails are the lower tail of the smaller U.
        result.PValue = std::min(1.0, 2.0 * ExactLowerTail(int(m), int(n), int(smallerU)));
        return result;
    }
    const double variance =
        products / 12.0 * ((double(total) + 1.0) - tieTerm / (double(total) * (double(total) - 1.0)));
    if (!(variance > 0)) {
        // Every value equal: nothing tells the samples apart.
        result.PValue = 1.0;
        return result;
    }
    const double distance = std::max(0.0, std::abs(result.U - products / 2.0) - 0.5);
    result.PValue = std::min(1.0, std::erfc(distance / std::sqrt(variance) / std::sqrt(2.0)));
    return result;
}

}  // namespace statistics
