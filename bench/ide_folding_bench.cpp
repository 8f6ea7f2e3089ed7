// Folding ranges of a generated file, and completion context on it.
#include "corpus.h"

#include "zarn_ide/completion/context.h"
#include "zarn_ide/folding.h"
#include "zarn_syntax/syntax/parse.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

void BM_IdeFoldingRanges(benchmark::State& state) {
  const std::string source = zarn_bench::generate_source(static_cast<std::size_t>(state.range(0)));
  const zarn_syntax::Parse parse = zarn_syntax::parse_text(source);
  for (auto _ : state) benchmark::DoNotOptimize(zarn_ide::folding_ranges(parse));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
// About 10,000 lines at 400 KiB; the larger sizes (one per process) show how
// the walk grows once the tree outgrows the caches.
BENCHMARK(BM_IdeFoldingRanges)
    ->Arg(64 << 10)
    ->Arg(400 << 10)
    ->Arg(256 << 10)
    ->Arg(1 << 20)
    ->Arg(4 << 20)
    ->Arg(16 << 20);

void BM_IdeCompletionContextAtEnd(benchmark::State& state) {
  std::string source = zarn_bench::generate_source(400 << 10);
  source += "\nvalue.items.fo";
  const auto offset = static_cast<std::uint32_t>(source.size());
  for (auto _ : state) {
    benchmark::DoNotOptimize(zarn_ide::completion::completion_context(source, offset));
  }
}
BENCHMARK(BM_IdeCompletionContextAtEnd);

}  // namespace
