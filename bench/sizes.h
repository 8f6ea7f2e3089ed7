// The sizes of the generator's files that the per-size benchmarks run at.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>

namespace zarn_bench {

/// 64 KiB, 256 KiB, 1 MiB, 4 MiB and 16 MiB (the argument is the size in
/// bytes), reported in milliseconds. Run one size per process, so that a
/// larger file's memory does not weigh on a smaller one's figures.
inline void at_generator_sizes(benchmark::internal::Benchmark* b) {
  for (const std::int64_t bytes :
       {std::int64_t{64} << 10, std::int64_t{256} << 10, std::int64_t{1} << 20,
        std::int64_t{4} << 20, std::int64_t{16} << 20}) {
    b->Arg(bytes);
  }
  b->Unit(benchmark::kMillisecond);
}

}  // namespace zarn_bench
