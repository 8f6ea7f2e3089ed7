// The two per-file phases of a model at every corpus size, one process per
// size: `lower_file` whole (lowering, name resolution and the offset
// indexes) and the semantic diagnostics of a finished model.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>

#include "corpus.h"
#include "zarn_hir/diagnostics.h"
#include "zarn_hir/lower.h"
#include "zarn_syntax/syntax/parse.h"

namespace {

void BM_LowerFileCorpus(benchmark::State& state) {
  const std::string source = zarn_bench::generate_source(static_cast<std::size_t>(state.range(0)));
  const auto parse = zarn_syntax::parse_text(source);
  for (auto _ : state) {
    zarn_hir::FileHir hir = zarn_hir::lowering::lower_file(parse);
    benchmark::DoNotOptimize(hir);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * source.size()));
}
BENCHMARK(BM_LowerFileCorpus)
    ->RangeMultiplier(4)
    ->Range(64 << 10, 16 << 20)
    ->Unit(benchmark::kMillisecond);

void BM_DiagnoseCorpus(benchmark::State& state) {
  const std::string source = zarn_bench::generate_source(static_cast<std::size_t>(state.range(0)));
  const auto parse = zarn_syntax::parse_text(source);
  const zarn_hir::FileHir hir = zarn_hir::lowering::lower_file(parse);
  std::size_t count = 0;
  std::size_t held = 0;
  for (auto _ : state) {
    auto found = zarn_hir::diagnostics(hir);
    count = found.size();
    held = found.held_bytes();
    benchmark::DoNotOptimize(found);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * source.size()));
  state.counters["diagnostics"] = static_cast<double>(count);
  // What the result holds per diagnostic: its record, message and payload.
  state.counters["bytes_each"] = count == 0 ? 0.0 : static_cast<double>(held) / static_cast<double>(count);
}
BENCHMARK(BM_DiagnoseCorpus)
    ->RangeMultiplier(4)
    ->Range(64 << 10, 16 << 20)
    ->Unit(benchmark::kMillisecond);

}  // namespace
