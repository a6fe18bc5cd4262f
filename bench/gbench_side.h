// One side of a paired ratio as a Google Benchmark with a fixed iteration
// count. Each round runs that one benchmark through RunSpecifiedBenchmarks
// with a filter on its name and a collecting reporter; the round's figure is
// the real time per iteration in seconds.
//
// Why not let Google Benchmark repeat the benchmarks itself: it runs all
// repetitions of one benchmark before the next (A A A B B B), so a burst of
// load from elsewhere lands on one side only. A filter per round interleaves
// the sides, and a fixed iteration count keeps every round equally short.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "bench/paired.h"

namespace bench {

// Registers `name` (a unique name without regex characters) and returns the
// side that runs it once per call. A round that skipped with an error gives -1.
Side GoogleBenchmarkSide(const std::string& name, void (*function)(benchmark::State&), int64_t iterations);

}  // namespace bench
