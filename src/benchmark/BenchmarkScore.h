#pragma once

// The arithmetic that turns a run's elapsed-tick list into its score. Kept apart from the timed
// run so that the minimum search can be checked on lists longer than BenchMeasurementCount.

#include <cstdint>
#include <span>

// The first strictly smallest entry of ElapsedTicks (signed comparison), in seconds at
// Frequency ticks per second, times BenchScoreMultiplier. ElapsedTicks must not be empty and
// Frequency must be positive; RunBenchmark guarantees both.
double ScoreFromElapsedTicks(std::span<const std::int64_t> ElapsedTicks, std::int64_t Frequency);
