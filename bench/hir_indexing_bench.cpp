// Indexing one lowered file: the flat symbol index with stable keys, the
// outline and the module graph over the generated corpus (bytes of source
// per second; the time should grow linearly with the size), plus files of
// many same-named declarations, where ordinals are counted, and rename plans
// that name many aliases and capturing symbols.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "corpus.h"
#include "zarn_hir/indexing.h"
#include "zarn_hir/lower.h"
#include "zarn_hir/rename.h"
#include "zarn_syntax/syntax/parse.h"

namespace {

using zarn_hir::FileHir;

FileHir lowered_corpus(std::size_t bytes) {
  auto parse = zarn_syntax::parse_text(zarn_bench::generate_source(bytes, 7));
  return zarn_hir::lowering::lower_file(parse);
}

void BM_FileSymbolIndex(benchmark::State& state) {
  auto bytes = static_cast<std::size_t>(state.range(0));
  FileHir hir = lowered_corpus(bytes);
  for (auto _ : state) {
    auto index = zarn_hir::file_symbol_index(hir);
    benchmark::DoNotOptimize(index);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.counters["symbols"] = static_cast<double>(hir.symbols.size());
}
BENCHMARK(BM_FileSymbolIndex)->RangeMultiplier(4)->Range(16 << 10, 16 << 20);

void BM_DocumentSymbols(benchmark::State& state) {
  auto bytes = static_cast<std::size_t>(state.range(0));
  FileHir hir = lowered_corpus(bytes);
  for (auto _ : state) {
    auto outline = zarn_hir::document_symbols(hir);
    benchmark::DoNotOptimize(outline);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_DocumentSymbols)->RangeMultiplier(4)->Range(16 << 10, 16 << 20);

void BM_ModuleGraphIndex(benchmark::State& state) {
  auto bytes = static_cast<std::size_t>(state.range(0));
  FileHir hir = lowered_corpus(bytes);
  for (auto _ : state) {
    auto graph = zarn_hir::module_graph_index(hir);
    benchmark::DoNotOptimize(graph);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_ModuleGraphIndex)->RangeMultiplier(4)->Range(16 << 10, 16 << 20);

/// `n` file-level fns of one name, each with a local of one name: every
/// ordinal compares against all earlier equals.
void BM_IndexSameNamedDeclarations(benchmark::State& state) {
  auto n = static_cast<int>(state.range(0));
  std::string source;
  for (int i = 0; i < n; ++i) source += "fn f(a) { const K = a; K }\n";
  auto parse = zarn_syntax::parse_text(source);
  FileHir hir = zarn_hir::lowering::lower_file(parse);
  for (auto _ : state) {
    auto index = zarn_hir::file_symbol_index(hir);
    benchmark::DoNotOptimize(index);
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_IndexSameNamedDeclarations)->RangeMultiplier(8)->Range(512, 32768);

/// Renaming x to y where x has `n` import aliases and `n` references, each
/// captured by the y of its own block: every alias and every capturing y is
/// named by its identity in the plan.
void BM_RenamePlanManyAliasesAndCaptures(benchmark::State& state) {
  auto n = static_cast<int>(state.range(0));
  std::string source = "let x = \"m\";\n";
  for (int i = 0; i < n; ++i) {
    source += "import x as a" + std::to_string(i) + ";\n{ let y = 1; x; }\n";
  }
  auto parse = zarn_syntax::parse_text(source);
  FileHir hir = zarn_hir::lowering::lower_file(parse);
  for (auto _ : state) {
    auto plan = zarn_hir::rename_plan(hir, zarn_hir::SymbolId(0), "y");
    benchmark::DoNotOptimize(plan);
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_RenamePlanManyAliasesAndCaptures)->RangeMultiplier(4)->Range(256, 16384);

}  // namespace
