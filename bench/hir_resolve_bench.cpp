// Building a file's complete model and its semantic diagnostics: lowering
// with name resolution, then the diagnostics, over the generated corpus,
// over one 50,000-line file, and over wide scopes and long declaration
// chains that a scan-per-name resolver would make quadratic.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <string>

#include "corpus.h"
#include "zarn_hir/diagnostics.h"
#include "zarn_hir/lower.h"
#include "zarn_hir/query.h"
#include "zarn_syntax/syntax/parse.h"

namespace {

std::size_t run_once(const zarn_syntax::Parse& parse) {
  zarn_hir::FileHir hir = zarn_hir::lowering::lower_file(parse);
  auto found = zarn_hir::diagnostics(hir);
  benchmark::DoNotOptimize(found);
  return found.size();
}

void BM_ResolveAndDiagnoseCorpus(benchmark::State& state) {
  const std::string source = zarn_bench::generate_source(static_cast<std::size_t>(state.range(0)));
  const auto parse = zarn_syntax::parse_text(source);
  std::size_t count = 0;
  for (auto _ : state) count = run_once(parse);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * source.size()));
  state.counters["diagnostics"] = static_cast<double>(count);
}
BENCHMARK(BM_ResolveAndDiagnoseCorpus)
    ->Arg(64 << 10)
    ->Arg(1 << 20)
    ->Arg(4 << 20)
    ->Arg(16 << 20)
    ->Unit(benchmark::kMillisecond);

/// The first `lines` lines of generated source (cut at a line break).
std::string source_of_lines(std::size_t lines) {
  std::size_t bytes = 1 << 20;
  for (;;) {
    std::string source = zarn_bench::generate_source(bytes);
    std::size_t seen = 0;
    for (std::size_t i = 0; i < source.size(); ++i) {
      if (source[i] == '\n' && ++seen == lines) return source.substr(0, i + 1);
    }
    bytes *= 2;
  }
}

void BM_ResolveAndDiagnose50kLines(benchmark::State& state) {
  const std::string source = source_of_lines(50'000);
  const auto parse = zarn_syntax::parse_text(source);
  std::size_t count = 0;
  for (auto _ : state) count = run_once(parse);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * source.size()));
  state.counters["diagnostics"] = static_cast<double>(count);
  state.counters["bytes"] = static_cast<double>(source.size());
}
BENCHMARK(BM_ResolveAndDiagnose50kLines)->Unit(benchmark::kMillisecond);

/// n file-level bindings, each read by the next and by a function; the
/// resolver must not scan the file scope per name.
void BM_ResolveWideScope(benchmark::State& state) {
  const auto n = static_cast<int>(state.range(0));
  std::string source = "let v0 = 0;\n";
  for (int i = 1; i < n; ++i) {
    source += "let v" + std::to_string(i) + " = v" + std::to_string(i - 1) + " + v0;\n";
    if (i % 8 == 0) source += "fn f" + std::to_string(i) + "(a) { f8(a) }\n";
  }
  source += "if v" + std::to_string(n - 1) + " {}\n";
  const auto parse = zarn_syntax::parse_text(source);
  for (auto _ : state) run_once(parse);
  state.SetComplexityN(n);
}
BENCHMARK(BM_ResolveWideScope)
    ->RangeMultiplier(4)
    ->Range(1 << 10, 1 << 16)
    ->Complexity()
    ->Unit(benchmark::kMillisecond);

/// Offset queries over the 50,000-line file: the innermost expression and
/// the reference at 4096 offsets spread over the file, as hover and
/// navigation ask them.
void BM_OffsetQueries50kLines(benchmark::State& state) {
  const std::string source = source_of_lines(50'000);
  const auto parse = zarn_syntax::parse_text(source);
  const zarn_hir::FileHir hir = zarn_hir::lowering::lower_file(parse);
  constexpr std::size_t probes = 4096;
  const std::size_t step = std::max<std::size_t>(1, source.size() / probes);
  for (auto _ : state) {
    std::size_t hits = 0;
    for (std::size_t at = 0; at < source.size(); at += step) {
      auto offset = static_cast<zarn_hir::TextSize>(at);
      hits += zarn_hir::expr_at_offset(hir, offset).has_value();
      hits += zarn_hir::reference_at_offset(hir, offset).has_value();
    }
    benchmark::DoNotOptimize(hits);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * probes * 2));
}
BENCHMARK(BM_OffsetQueries50kLines)->Unit(benchmark::kMillisecond);

}  // namespace
