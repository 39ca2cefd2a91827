#include "Benchmark.h"

#include "Exception.h"

double RunBenchmark(IPerformanceCounter&) { throw Exception("RunBenchmark is not implemented yet"); }
